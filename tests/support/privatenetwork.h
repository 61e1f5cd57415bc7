#pragma once

// A test that needs addresses or routes that loopback lacks runs again inside a user and network
// namespace it makes for itself, so that nothing it sends can leave the machine; where no such
// namespace can be made, the test is skipped.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

// Whether this is the run inside the namespace.
inline bool InPrivateNetwork()
{
    return qEnvironmentVariableIsSet("SUBCLOCK_PRIVATE_NETWORK");
}

// Runs this program's test function `function` again in a namespace of its own, once the shell
// commands `setUp` have made its network (where they fail, the test is skipped). Skips where
// unshare does not start within startWaitMs; fails with what the run printed where it failed.
inline void RunInPrivateNetwork(const QString& setUp, const QString& function, int startWaitMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SUBCLOCK_PRIVATE_NETWORK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"), {"-rn", "sh", "-c", setUp + " || exit 77; exec \"$0\" " + function,
                                        QCoreApplication::applicationFilePath()});
    if (!p.waitForStarted(startWaitMs))
        QSKIP("unshare is not available");
    QVERIFY(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() == 77 || err.startsWith("unshare:"))
        QSKIP("no private network namespace can be made here");
    QVERIFY2(p.exitCode() == 0, (p.readAllStandardOutput() + err).constData());
}
