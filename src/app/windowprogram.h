#pragma once

#include "app/commandline.h"

// The program with its two windows (and --dump-state): the Qt application, the real platform,
// the windows. Returns the exit code.
int RunWindow(const CommandLine& line, int& argc, char** argv);
