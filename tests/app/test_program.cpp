// The real program, started as a user would start it, with its own configuration folder.
#include "platform/settingsstore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void startsWithNothingStored();
    void loadsTheStoredDataFile();

private:
    QString run(const QString& configHome);
};

QString TestProgram::run(const QString& configHome)
{
    const QString bin = qEnvironmentVariable("SUBCLOCK_BIN_DIR") + "/subclock";
    if (!QFile::exists(bin))
        qFatal("no program at %s", qPrintable(bin));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", configHome);
    p.setProcessEnvironment(env);
    p.start(bin, {"--dump-state"});
    if (!p.waitForFinished(60000)) {
        p.kill();
        qWarning("the program did not finish");
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("exit code %d: %s", p.exitCode(), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestProgram::startsWithNothingStored()
{
    QTemporaryDir config;
    const QString out = run(config.path());
    QVERIFY2(out.contains("caption: Tarvolen----V3.0\n"), qPrintable(out));
    QVERIFY2(out.contains("information: 还未设置倒计时时段！\n"), qPrintable(out));
    QVERIFY(out.contains("data file: D:/config.ini\n"));
    QVERIFY(out.contains("protocol: UDP_Server\n"));
    QVERIFY(out.contains("slots: 0\n"));
}

void TestProgram::loadsTheStoredDataFile()
{
    QTemporaryDir config;
    QTemporaryDir data;
    const QString dataFile = data.filePath("早间 节目.ini");
    {
        QFile f(dataFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[other]\nx=1\n[QVR2024]\nQVRZS=2\nqvrkb1=08:00:00\nqvrsc1=01:00:00\nqvrjs1=9:00:00\n"
                "qvrkb2=23:00:00\nqvrsc2=02:00:00\nqvrjs2=1:00:00\n");
    }
    // the settings as the program keeps them for this user
    QSettingsStore store(config.filePath("subclock/QVR2024.ini"));
    QVERIFY(store.writeString("qvrszwj", dataFile));
    QVERIFY(store.writeString("RJ45xylx", " TCP_Client "));
    QVERIFY(store.writeInteger("485dkh", 3));
    QVERIFY(store.writeString("mbip", "127.0.0.1"));

    const QString out = run(config.path());
    QVERIFY2(!out.contains("information:"), qPrintable(out));
    QVERIFY2(out.contains("data file: " + dataFile + "\n"), qPrintable(out));
    QVERIFY(out.contains("protocol: TCP_Client\n"));
    QVERIFY(out.contains("serial port: Com3\n"));
    QVERIFY(out.contains("clock addresses: 127.0.0.1\n"));
    QVERIFY(out.contains("slots: 2\n"));
    QVERIFY(out.contains("row 1: 08:00:00 01:00:00 9:00:00\n"));
    QVERIFY(out.contains("row 2: 23:00:00 02:00:00 1:00:00\n"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
