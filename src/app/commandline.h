#pragma once

#include "standby/standbyrole.h"

#include <QString>
#include <QStringList>

// What the command line asks for. Without options the program is the window, as always.
struct CommandLine {
    enum class Shape {
        Window,    // the two windows
        Headless,  // --headless: no window at all
        DumpState, // --dump-state: the window's start-up, printed, then the end
    };
    Shape shape = Shape::Window;
    bool openChannel = false;      // --open-channel (always so headless)
    bool log = false;              // --log [FILE] (always so headless)
    QString logFile;               // the log's path; empty: the default one
    int calibrateEveryMinutes = 0; // --calibrate-every MINUTES; 0: no automatic calibration
    int maxStepSeconds = 0;        // --max-step SECONDS; 0: the setting "maxstep", else 10
    StandbyOptions standby;        // --standby, --primary, --takeover-after
};

// The outcome of reading the command line.
struct CommandLineResult {
    enum class Action {
        Run,   // go on with `line`
        Print, // print `text` to stdout and end with 0 (--help, --version)
        Fail,  // print `text` (one line, then the usage) to stderr and end with kUsageExit
    };
    static constexpr int kUsageExit = 2;
    // The settings cannot work as asked (a --standby with nothing it can take over with): one
    // line on stderr, no window.
    static constexpr int kSettingsExit = 1;

    Action action = Action::Run;
    CommandLine line;
    QString text;
};

// arguments: the whole command line, the program first. Qt's own window options (-platform,
// -style, …) are let through for the window to take.
CommandLineResult ParseCommandLine(const QStringList& arguments);

// The help text (--help), with the usage line naming program.
QString CommandLineHelp(const QString& program);
