#pragma once

#include <QString>

// The command line's conventions, shared by the program and its tools: a usage error is one
// line naming what is wrong, then where the help is, on stderr, and exit code 2.
namespace Usage {
constexpr int kExitCode = 2;

// "PROGRAM: WHY\nTry 'PROGRAM --help' for more information.\n"
inline QString errorText(const QString& program, const QString& why)
{
    return QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, why);
}
} // namespace Usage
