#pragma once

#include "app/commandline.h"

#include <QObject>
#include <QString>

#include <optional>

class QLoggingCategory;
class HostResolver;
class LocalClock;
class Program;
class Prompter;
class SettingsStore;
class TimerFactory;

// Why the program without a window cannot run with its settings and files: one line, logged in
// the category of the part that cannot work, and the exit code 1.
struct StartRefusal {
    const QLoggingCategory& (*category)();
    QString line;
};

// The program without a window: the core (Program) on the settings store, data file, clock and
// timers, with what nobody at the desk can do: the last channel reopened, the automatic
// calibration with its step limit, the stop. It needs Qt Core and the network only.
class HeadlessProgram final : public QObject {
    Q_OBJECT
public:
    // resolver: the clocks' host names; none: the system's.
    HeadlessProgram(SettingsStore& settings, Prompter& prompter, LocalClock& clock, TimerFactory& timers,
                    HostResolver* resolver = nullptr, QObject* parent = nullptr);
    ~HeadlessProgram() override;

    // The core's start-up (settings, data file, ticks), then the last channel opened (as a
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
    // Closes the open channel as its close button does, and the UDP sockets as the window's
    // closing does; the ticks stop.
    void stop();

    Program& core() const { return *m_core; }

private:
    Program* const m_core;
    int m_maxStepSeconds = 0;

    // The step limit of the automatic runs: the option's, the setting's, or the default.
    qint64 stepLimitMs();
};

// The whole headless program: its Qt Core application, the real platform, the log, the stop
// requests. Returns the exit code.
int RunHeadless(const CommandLine& line, int& argc, char** argv);
