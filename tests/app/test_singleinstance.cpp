// One program per settings store, with the real program: a second start on the same settings
// finds the first and is refused (headless: one line and exit 1; the window: one box naming the
// running one), --dump-state runs beside it, and a first one killed with SIGKILL leaves no lock
// behind. Each run has its own settings, state and data folders (on Windows the lock is in the
// per-user data folder, which LOCALAPPDATA points into the test's folder).
#include "programpath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWait = 60000;

// The settings, state and data folders of one store, and the program started on them.
struct Store {
    QTemporaryDir home;

    // A data file with a slot, so that the window's start-up opens no box (Linux: on Windows the
    // settings are the registry's).
    Store()
    {
#ifndef Q_OS_WIN
        QDir().mkpath(home.filePath("config/subclock"));
        QFile data(home.filePath("data.ini"));
        if (data.open(QIODevice::WriteOnly))
            data.write("[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n");
        QFile ini(home.filePath("config/subclock/QVR2024.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[String]\nqvrszwj=" + home.filePath("data.ini").toUtf8() + "\n");
#endif
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("LOCALAPPDATA", QDir::toNativeSeparators(home.filePath("local")));
        return env;
    }
    QString logPath() const
    {
#ifdef Q_OS_WIN
        return home.filePath("local/subclock/subclock.log");
#else
        return home.filePath("state/subclock/subclock.log");
#endif
    }
    QString log() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::unique_ptr<QProcess> start(const QStringList& arguments) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->start(ProgramPath(QStringLiteral("subclock")), arguments);
        return p;
    }
    // Started, and past taking the lock: its start line is in the log.
    std::unique_ptr<QProcess> startRunning(const QStringList& arguments) const
    {
        auto p = start(arguments);
        if (!p->waitForStarted(kWait))
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!log().contains("start: subclock")) {
            if (p->state() == QProcess::NotRunning || waited.elapsed() > kWait) {
                qWarning("the first program did not start: %s", p->readAllStandardError().constData());
                return nullptr;
            }
            QTest::qWait(50);
        }
        return p;
    }
};

// SIGTERM, and the end with exit code 0. On Windows, where QProcess has no such request for a
// program without a window, it is killed.
bool stopsCleanly(QProcess& p)
{
#ifdef Q_OS_WIN
    p.kill();
    p.waitForFinished();
    return true;
#else
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
#endif
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void secondStartIsRefused_data();
    void secondStartIsRefused();
    void killedHolderLeavesNoLock();
};

void TestSingleInstance::secondStartIsRefused_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    const QStringList headless{"--headless"};
    const QStringList window{"-platform", "offscreen", "--log"};
    QTest::newRow("headless beside headless") << headless << headless;
#ifndef Q_OS_WIN // its start-up box would hold it before the start line
    QTest::newRow("headless beside the window") << window << headless;
#endif
    QTest::newRow("headless standby beside headless")
        << headless << QStringList{"--headless", "--standby", "--primary", "192.168.0.10"};
}

// The second one says who runs, in one line, and ends with exit code 1 before it sends anything.
void TestSingleInstance::secondStartIsRefused()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    Store store;
    const auto one = store.startRunning(first);
    QVERIFY(one);
    const QString pid = QString::number(one->processId());

    const auto two = store.start(second);
    QVERIFY(two->waitForFinished(kWait));
    const QString err = QString::fromUtf8(two->readAllStandardError());
    QCOMPARE(two->exitStatus(), QProcess::NormalExit);
    QVERIFY2(two->exitCode() == 1, qPrintable(QString("exit %1: %2").arg(two->exitCode()).arg(err)));
    const QStringList refused =
        err.split('\n').filter("not started: subclock already runs on these settings");
    QVERIFY2(refused.size() == 1, qPrintable(err));
    QVERIFY2(refused[0].contains("(process " + pid + "; lock "), qPrintable(refused[0]));
    QVERIFY2(!err.contains("start: subclock"), qPrintable(err));
    // The first one goes on and still ends cleanly.
    QCOMPARE(one->state(), QProcess::Running);
    QVERIFY(stopsCleanly(*one));
}

// The lock is the system's on the open file: a holder killed without a word leaves the file,
// and the next start takes it all the same. Meanwhile the window's second start says it in a box
// (with --log, the box is a line of the log too) and --dump-state runs beside the holder.
void TestSingleInstance::killedHolderLeavesNoLock()
{
    Store store;
    auto one = store.startRunning({"--headless"});
    QVERIFY(one);
    const QString pid = QString::number(one->processId());

    const auto dump = store.start({"-platform", "offscreen", "--dump-state"});
    QVERIFY(dump->waitForFinished(kWait));
    QCOMPARE(dump->exitCode(), 0);
    QVERIFY(dump->readAllStandardOutput().contains("caption: Tarvolen----V3.0"));

    const auto window = store.start({"-platform", "offscreen", "--log"});
    QVERIFY(window->waitForStarted(kWait));
    const QString box = QStringLiteral("box: 本程序已在运行（进程号 %1），同一设置不能再启动一次。").arg(pid);
    QTRY_VERIFY2_WITH_TIMEOUT(store.log().contains(box), qPrintable(store.log()), kWait);
    QCOMPARE(window->state(), QProcess::Running); // the box is open; nobody closes it here
    window->kill();
    window->waitForFinished();

    one->kill(); // SIGKILL; TerminateProcess on Windows
    QVERIFY(one->waitForFinished(kWait));
    const QString before = store.log();
    auto next = store.start({"--headless"});
    QVERIFY(next->waitForStarted(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(store.log().size() > before.size() &&
                                 store.log().mid(before.size()).contains("start: subclock"),
                             kWait);
    QCOMPARE(next->state(), QProcess::Running);
    QVERIFY(stopsCleanly(*next));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
