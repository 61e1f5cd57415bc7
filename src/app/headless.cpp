#include "app/headless.h"

#include "app/program.h"
#include "channels/channelcontroller.h"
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
    : QObject(parent), m_core(new Program({&settings, &prompter, &clock, &timers, resolver}, this))
{
}

// Defined here because the header only declares SntpServerLookup, and unique_ptr needs the
// complete type to delete it.
HeadlessProgram::~HeadlessProgram() = default;

std::optional<StartRefusal> HeadlessProgram::start(int calibrateEveryMinutes, const QString& logPath,
                                                   const StandbyOptions& standbyOptions)
{
    ScheduleSession& schedule = m_core->schedule();
    CalibrationRun& calibration = m_core->calibration();
    m_core->startUp();
    LogStart(standbyOptions.enabled ? QStringLiteral("headless, standby") : QStringLiteral("headless"),
             *m_core->services().settings, schedule, logPath);
    // The window shows its box and goes on for the operator to choose another file; without one
    // the clocks would get empty frames and nothing would look wrong. A file not there yet is a
    // fresh installation's, and starts as ever.
    if (const auto& why = schedule.unreadable())
        return StartRefusal{lcSchedule,
                            QStringLiteral("the data file %1 cannot be read (%2): not started; make it "
                                           "readable for this user or set qvrszwj to a copy it can read")
                                .arg(QDir::toNativeSeparators(schedule.dataFilePath()), *why)};

    // Then what nobody is there to click: the channel, or as a standby the watch that opens it.
    if (standbyOptions.enabled) {
        if (const Result<> started = m_core->startStandby(standbyOptions); !started)
            return StartRefusal{lcStandby, started.error()};
    } else {
        m_core->channels().reopenLastChannel();
    }
    if (calibrateEveryMinutes > 0) {
        const qint64 limitMs = stepLimitMs();
        calibration.setStepLimit(limitMs);
        calibration.setIntervalText(QString::number(calibrateEveryMinutes));
        calibration.toggleAutomatic();
        qCInfo(lcTimesync).noquote()
            << QStringLiteral(
                   "automatic calibration every %1 minutes, the first now; offsets of %2 s or more "
                   "are refused")
                   .arg(calibrateEveryMinutes)
                   .arg(limitMs / 1000);
        // At start, when a clock set wrong at boot matters most, not an interval later; from the
        // event loop, after the first frame the ticker has posted (the exchange holds the thread).
        QMetaObject::invokeMethod(&calibration, &CalibrationRun::runAutomaticNow, Qt::QueuedConnection);
    }
    return std::nullopt;
}

qint64 HeadlessProgram::stepLimitMs()
{
    SettingsStore& settings = *m_core->services().settings;
    if (m_maxStepSeconds > 0)
        return m_maxStepSeconds * qint64(1000);
    if (!settings.exists(SettingName::MaxStep))
        return Calibration::kUnattendedStepLimitMs;
    const auto seconds = settings.readInteger(SettingName::MaxStep);
    if (seconds && *seconds >= 1 && *seconds <= Calibration::kMaxStepLimitSeconds)
        return *seconds * qint64(1000);
    qCWarning(lcTimesync).noquote()
        << QStringLiteral("the setting maxstep is no whole number of seconds from 1 to %1: offsets of %2 s "
                          "or more are refused")
               .arg(Calibration::kMaxStepLimitSeconds)
               .arg(Calibration::kUnattendedStepLimitMs / 1000);
    return Calibration::kUnattendedStepLimitMs;
}

void HeadlessProgram::stop()
{
    ChannelController& channels = m_core->channels();
    if (StandbyRole* standby = m_core->standby())
        standby->stop(); // a channel taken over closes without the remote shutdown
    m_core->ticker().displayTimer()->stop();
    m_core->ticker().engineTimer()->stop();
    if (m_core->calibration().automaticOn())
        m_core->calibration().toggleAutomatic();
    if (channels.state().networkOpen)
        channels.toggleNetworkChannel();
    if (channels.state().serialOpen)
        channels.toggleSerialChannel();
    channels.closeUdpSockets();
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
    program.core().channels().setTcpServerOptions(line.tcpServer);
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
                                   .arg(program.core().countdown().clockFrameSends());
    stops.finished();
    return code;
}
