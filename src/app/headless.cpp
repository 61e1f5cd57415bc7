#include "app/headless.h"

#include "app/sntplookup.h"

#include "app/countdownwiring.h"
#include "app/entrydefaults.h"
#include "channels/channelcontroller.h"
#include "channels/channeltypes.h"
#include "channels/serialnames.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "platform/consoleoutput.h"
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/logcategories.h"
#include "platform/loggingprompter.h"
#include "platform/qttimerfactory.h"
#include "platform/settingsstore.h"
#include "platform/stopsignals.h"
#include "schedule/schedulesession.h"
#include "standby/standbyrole.h"
#include "timesync/calibrationrun.h"

#include "subclock_version.h"

#include <QCoreApplication>
#include <QDir>

HeadlessProgram::HeadlessProgram(SettingsStore& settings, Prompter& prompter, LocalClock& clock,
                                 TimerFactory& timers, HostResolver* resolver, QObject* parent)
    : QObject(parent), schedule(new ScheduleSession(settings, prompter, this)),
      channels(new ChannelController(settings, prompter, resolver, &timers, &clock, this)), m_clock(clock),
      m_timers(timers), m_settings(settings)
{
    // The entries as the window's boxes start; a restored setting replaces them as it replaces
    // the box's text there.
    channels->setTargetListText(EntryDefaults::targetList());
    channels->setClockPortText(EntryDefaults::clockPort());
    channels->setProtocolText(EntryDefaults::protocol());
    channels->setSerialPortText(SerialPortEntry(EntryDefaults::kSerialPortIndex + 1));

    // Made in the window's order: the countdown, its ticker with the display timer and the
    // engine timer, then the calibration with its timer.
    countdown = new CountdownOutput(clock, &schedule->table(), channels, prompter, this);
    ticker = new CountdownTicker(*countdown, timers, this);
    displayTimer = ticker->displayTimer();
    engineTimer = ticker->engineTimer();
    calibration = new CalibrationRun(settings, prompter, clock, timers, this);
    // The server's name is looked up off this thread, which sends the frames.
    m_sntpLookup = std::make_unique<SntpServerLookup>();
    calibration->setServerLookup(m_sntpLookup.get());
    calibration->setServerText(EntryDefaults::sntpServer());
    calibration->setPortText(EntryDefaults::sntpPort());
    calibration->setIntervalText(EntryDefaults::calibrationMinutes());
    connect(calibration, &CalibrationRun::serverRestored, calibration, &CalibrationRun::setServerText);
    connect(calibration, &CalibrationRun::portRestored, calibration, &CalibrationRun::setPortText);

    ConnectCountdownTicker(*ticker, *schedule, *channels, *calibration);
}

HeadlessProgram::~HeadlessProgram() = default;

std::optional<QString> HeadlessProgram::start(int calibrateEveryMinutes, const QString& logPath,
                                              const StandbyOptions& standbyOptions)
{
    startUp();
    LogStart(standbyOptions.enabled ? QStringLiteral("headless, standby") : QStringLiteral("headless"),
             m_settings, *schedule, logPath);

    // Then what nobody is there to click: the channel, or as a standby the watch that opens it.
    if (standbyOptions.enabled) {
        standby = new StandbyRole(*channels, m_settings, m_clock, m_timers, &schedule->table(),
                                  standbyOptions, this);
        if (const Result<> started = standby->start(); !started)
            return started.error();
    } else {
        channels->reopenLastChannel();
    }
    if (calibrateEveryMinutes > 0) {
        calibration->setIntervalText(QString::number(calibrateEveryMinutes));
        calibration->toggleAutomatic();
    }
    return std::nullopt;
}

void HeadlessProgram::startUp()
{
    schedule->restoreSettings();
    calibration->restoreSettings();
    channels->restoreAddressEntries();
    channels->restoreChannelChoices();
    schedule->load();
    ticker->start();
    calibration->stopTimer();
}

void HeadlessProgram::stop()
{
    if (standby)
        standby->stop(); // a channel taken over closes without the remote shutdown
    displayTimer->stop();
    engineTimer->stop();
    if (calibration->automaticOn())
        calibration->toggleAutomatic();
    if (channels->state().networkOpen)
        channels->toggleNetworkChannel();
    if (channels->state().serialOpen)
        channels->toggleSerialChannel();
    channels->closeUdpSockets();
}

namespace {

// Why the data file is not the design's D:/config.ini though none is stored.
QString dataFileNote(const ScheduleSession& schedule)
{
    if (schedule.dataFilePath() == ScheduleSession::defaultDataFile() &&
        ScheduleSession::defaultMovedForWantOfDriveD())
        return QStringLiteral(" (this PC has no drive D:, so the per-user data folder)");
    return QString();
}

} // namespace

void LogStart(const QString& shape, const SettingsStore& settings, const ScheduleSession& schedule,
              const QString& logPath)
{
    qCInfo(lcApp).noquote()
        << QStringLiteral("start: subclock %1 (%2); settings %3; data file %4; %5 slots; log %6")
               .arg(QStringLiteral(SUBCLOCK_VERSION), shape, QDir::toNativeSeparators(settings.location()),
                    QDir::toNativeSeparators(schedule.dataFilePath()) + dataFileNote(schedule))
               .arg(schedule.table().SlotCount)
               .arg(logPath.isEmpty() ? QStringLiteral("none") : QDir::toNativeSeparators(logPath));
}

int RunHeadless(const CommandLine& line, int& argc, char** argv)
{
    // Windows: Ctrl+C and closing the console it was started from reach the program.
    ConsoleOutput::AttachParentConsole();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("subclock"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));

    StopSignals stops;
    QSettingsStore settings;
    LoggingPrompter prompter; // nobody at the desk
    SystemClock clock;
    QtTimerFactory timers;
    HeadlessProgram program(settings, prompter, clock, timers);

    QString stoppedBy;
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [&](const QString& what) {
        if (!stoppedBy.isEmpty())
            return;
        stoppedBy = what;
        qCInfo(lcApp).noquote() << "stop requested:" << what;
        program.stop();
        QCoreApplication::quit();
    });
    if (const auto failed = program.start(line.calibrateEveryMinutes, line.logFile, line.standby)) {
        // The log's line reaches stderr as well.
        qCCritical(lcStandby).noquote() << *failed;
        program.stop();
        stops.finished();
        return CommandLineResult::kSettingsExit;
    }
    const int code = QCoreApplication::exec();
    qCInfo(lcApp).noquote() << QStringLiteral("stop: %1; %2 frames handed to the channel")
                                   .arg(stoppedBy.isEmpty() ? QStringLiteral("event loop ended") : stoppedBy)
                                   .arg(program.countdown->clockFrameSends());
    stops.finished();
    return code;
}
