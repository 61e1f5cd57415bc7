#pragma once

// The real clock's setter is only ever called in a process that cannot set the clock. A test
// run as root asks for itself to be run again for one test function under setpriv, with
// CAP_SYS_TIME dropped from the bounding and the inheritable sets, and checks the child's
// outcome; the child checks again before it calls anything.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace WithoutSysTime {

inline constexpr int kCapSysTime = 25;
inline const char* const kChildVariable = "SUBCLOCK_WITHOUT_SYS_TIME";

// Whether this process holds CAP_SYS_TIME, effective or permitted; nullopt: cannot tell.
inline std::optional<bool> held()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    int seen = 0;
    bool holds = false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("CapEff:") && !line.startsWith("CapPrm:"))
            continue;
        bool ok = false;
        const qulonglong bits = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        ++seen;
        holds = holds || ((bits >> kCapSysTime) & 1u);
    }
    return seen == 2 ? std::optional<bool>(holds) : std::nullopt;
}

// This test program again, for one test function, without CAP_SYS_TIME. Its output comes back
// in output; false when it failed, or could not run (setpriv missing: *missing is set).
inline bool runChild(const QString& function, QString* output, bool* missing)
{
    *missing = false;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *missing = true;
        return false;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, {QStringLiteral("--bounding-set=-sys_time"), QStringLiteral("--inh-caps=-sys_time"),
                          QCoreApplication::applicationFilePath(), function});
    const bool finished = child.waitForFinished(120000);
    *output = QString::fromLocal8Bit(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace WithoutSysTime

// At the top of a test function that calls the real setter: as root, runs the function in a
// child without the capability and returns; in that child, or for a user without the
// capability, goes on with the test. Never lets a process holding the capability go on.
#define SUBCLOCK_RUN_WITHOUT_SYS_TIME(function)                                                              \
    do {                                                                                                     \
        const auto heldNow = WithoutSysTime::held();                                                         \
        QVERIFY2(heldNow.has_value(), "cannot read the capabilities from /proc/self/status");                \
        if (*heldNow) {                                                                                      \
            QVERIFY2(!qEnvironmentVariableIsSet(WithoutSysTime::kChildVariable),                             \
                     "setpriv left CAP_SYS_TIME in place");                                                  \
            QString childOutput;                                                                             \
            bool setprivMissing = false;                                                                     \
            const bool passed =                                                                              \
                WithoutSysTime::runChild(QStringLiteral(function), &childOutput, &setprivMissing);           \
            if (setprivMissing)                                                                              \
                QSKIP("setpriv is needed to drop CAP_SYS_TIME");                                             \
            QVERIFY2(passed, qPrintable(childOutput));                                                       \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
