#pragma once

#include "app/commandline.h"

// The program with its two windows (and --dump-state): the Qt application, the real platform,
// the windows. Returns the exit code.
int RunWindow(const CommandLine& line, int& argc, char** argv);

// A second start of the window on settings another program runs on: the box that says so
// (text), and nothing else. Returns the exit code.
int RunRefusedWindow(const CommandLine& line, const QString& text, int& argc, char** argv);
