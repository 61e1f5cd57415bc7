#include "app/headless.h"

#include "app/entrydefaults.h"
#include "channels/channelcontroller.h"
#include "channels/channeltypes.h"
#include "channels/serialnames.h"
#include "clock/countdownoutput.h"
#include "platform/consoleoutput.h"
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/logcategories.h"
#include "platform/loggingprompter.h"
#include "platform/qttimerfactory.h"
#include "platform/settingsstore.h"
#include "platform/stopsignals.h"
#include "schedule/schedulesession.h"
#include "timesync/calibrationrun.h"

#include "subclock_version.h"

#include <QCoreApplication>
#include <QDir>

HeadlessProgram::HeadlessProgram(SettingsStore& settings, Prompter& prompter, LocalClock& clock,
                                 TimerFactory& timers, HostResolver* resolver, QObject* parent)
    : QObject(parent), schedule(new ScheduleSession(settings, prompter, this)),
      channels(new ChannelController(settings, prompter, resolver, &timers, this)), m_settings(settings)
{
    // The entries as the window's boxes start; a restored setting replaces them as it replaces
    // the box's text there.
    channels->setTargetListText(EntryDefaults::targetList());
    channels->setClockPortText(EntryDefaults::clockPort());
    channels->setProtocolText(ProtocolNames().at(EntryDefaults::kProtocolIndex));
    channels->setSerialPortText(SerialPortEntry(EntryDefaults::kSerialPortIndex + 1));

    // Made in the window's order: the countdown, the display timer, the engine timer, then the
    // calibration with its timer. With no panels to repaint the ticks fall on the second edges
    // alone: the window's 20 ms ticks between two edges send nothing, and its first tick after
    // an edge, which sends the frame of the new second, falls on the same mark as these.
    countdown = new CountdownOutput(clock, &schedule->table(), channels, prompter, this);
    displayTimer = timers.createAligned(kTickMs, 0, this);
    displayTimer->setInterval(kTickMs);
    engineTimer = timers.createAligned(kTickMs, 0, this);
    engineTimer->setInterval(kTickMs);
    calibration = new CalibrationRun(settings, prompter, clock, timers, this);
    calibration->setServerText(EntryDefaults::sntpServer());
    calibration->setPortText(EntryDefaults::sntpPort());
    calibration->setIntervalText(EntryDefaults::calibrationMinutes());
    connect(calibration, &CalibrationRun::serverRestored, calibration, &CalibrationRun::setServerText);
    connect(calibration, &CalibrationRun::portRestored, calibration, &CalibrationRun::setPortText);

    connect(displayTimer, &IntervalTimer::timeout, countdown, &CountdownOutput::onDisplayTick);
    connect(engineTimer, &IntervalTimer::timeout, countdown, &CountdownOutput::onEngineTick);
}

HeadlessProgram::~HeadlessProgram() = default;

void HeadlessProgram::start(int calibrateEveryMinutes, const QString& logPath)
{
    startUp();
    LogStart(QStringLiteral("headless"), m_settings, *schedule, logPath);

    // Then what nobody is there to click.
    channels->reopenLastChannel();
    if (calibrateEveryMinutes > 0) {
        calibration->setIntervalText(QString::number(calibrateEveryMinutes));
        calibration->toggleAutomatic();
    }
}

void HeadlessProgram::startUp()
{
    schedule->restoreSettings();
    calibration->restoreSettings();
    channels->restoreAddressEntries();
    channels->restoreChannelChoices();
    schedule->load();
    displayTimer->start();
    engineTimer->start();
    calibration->stopTimer();
}

void HeadlessProgram::stop()
{
    displayTimer->stop();
    engineTimer->stop();
    if (calibration->automaticOn())
        calibration->toggleAutomatic();
    if (channels->networkOpen())
        channels->toggleNetworkChannel();
    if (channels->serialOpen())
        channels->toggleSerialChannel();
    channels->closeUdpSockets();
}

void LogStart(const QString& shape, const SettingsStore& settings, const ScheduleSession& schedule,
              const QString& logPath)
{
    qCInfo(lcApp).noquote()
        << QStringLiteral("start: subclock %1 (%2); settings %3; data file %4; %5 slots; log %6")
               .arg(QStringLiteral(SUBCLOCK_VERSION), shape, QDir::toNativeSeparators(settings.location()),
                    QDir::toNativeSeparators(schedule.dataFilePath()))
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
    program.start(line.calibrateEveryMinutes, line.logFile);
    const int code = QCoreApplication::exec();
    qCInfo(lcApp).noquote() << QStringLiteral("stop: %1; %2 frames handed to the channel")
                                   .arg(stoppedBy.isEmpty() ? QStringLiteral("event loop ended") : stoppedBy)
                                   .arg(program.countdown->clockFrameSends());
    stops.finished();
    return code;
}
