// The real program, started as a user would start it, with its own configuration folder.
#include "defaultdatafile.h"
#include "expectedtexts.h"
#include "platform/settingsstore.h"
#include "programpath.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void startsWithNothingStored();
    void loadsTheStoredDataFile();

private:
    QString run(const QString& configHome, const QString& dataHome = {});
    bool clearStore();
};

// On Windows the program keeps its settings in this user's registry key; the test may only empty it
// where the registry is a scratch one (scripts/windows runs the tests in a Wine prefix of their own).
bool TestProgram::clearStore()
{
#ifdef Q_OS_WIN
    if (qEnvironmentVariable("SUBCLOCK_SCRATCH_REGISTRY") != QLatin1String("1"))
        return false;
    QSettings(QSettingsStore::defaultLocation(), QSettings::NativeFormat).remove(QString());
#endif
    return true;
}

QString TestProgram::run(const QString& configHome, const QString& dataHome)
{
    const QString bin = ProgramPath(QStringLiteral("subclock"));
    if (!QFile::exists(bin))
        qFatal("no program at %s", qPrintable(bin));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", configHome);
    if (!dataHome.isEmpty())
        env.insert("XDG_DATA_HOME", dataHome);
    p.setProcessEnvironment(env);
    p.start(bin, {"--dump-state"});
    if (!p.waitForFinished(60000)) {
        p.kill();
        qWarning("the program did not finish");
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("exit code %d: %s", p.exitCode(), p.readAllStandardError().constData());
    // On Windows the report's lines end with CR LF.
    return QString::fromUtf8(p.readAllStandardOutput()).remove('\r');
}

void TestProgram::startsWithNothingStored()
{
    if (!clearStore())
        QSKIP("would empty this user's settings");
    QTemporaryDir config;
    QTemporaryDir data;
    const QString out = run(config.path(), data.path());
    QVERIFY2(out.contains("caption: " + ExpectedText::kMainWindowCaption + "\n"), qPrintable(out));
    QVERIFY2(out.contains("information: " + ExpectedText::kNoSlots + "\n"), qPrintable(out));
#ifdef Q_OS_WIN
    QVERIFY2(out.contains("data file: " + DefaultDataFile() + "\n"),
             qPrintable(out)); // D: or, without it, %LOCALAPPDATA%
#else
    // "D:/config.ini" would be a relative path here: the default is in the per-user data folder.
    QVERIFY2(out.contains("data file: " + data.filePath("subclock/config.ini") + "\n"), qPrintable(out));
#endif
    QVERIFY(out.contains("protocol: UDP_Server\n"));
    QVERIFY(out.contains("slots: 0\n"));
}

void TestProgram::loadsTheStoredDataFile()
{
    if (!clearStore())
        QSKIP("would empty this user's settings");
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
#ifdef Q_OS_WIN
    QSettingsStore store;
#else
    QSettingsStore store(config.filePath("subclock/QVR2024.ini"));
#endif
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
