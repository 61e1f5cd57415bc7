#pragma once

#include "app/commandline.h"

#include <QString>
#include <QStringList>

// The program with its two windows (and --dump-state): the Qt application, the real platform,
// the windows. Returns the exit code.
int RunWindow(const CommandLine& line, int& argc, char** argv);

// --help-all: the help with Qt's own options, which only Qt's application object knows; needs no
// display. Ends the program with 0.
[[noreturn]] int PrintHelpAll(int argc, char** argv);

// A second start of the window on settings another program runs on: the box that says so
// (text), and nothing else. Returns the exit code.
int RunRefusedWindow(const CommandLine& line, const QString& text, int& argc, char** argv);

// Whether the window has a display to go to, before Qt is asked (which would end the program
// with its own message): on Linux a DISPLAY, a WAYLAND_DISPLAY, QT_QPA_PLATFORM or -platform
// among the arguments; Windows always has one.
bool DisplayNamed(const QStringList& arguments);
// The line of a window started without one.
extern const QString kNoDisplayLine;
