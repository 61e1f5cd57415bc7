#pragma once

// Where the tests that run the real programs find them, and the wait for one to end: the build's bin folder,
// which ctest hands them in SUBCLOCK_BIN_DIR, and the name with its ending on Windows.
#include <QDeadlineTimer>
#include <QProcess>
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

// Waits for a program started with QProcess to end, at most timeoutMs; empty when it ended,
// else why not. A wait can come back early without the program having ended (seen under Wine on
// a busy machine), so it waits again until the deadline; a program that never started says so.
inline QString WaitForProgram(QProcess& p, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    if (!p.waitForStarted(timeoutMs))
        return QStringLiteral("the program did not start: ") + p.errorString();
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
    if (p.state() == QProcess::NotRunning)
        return {};
    p.kill();
    p.waitForFinished();
    return QStringLiteral("the program did not end");
}
