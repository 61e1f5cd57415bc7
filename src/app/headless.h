#pragma once

#include "app/commandline.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLoggingCategory;
class CalibrationRun;
class ChannelController;
class CountdownOutput;
class CountdownTicker;
class HostResolver;
class IntervalTimer;
class LocalClock;
class Prompter;
class ScheduleSession;
class SettingsStore;
class SntpServerLookup;
class StandbyRole;
class TimerFactory;

// Why the program without a window cannot run with its settings and files: one line, logged in
// the category of the part that cannot work, and the exit code 1.
struct StartRefusal {
    const QLoggingCategory& (*category)();
    QString line;
};

// The program without a window: the main window's controllers on the same settings store, data
// file, clock and timers, wired as the window wires them (the same entries before the settings
// are restored, the same order of start-up, the display timer before the engine timer before
// the calibration's), so the clocks get the same frames at the same moments. It needs Qt Core
// and the network only.
class HeadlessProgram final : public QObject {
    Q_OBJECT
public:
    // resolver: the clocks' host names; none: the system's.
    HeadlessProgram(SettingsStore& settings, Prompter& prompter, LocalClock& clock, TimerFactory& timers,
                    HostResolver* resolver = nullptr, QObject* parent = nullptr);
    ~HeadlessProgram() override;

    // The window's start-up (settings, data file, ticks), then the last channel opened (as a
    // standby: the watch that opens it when the primary falls silent) and, when asked for, the
    // automatic calibration every calibrateEveryMinutes, its first run from the event loop at once
    // (after the first frame). logPath: for the
    // line that tells of the start. Why it cannot run: a data file that is there but cannot be
    // read (nothing would reach the clocks but empty frames), or a standby that cannot work.
    std::optional<StartRefusal> start(int calibrateEveryMinutes, const QString& logPath = {},
                                      const StandbyOptions& standbyOptions = {});
    // The automatic calibration's largest step (--max-step), in seconds; 0: the setting
    // "maxstep", or without one Calibration::kUnattendedStepLimitMs. Read by start().
    void setMaxStepSeconds(int seconds) { m_maxStepSeconds = seconds; }
    // The window's start-up alone, in its order: the settings restored, the data file loaded,
    // the two ticks running, the automatic calibration off.
    void startUp();
    // Closes the open channel as its close button does, and the UDP sockets as the window's
    // closing does; the ticks stop.
    void stop();

    ScheduleSession* const schedule;
    ChannelController* const channels;
    CountdownOutput* countdown = nullptr;
    CountdownTicker* ticker = nullptr;
    IntervalTimer* displayTimer = nullptr;
    IntervalTimer* engineTimer = nullptr;
    CalibrationRun* calibration = nullptr;
    StandbyRole* standby = nullptr; // as a standby PC

private:
    LocalClock& m_clock;
    TimerFactory& m_timers;
    SettingsStore& m_settings;
    std::unique_ptr<SntpServerLookup> m_sntpLookup;
    int m_maxStepSeconds = 0;

    // The step limit of the automatic runs: the option's, the setting's, or the default.
    qint64 stepLimitMs();
};

// The line of the log that says the program started: version, shape, where the settings are,
// the data file and its slots, and the log file (empty: none).
void LogStart(const QString& shape, const SettingsStore& settings, const ScheduleSession& schedule,
              const QString& logPath);

// The whole headless program: its Qt Core application, the real platform, the log, the stop
// requests. Returns the exit code.
int RunHeadless(const CommandLine& line, int& argc, char** argv);
