#pragma once

// Where the tests that run the real programs find them: the build's bin folder, which ctest
// hands them in SUBCLOCK_BIN_DIR, and the name with its ending on Windows.
#include <QString>
#include <QtGlobal>

inline QString ProgramPath(const QString& name)
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("SUBCLOCK_BIN_DIR") + '/' + name + QStringLiteral(".exe");
#else
    return qEnvironmentVariable("SUBCLOCK_BIN_DIR") + '/' + name;
#endif
}
