#pragma once

#include "channels/clocktransport.h"
#include "platform/usageerror.h"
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
    TcpServerOptions tcpServer;    // --tcp-per-address, --tcp-allow
};

// The outcome of reading the command line.
struct CommandLineResult {
    enum class Action {
        Run,      // go on with `line`
        Print,    // print `text` to stdout and end with 0 (--help, --version)
        PrintAll, // --help-all: ShowCommandLineHelpAll, once Qt's application exists
        Fail,     // print `text` (one line and where the help is) to stderr, end with kUsageExit
    };
    static constexpr int kUsageExit = Usage::kExitCode;
    // The settings cannot work as asked (a --standby with nothing it can take over with): one
    // line on stderr, no window.
    static constexpr int kSettingsExit = 1;

    Action action = Action::Run;
    CommandLine line;
    QString text;
    // With Fail: what was not understood may be Qt's own window options (-platform, -style, …),
    // which the window's application takes off the command line when it is made; read the rest
    // again then (main.cpp), and only what is still wrong is the usage error.
    bool windowOptionsLeft = false;
};

// arguments: the whole command line, the program first.
CommandLineResult ParseCommandLine(const QStringList& arguments);

// Prints the help with Qt's own options (--help-all) and ends the program with 0. Qt knows its
// options only once its application object exists: call it after making one.
[[noreturn]] void ShowCommandLineHelpAll(const QString& program);

// The help text (--help), with the usage line naming program.
QString CommandLineHelp(const QString& program);
