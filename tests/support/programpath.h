#pragma once

// Where the tests that run the real programs find them, and the wait for one to end: the build's bin folder,
// which ctest hands them in SUBCLOCK_BIN_DIR, and the name with its ending on Windows.
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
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

// What a real program printed and how it ended (exit code -1: it crashed, did not start or did
// not end; err then says which).
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one of the build's programs (ProgramPath's name) to its end, without a display (the
// display variables removed), with these variables set, and reads what it printed.
inline ProgramRun RunProgram(const QString& name, const QStringList& arguments,
                             const QList<QPair<QString, QString>>& environment = {})
{
    const QString bin = ProgramPath(name);
    if (!QFile::exists(bin))
        qFatal("no program at %s", qPrintable(bin));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(variable));
    for (const auto& [variable, value] : environment)
        env.insert(variable, value);
    p.setProcessEnvironment(env);
    p.start(bin, arguments);
    ProgramRun r;
    if (const QString failed = WaitForProgram(p, 60000); !failed.isEmpty()) {
        r.err = failed;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).remove('\r');
    r.err = QString::fromUtf8(p.readAllStandardError()).remove('\r');
    return r;
}
