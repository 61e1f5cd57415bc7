#pragma once

#include <QString>

// Where the program's own words for the command line go (the help, the version, a bad option).
// On Linux they are plain stdout and stderr. On Windows the program is a window program with no
// console of its own: its output goes to the handles it was given (a pipe or a file), else to
// the console it was started from (attached), and when there is none into a plain box.
namespace ConsoleOutput {

// Attaches to the parent's console where the standard handles lead nowhere (Windows only).
// Also called by the headless program, so that Ctrl+C in that console reaches it.
void AttachParentConsole();

// Qt's messages (the log's lines) to stderr as well, wherever it leads: on Windows Qt writes them
// to the debugger alone unless the program has a console, so a service or a scheduled task that
// gave it a pipe or a file would find it empty. Attaches to the parent's console first; call it
// before the first message. Elsewhere stderr is where they go anyway.
void SendQtMessagesToStderr();

// text to stdout (toError: stderr) or, on Windows without either, into a box.
void Write(const QString& text, bool toError);

} // namespace ConsoleOutput
