#pragma once

#include "app/commandline.h"

// The program with its two windows (and --dump-state): the Qt application, the real platform,
// the windows. Returns the exit code.
int RunWindow(const CommandLine& line, int& argc, char** argv);

// --help-all: the help with Qt's own options, which only Qt's application object knows; needs no
// display. Ends the program with 0.
[[noreturn]] int PrintHelpAll(int argc, char** argv);
