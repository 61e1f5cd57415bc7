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
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "platform/stopsignals.h"
#include "schedule/schedulesession.h"
#include "standby/standbyrole.h"
#include "timesync/calibration.h"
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

std::optional<StartRefusal> HeadlessProgram::start(int calibrateEveryMinutes, const QString& logPath,
                                                   const StandbyOptions& standbyOptions)
{
    startUp();
    LogStart(standbyOptions.enabled ? QStringLiteral("headless, standby") : QStringLiteral("headless"),
             m_settings, *schedule, logPath);
    // The window shows its box and goes on for the operator to choose another file; without one
    // the clocks would get empty frames and nothing would look wrong. A file not there yet is a
    // fresh installation's, and starts as ever.
    if (const auto& why = schedule->unreadable())
        return StartRefusal{lcSchedule,
                            QStringLiteral("the data file %1 cannot be read (%2): not started; make it "
                                           "readable for this user or set qvrszwj to a copy it can read")
                                .arg(QDir::toNativeSeparators(schedule->dataFilePath()), *why)};

    // Then what nobody is there to click: the channel, or as a standby the watch that opens it.
    if (standbyOptions.enabled) {
        standby = new StandbyRole(*channels, m_settings, m_clock, m_timers, &schedule->table(),
                                  standbyOptions, this);
        if (const Result<> started = standby->start(); !started)
            return StartRefusal{lcStandby, started.error()};
    } else {
        channels->reopenLastChannel();
    }
    if (calibrateEveryMinutes > 0) {
        const qint64 limitMs = stepLimitMs();
        calibration->setStepLimit(limitMs);
        calibration->setIntervalText(QString::number(calibrateEveryMinutes));
        calibration->toggleAutomatic();
        qCInfo(lcTimesync).noquote()
            << QStringLiteral(
                   "automatic calibration every %1 minutes, the first now; offsets of %2 s or more "
                   "are refused")
                   .arg(calibrateEveryMinutes)
                   .arg(limitMs / 1000);
        // At start, when a clock set wrong at boot matters most, not an interval later; from the
        // event loop, after the first frame the ticker has posted (the exchange holds the thread).
        QMetaObject::invokeMethod(calibration, &CalibrationRun::runAutomaticNow, Qt::QueuedConnection);
    }
    return std::nullopt;
}

qint64 HeadlessProgram::stepLimitMs()
{
    if (m_maxStepSeconds > 0)
        return m_maxStepSeconds * qint64(1000);
    if (!m_settings.exists(SettingName::MaxStep))
        return Calibration::kUnattendedStepLimitMs;
    const auto seconds = m_settings.readInteger(SettingName::MaxStep);
    if (seconds && *seconds >= 1 && *seconds <= Calibration::kMaxStepLimitSeconds)
        return *seconds * qint64(1000);
    qCWarning(lcTimesync).noquote()
        << QStringLiteral("the setting maxstep is no whole number of seconds from 1 to %1: offsets of %2 s "
                          "or more are refused")
               .arg(Calibration::kMaxStepLimitSeconds)
               .arg(Calibration::kUnattendedStepLimitMs / 1000);
    return Calibration::kUnattendedStepLimitMs;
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
    program.setMaxStepSeconds(line.maxStepSeconds);

    QString stoppedBy;
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [&](const QString& what) {
        if (!stoppedBy.isEmpty())
            return;
        stoppedBy = what;
        qCInfo(lcApp).noquote() << "stop requested:" << what;
        program.stop();
        QCoreApplication::quit();
    });
    program.channels->setTcpServerOptions(line.tcpServer);
    if (const auto refused = program.start(line.calibrateEveryMinutes, line.logFile, line.standby)) {
        // The log's line reaches stderr as well.
        qCCritical(refused->category).noquote() << refused->line;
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
