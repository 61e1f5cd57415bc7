// The command line of the real program: what --help, --version and bad options print, their exit
// codes, and that none of them makes a window. The program runs with no display at all (no
// DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM): had it tried to open a window, Qt would
// have ended it with its own error instead.
#include "app/commandline.h"

#include "subclock_version.h"

#include <QFile>
#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void realProgram_data();
    void realProgram();
    void logOption_data();
    void logOption();
    void shapes_data();
    void shapes();
};

namespace {

const QStringList kEveryOption = {
    "--help", "--version", "--headless", "--open-channel", "--calibrate-every", "--log", "--dump-state"};

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runProgram(const QStringList& arguments)
{
#ifdef Q_OS_WIN
    const QString bin = qEnvironmentVariable("SUBCLOCK_BIN_DIR") + "/subclock.exe";
#else
    const QString bin = qEnvironmentVariable("SUBCLOCK_BIN_DIR") + "/subclock";
#endif
    if (!QFile::exists(bin))
        qFatal("no program at %s", qPrintable(bin));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(bin, arguments);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "the program did not end";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).remove('\r');
    r.err = QString::fromUtf8(p.readAllStandardError()).remove('\r');
    return r;
}

} // namespace

void TestCommandLine::realProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // stdout for the exit code 0, otherwise the first line of stderr (the usage follows it)
    QTest::addColumn<QString>("firstLine");

    const QString version = QStringLiteral("subclock " SUBCLOCK_VERSION);
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: subclock [options]";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: subclock [options]";
    QTest::newRow("help wins over a mode")
        << QStringList{"--headless", "--help"} << 0 << "Usage: subclock [options]";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version;
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "subclock: Unknown option 'bogus'.";
    QTest::newRow("unknown before a good one")
        << QStringList{"--bogus", "--version"} << 2 << "subclock: Unknown option 'bogus'.";
    QTest::newRow("an argument") << QStringList{"stray"} << 2 << "subclock: Unexpected argument 'stray'.";
    QTest::newRow("two modes") << QStringList{"--headless", "--dump-state"} << 2
                               << "subclock: --headless and --dump-state cannot be used together.";
    QTest::newRow("open channel and dump state")
        << QStringList{"--dump-state", "--open-channel"} << 2
        << "subclock: --open-channel cannot be used with --dump-state.";
    QTest::newRow("minutes not a number")
        << QStringList{"--headless", "--calibrate-every", "ten"} << 2
        << "subclock: --calibrate-every takes a whole number of minutes from 1 to 10080, not 'ten'.";
    QTest::newRow("minutes zero") << QStringList{"--headless", "--calibrate-every=0"} << 2
                                  << "subclock: --calibrate-every takes a whole number of minutes from 1 to "
                                     "10080, not '0'.";
    QTest::newRow("minutes beyond a week")
        << QStringList{"--headless", "--calibrate-every", "10081"} << 2
        << "subclock: --calibrate-every takes a whole number of minutes from 1 to 10080, not '10081'.";
    QTest::newRow("minutes missing") << QStringList{"--headless", "--calibrate-every"} << 2
                                     << "subclock: Missing value after '--calibrate-every'.";
    QTest::newRow("minutes without headless")
        << QStringList{"--calibrate-every", "5"} << 2 << "subclock: --calibrate-every needs --headless.";
    QTest::newRow("a value for a switch")
        << QStringList{"--headless=yes"} << 2 << "subclock: Unexpected value after '--headless'.";
}

void TestCommandLine::realProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);

    const Run r = runProgram(arguments);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString("exit %1, stderr: %2").arg(r.exitCode).arg(r.err)));
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.out.section('\n', 0, 0), firstLine);
        if (firstLine.startsWith("Usage:"))
            for (const QString& option : kEveryOption)
                QVERIFY2(r.out.contains(option), qPrintable(option));
    } else {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QCOMPARE(r.err.section('\n', 0, 0), firstLine);
        // One line, then the usage.
        QCOMPARE(r.err.section('\n', 1, 1), QString());
        QCOMPARE(r.err.section('\n', 2, 2), QStringLiteral("Usage: subclock [options]"));
    }
}

// --log takes a file or nothing, and never the option after it.
void TestCommandLine::logOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QString>("file");

    QTest::newRow("none") << QStringList{} << false << QString();
    QTest::newRow("alone") << QStringList{"--log"} << true << QString();
    QTest::newRow("a file") << QStringList{"--log", "/tmp/a.log"} << true << "/tmp/a.log";
    QTest::newRow("with =") << QStringList{"--log=/tmp/a.log"} << true << "/tmp/a.log";
    QTest::newRow("before an option") << QStringList{"--log", "--open-channel"} << true << QString();
    QTest::newRow("headless logs anyway") << QStringList{"--headless"} << true << QString();
    QTest::newRow("headless to a file") << QStringList{"--headless", "--log", "x.log"} << true << "x.log";
}

void TestCommandLine::logOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, log);
    QFETCH(QString, file);
    const CommandLineResult r = ParseCommandLine(QStringList{"subclock"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Action::Run);
    QCOMPARE(r.line.log, log);
    QCOMPARE(r.line.logFile, file);
}

void TestCommandLine::shapes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("openChannel");
    QTest::addColumn<int>("minutes");

    const int window = int(CommandLine::Shape::Window);
    const int headless = int(CommandLine::Shape::Headless);
    QTest::newRow("nothing: the window") << QStringList{} << window << false << 0;
    QTest::newRow("window opening its channel") << QStringList{"--open-channel"} << window << true << 0;
    QTest::newRow("headless opens its channel") << QStringList{"--headless"} << headless << true << 0;
    QTest::newRow("headless calibrating")
        << QStringList{"--headless", "--calibrate-every", "15"} << headless << true << 15;
    QTest::newRow("dump state") << QStringList{"--dump-state"} << int(CommandLine::Shape::DumpState) << false
                                << 0;
    // Qt's own window options stay for the window.
    QTest::newRow("Qt's -platform") << QStringList{"-platform", "offscreen", "--dump-state"}
                                    << int(CommandLine::Shape::DumpState) << false << 0;
}

void TestCommandLine::shapes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, shape);
    QFETCH(bool, openChannel);
    QFETCH(int, minutes);
    const CommandLineResult r = ParseCommandLine(QStringList{"subclock"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Action::Run);
    QCOMPARE(int(r.line.shape), shape);
    QCOMPARE(r.line.openChannel, openChannel);
    QCOMPARE(r.line.calibrateEveryMinutes, minutes);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
