#pragma once

#include "app/commandline.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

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
    // automatic calibration every calibrateEveryMinutes. logPath: for the line that tells of the
    // start. Why the standby cannot work, when it cannot; nothing else fails.
    std::optional<QString> start(int calibrateEveryMinutes, const QString& logPath = {},
                                 const StandbyOptions& standbyOptions = {});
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
};

// The line of the log that says the program started: version, shape, where the settings are,
// the data file and its slots, and the log file (empty: none).
void LogStart(const QString& shape, const SettingsStore& settings, const ScheduleSession& schedule,
              const QString& logPath);

// The whole headless program: its Qt Core application, the real platform, the log, the stop
// requests. Returns the exit code.
int RunHeadless(const CommandLine& line, int& argc, char** argv);
