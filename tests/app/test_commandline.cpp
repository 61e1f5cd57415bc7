// The command line of the real program: what --help, --version and bad options print, their exit
// codes, and that none of them makes a window. The program runs with no display at all (no
// DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM): had it tried to open a window, Qt would
// have ended it with its own error instead.
#include "app/commandline.h"
#include "programpath.h"

#include "subclock_version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Tests on two levels. realProgram, standbyRefusedAtStart and withoutADisplay start the built
// program and judge its exit code and streams; the others call ParseCommandLine in this process
// and judge the result it returns. A slot ending in _data fills the table for the slot of the same
// name, which Qt Test then runs once per row. The names and types given to addColumn must agree
// with the QFETCH lines there, or the test breaks at run time, not when it is built.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void realProgram_data();
    void realProgram();
    void logOption_data();
    void logOption();
    void shapes_data();
    void shapes();
    void windowOptionsLeft_data();
    void windowOptionsLeft();
    void maxStep_data();
    void maxStep();
    void tcpServerOptions();
    void standbyRefusedAtStart_data();
    void standbyRefusedAtStart();
    void withoutADisplay_data();
    void withoutADisplay();
};

namespace {

// Each entry must occur somewhere in the output of every row that expects a "Usage:" line,
// --help-all included, so a new option belongs here as well as in the help. TCP_Server carries no
// dashes: it is a protocol the help has to mention, not an option.
const QStringList kEveryOption = {
    "--help",     "--version",    "--headless",        "--open-channel", "--calibrate-every",
    "--log",      "--dump-state", "--standby",         "--primary",      "--takeover-after",
    "TCP_Server", "--max-step",   "--tcp-per-address", "--tcp-allow"};

using Run = ProgramRun;

// Fixes the program's name, so a row holds only what follows it on the command line. The tests
// that call ParseCommandLine have to put "subclock" in front themselves. The environment is a list
// of name and value pairs, used here mainly to point the program at temporary folders.
Run runProgram(const QStringList& arguments, const QList<QPair<QString, QString>>& environment = {})
{
    return RunProgram(QStringLiteral("subclock"), arguments, environment);
}

} // namespace

// The rows that fail spell out the exact message, so a change of wording or of a limit in the
// parser has to be repeated here. Values out of range lie right beside the limit where they can: 0
// and 10081 for 1 to 10080, 1.4 for a least value of 1.5.
void TestCommandLine::realProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // stdout for the exit code 0, otherwise the first line of stderr (where the help is follows)
    QTest::addColumn<QString>("firstLine");

    // SUBCLOCK_VERSION has to be a string literal, since it is joined to the one before it at
    // compile time. The expected line thus follows the version header.
    const QString version = QStringLiteral("subclock " SUBCLOCK_VERSION);
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: subclock [options]";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: subclock [options]";
    QTest::newRow("help wins over a mode")
        << QStringList{"--headless", "--help"} << 0 << "Usage: subclock [options]";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version;
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version;
    // Qt's own options are named by Qt, without a display: from an application object off screen.
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << "Usage: subclock [options]";
    // Qt's window option, taken by the window's application, and the rest read again.
    QTest::newRow("Qt's -platform, then --version")
        << QStringList{"-platform", "offscreen", "--version"} << 0 << version;
    // The same two words pass in the row above, where a window's application takes them. With
    // --headless they stay unknown, and the message names the option without its dash.
    QTest::newRow("Qt's options are not for headless")
        << QStringList{"--headless", "-platform", "offscreen"} << 2 << "subclock: Unknown option 'platform'.";
    QTest::newRow("two dashes are never Qt's")
        << QStringList{"--platfrom", "offscreen"} << 2 << "subclock: Unknown option 'platfrom'.";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "subclock: Unknown option 'bogus'.";
    // A good option later on the line does not rescue a bad one: the answer is the error and code
    // 2, not the version.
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
    // A week has 7 x 24 x 60 = 10080 minutes, so 10081 is the first value too large.
    QTest::newRow("minutes beyond a week")
        << QStringList{"--headless", "--calibrate-every", "10081"} << 2
        << "subclock: --calibrate-every takes a whole number of minutes from 1 to 10080, not '10081'.";
    QTest::newRow("minutes missing") << QStringList{"--headless", "--calibrate-every"} << 2
                                     << "subclock: Missing value after '--calibrate-every'.";
    // The 5 is within its range, so the missing --headless is all there is to complain about.
    QTest::newRow("minutes without headless")
        << QStringList{"--calibrate-every", "5"} << 2 << "subclock: --calibrate-every needs --headless.";
    QTest::newRow("max-step without calibration") << QStringList{"--headless", "--max-step", "60"} << 2
                                                  << "subclock: --max-step needs --calibrate-every.";
    QTest::newRow("max-step zero")
        << QStringList{"--headless", "--calibrate-every", "5", "--max-step=0"} << 2
        << "subclock: --max-step takes a whole number of seconds from 1 to 86400, not '0'.";
    // A day has 24 x 60 x 60 = 86400 seconds, so 86401 is the first value too large.
    // --calibrate-every is given here because --max-step is refused without it, with another
    // message.
    QTest::newRow("max-step beyond a day")
        << QStringList{"--headless", "--calibrate-every", "5", "--max-step", "86401"} << 2
        << "subclock: --max-step takes a whole number of seconds from 1 to 86400, not '86401'.";
    QTest::newRow("max-step with a fraction")
        << QStringList{"--headless", "--calibrate-every", "5", "--max-step", "1.5"} << 2
        << "subclock: --max-step takes a whole number of seconds from 1 to 86400, not '1.5'.";
    QTest::newRow("a value for a switch")
        << QStringList{"--headless=yes"} << 2 << "subclock: Unexpected value after '--headless'.";
    QTest::newRow("primary without standby")
        << QStringList{"--headless", "--primary", "10.0.0.1"} << 2 << "subclock: --primary needs --standby.";
    QTest::newRow("takeover-after without standby")
        << QStringList{"--takeover-after", "3"} << 2 << "subclock: --takeover-after needs --standby.";
    // A host name is refused even if it could be looked up: the primary is named by its IPv4
    // address in digits.
    QTest::newRow("primary no address")
        << QStringList{"--standby", "--primary", "primary.studio"} << 2
        << "subclock: --primary takes an IPv4 address such as 192.168.0.10, not 'primary.studio'.";
    QTest::newRow("takeover-after too short")
        << QStringList{"--headless", "--standby", "--primary", "10.0.0.1", "--takeover-after=1.4"} << 2
        << "subclock: --takeover-after takes seconds from 1.5 to 30, not '1.4'.";
    // The decimal mark is a point, as in the 4.5 of shapes_data; a comma makes the value no
    // number.
    QTest::newRow("takeover-after no number")
        << QStringList{"--standby", "--primary", "10.0.0.1", "--takeover-after", "2,5"} << 2
        << "subclock: --takeover-after takes seconds from 1.5 to 30, not '2,5'.";
    QTest::newRow("tcp-per-address zero")
        << QStringList{"--tcp-per-address", "0"} << 2
        << "subclock: --tcp-per-address takes a whole number from 1 to 256, not '0'.";
    // The option may be repeated and every value counts: the first network is good, and the
    // message quotes the second. An IPv4 address has 32 bits, so a prefix of 33 cannot be.
    QTest::newRow("tcp-allow no network")
        << QStringList{"--headless", "--tcp-allow", "192.168.0.0/24", "--tcp-allow=192.168.0.0/33"} << 2
        << "subclock: --tcp-allow: '192.168.0.0/33' is no network such as 192.168.0.0/24.";
    QTest::newRow("standby opening its channel")
        << QStringList{"--standby", "--primary", "10.0.0.1", "--open-channel"} << 2
        << "subclock: --standby opens the channel itself when the primary falls silent: not with "
           "--open-channel.";
    QTest::newRow("standby without a primary")
        << QStringList{"--headless", "--standby"} << 2
        << "subclock: --standby needs --primary ADDRESS: the PC whose frames keep it quiet.";
    // The second address has a blank in front. It is still found to be the same PC, so blanks are
    // dropped before the addresses are compared, and the message shows the address without them.
    QTest::newRow("the same PC twice in the chain")
        << QStringList{"--standby", "--primary", "10.0.0.1", "--primary", " 10.0.0.1"} << 2
        << "subclock: --primary 10.0.0.1 is given twice.";
}

// The two outcomes use opposite streams: with code 0 the answer is on stdout and stderr must be
// empty, otherwise stdout must be empty and the message is on stderr. Scripts can therefore read
// stdout without sorting out errors.
void TestCommandLine::realProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);

    // A session's run-time folder, which Qt's application object looks for (or warns).
    QTemporaryDir runtime;
    // The folder is deleted when the local object goes out of scope, so the object has to outlive
    // the run.
    const Run r = runProgram(arguments, {{"XDG_RUNTIME_DIR", runtime.path()}});
    // Checked before the streams, with stderr in the message, so a wrong exit code is reported
    // together with the program's own reason.
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString("exit %1, stderr: %2").arg(r.exitCode).arg(r.err)));
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        // section with 0, 0 cuts out the text before the first line break. For the help that is
        // the usage line alone; the options after it are checked separately below.
        QCOMPARE(r.out.section('\n', 0, 0), firstLine);
        if (firstLine.startsWith("Usage:"))
            for (const QString& option : kEveryOption)
                QVERIFY2(r.out.contains(option), qPrintable(option));
        // Only --help-all has to list Qt's own options beside the program's. The first text leaves
        // its angle bracket open, so whatever follows the name inside the brackets does not
        // matter.
        if (arguments.contains("--help-all"))
            for (const char* qtOption :
                 {"--platform <platformName", "--platformpluginpath <path>", "--reverse"})
                QVERIFY2(r.out.contains(QLatin1String(qtOption)), qtOption);
    } else {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        // Compared alone first, so a wrong message shows up as that one line; the comparison after
        // it covers the whole of stderr.
        QCOMPARE(r.err.section('\n', 0, 0), firstLine);
        // One line, then where the help is, and nothing else.
        QCOMPARE(r.err, firstLine + QStringLiteral("\nTry 'subclock --help' for more information.\n"));
    }
}

// What the parser does not know is left for the window's application (Qt's own options) only
// where it can be: words after one dash and the value after such a word, with a window.
void TestCommandLine::windowOptionsLeft_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("left");
    // The unknown word and its value are left over while --dump-state is understood. That shape
    // does not rule out Qt's options; of the shapes tried here only --headless does.
    QTest::newRow("-platform and its value") << QStringList{"-platform", "offscreen", "--dump-state"} << true;
    QTest::newRow("a flag") << QStringList{"-reverse"} << true;
    QTest::newRow("two of them") << QStringList{"-style", "fusion", "-platform", "xcb", "--open-channel"}
                                 << true;
    QTest::newRow("as name=value") << QStringList{"-style=fusion"} << true;
    QTest::newRow("headless") << QStringList{"--headless", "-platform", "offscreen"} << false;
    QTest::newRow("two dashes") << QStringList{"--bogus"} << false;
    // One unknown word with two dashes spoils the whole line, even beside a word that Qt would
    // take.
    QTest::newRow("two dashes beside one") << QStringList{"-platform", "offscreen", "--bogus"} << false;
    QTest::newRow("an argument alone") << QStringList{"stray"} << false;
    // A bare word is excused only as the value after an unknown word with one dash. Here it
    // follows --open-channel, which is known and takes no value, so it is an error.
    QTest::newRow("an argument after a known option") << QStringList{"--open-channel", "stray"} << false;
    // The option is known and merely lacks its value, so there is nothing that Qt's application
    // could take.
    QTest::newRow("a missing value") << QStringList{"--calibrate-every"} << false;
    // After a bare -- everything counts as an argument, so -platform is no option here despite its
    // dash.
    QTest::newRow("after --") << QStringList{"--", "-platform"} << false;
}

// The action is Fail in every row, even where the options are left for Qt: the flag does not
// soften the verdict. It tells the caller that the window's application may take its own options
// first and the rest be read again. The error text is complete in both cases, ready to print if
// that does not help.
void TestCommandLine::windowOptionsLeft()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, left);
    const CommandLineResult r = ParseCommandLine(QStringList{"subclock"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Action::Fail);
    QCOMPARE(r.windowOptionsLeft, left);
    QVERIFY2(r.text.endsWith("\nTry 'subclock --help' for more information.\n"), qPrintable(r.text));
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
    // The log flag is the outcome of the whole line, not a record that --log was typed: headless
    // turns it on by itself.
    QTest::newRow("headless logs anyway") << QStringList{"--headless"} << true << QString();
    QTest::newRow("headless to a file") << QStringList{"--headless", "--log", "x.log"} << true << "x.log";
    QTest::newRow("a standby with the window logs anyway")
        << QStringList{"--standby", "--primary", "10.0.0.1"} << true << QString();
    // Dumping the state outweighs the standby, which would turn the log on in the row above.
    QTest::newRow("a standby's dump of its state does not")
        << QStringList{"--dump-state", "--standby", "--primary", "10.0.0.1"} << false << QString();
}

void TestCommandLine::logOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, log);
    QFETCH(QString, file);
    const CommandLineResult r = ParseCommandLine(QStringList{"subclock"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Action::Run);
    QCOMPARE(r.line.log, log);
    // An empty name means that no file was given. QString counts null and empty as equal, so it
    // does not matter which of them the parser leaves.
    QCOMPARE(r.line.logFile, file);
}

void TestCommandLine::shapes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("openChannel");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("standby");
    QTest::addColumn<QStringList>("chain");
    // Qt Test checks the type of each value against its column. A plain 2500 would be an int and
    // be rejected, hence the qint64 around the number in every row.
    QTest::addColumn<qint64>("takeoverAfterMs");

    // The shapes travel through the table as plain int, and shapes() casts the parsed one the same
    // way before comparing.
    const int window = int(CommandLine::Shape::Window);
    const int headless = int(CommandLine::Shape::Headless);
    // The takeover time is 2500 ms wherever --takeover-after is absent, even on a line without
    // --standby.
    QTest::newRow("nothing: the window")
        << QStringList{} << window << false << 0 << false << QStringList() << qint64(2500);
    QTest::newRow("window opening its channel")
        << QStringList{"--open-channel"} << window << true << 0 << false << QStringList() << qint64(2500);
    // Headless opens the channel without being told to. With --standby, further down, the same
    // shape leaves it closed, because a standby waits for the primary to fall silent.
    QTest::newRow("headless opens its channel")
        << QStringList{"--headless"} << headless << true << 0 << false << QStringList() << qint64(2500);
    QTest::newRow("headless calibrating") << QStringList{"--headless", "--calibrate-every", "15"} << headless
                                          << true << 15 << false << QStringList() << qint64(2500);
    QTest::newRow("dump state") << QStringList{"--dump-state"} << int(CommandLine::Shape::DumpState) << false
                                << 0 << false << QStringList() << qint64(2500);
    QTest::newRow("headless standby")
        << QStringList{"--headless", "--standby", "--primary", "10.0.0.1"} << headless << false << 0 << true
        << QStringList{"10.0.0.1"} << qint64(2500);
    // Seconds with a fraction become whole milliseconds: 4.5 is kept as 4500.
    QTest::newRow("standby window, primary and time")
        << QStringList{"--standby", "--primary", "192.168.0.10", "--takeover-after", "4.5"} << window << false
        << 0 << true << QStringList{"192.168.0.10"} << qint64(4500);
    // The chain keeps the order in which the addresses were typed, and both spellings of the
    // option add to it. The order carries meaning, so it must not be sorted.
    QTest::newRow("the second standby: the primary, then the first standby")
        << QStringList{"--headless", "--standby", "--primary", "192.168.0.10", "--primary=192.168.0.11"}
        << headless << false << 0 << true << QStringList{"192.168.0.10", "192.168.0.11"} << qint64(2500);
    QTest::newRow("standby dump state")
        << QStringList{"--dump-state", "--standby", "--primary", "192.168.0.10"}
        << int(CommandLine::Shape::DumpState) << false << 0 << true << QStringList{"192.168.0.10"}
        << qint64(2500);
}

void TestCommandLine::shapes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, shape);
    QFETCH(bool, openChannel);
    QFETCH(int, minutes);
    const CommandLineResult r = ParseCommandLine(QStringList{"subclock"} + arguments);
    // Checked before the fields, so a row that the parser refuses is reported as refused and not
    // as a wrong shape.
    QCOMPARE(r.action, CommandLineResult::Action::Run);
    QCOMPARE(int(r.line.shape), shape);
    QCOMPARE(r.line.openChannel, openChannel);
    QCOMPARE(r.line.calibrateEveryMinutes, minutes);
    QFETCH(bool, standby);
    QFETCH(QStringList, chain);
    QFETCH(qint64, takeoverAfterMs);
    QCOMPARE(r.line.standby.enabled, standby);
    QCOMPARE(r.line.standby.chain, chain);
    QCOMPARE(r.line.standby.takeoverAfterMs, takeoverAfterMs);
}

// The TCP server's bounds for the run: kept as given, for the channels to check at each opening.
void TestCommandLine::tcpServerOptions()
{
    // Without the options the limit is an empty optional, not some number, so "not given" remains
    // distinct from any value; the list of networks is empty.
    const CommandLineResult none = ParseCommandLine({"subclock", "--headless"});
    QCOMPARE(none.line.tcpServer.perAddress, std::nullopt);
    QVERIFY(none.line.tcpServer.allowed.isEmpty());
    // One --tcp-per-address, then --tcp-allow in both spellings, once with an IPv4 and once with
    // an IPv6 network. No --headless is needed: the window's run accepts them too.
    const CommandLineResult r = ParseCommandLine(
        {"subclock", "--tcp-per-address", "8", "--tcp-allow", "192.168.0.0/24", "--tcp-allow=fd00:1::/64"});
    QCOMPARE(r.action, CommandLineResult::Action::Run);
    QCOMPARE(r.line.tcpServer.perAddress, 8);
    // The networks add up in the order given and stay as text. The extra parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(r.line.tcpServer.allowed, (QStringList{"192.168.0.0/24", "fd00:1::/64"}));
}

void TestCommandLine::maxStep_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("seconds"); // 0: not given (the setting's or the default)
    // 0 is free to mean "not given", since realProgram_data shows --max-step=0 being refused.
    QTest::newRow("not given") << QStringList{"--headless", "--calibrate-every", "60"} << 0;
    QTest::newRow("a second") << QStringList{"--headless", "--calibrate-every", "60", "--max-step", "1"} << 1;
    // The largest value allowed, with blanks that have to be dropped. --max-step stands before the
    // two options it depends on, so that dependence must be judged only after the whole line is
    // read.
    QTest::newRow("a day, blanks around")
        << QStringList{"--max-step= 86400 ", "--calibrate-every", "60", "--headless"} << 86400;
}

void TestCommandLine::maxStep()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, seconds);
    const CommandLineResult r = ParseCommandLine(QStringList{"subclock"} + arguments);
    QCOMPARE(r.action, CommandLineResult::Action::Run);
    QCOMPARE(r.line.maxStepSeconds, seconds);
}

// A standby with nothing it can take over with: one line on stderr, exit code 1, no window, no
// usage (the command line was right).
void TestCommandLine::standbyRefusedAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Whole lines, each with its line break, which standbyRefusedAtStart appends to the settings
    // file.
    QTest::addColumn<QByteArray>("settings"); // the [String] section
    QTest::addColumn<QString>("line");
    QTest::newRow("headless, nothing stored")
        << QStringList{"--headless", "--standby", "--primary", "10.0.0.1"} << QByteArray()
        << "--standby: no channel to take over with";
    QTest::newRow("headless, TCP_Server") << QStringList{"--headless", "--standby", "--primary", "10.0.0.1"}
                                          << QByteArray("lastchannel=network\nRJ45xylx=TCP_Server\n")
                                          << "--standby cannot take over the protocol TCP_Server";
    // A window without a display ends with code 2 (see withoutADisplay), so this row takes Qt's
    // offscreen platform in order to reach the refusal with code 1.
    QTest::newRow("window, TCP_Server")
        << QStringList{"-platform", "offscreen", "--standby", "--primary", "10.0.0.1"}
        << QByteArray("lastchannel=network\nRJ45xylx=TCP_Server\n")
        << "--standby cannot take over the protocol TCP_Server";
}

// Writes a settings file and a data file into a temporary folder, then starts the program with its
// configuration folder pointing there. The outcome depends on the row alone, not on what the user
// running the tests has stored.
void TestCommandLine::standbyRefusedAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(QString, line);
#ifdef Q_OS_WIN
    QSKIP("the settings are this user's registry key there");
#endif
    QTemporaryDir home;
    // Made beforehand, because opening a QFile for writing creates the file but not the folders
    // above it.
    QDir().mkpath(home.filePath("config/subclock"));
    QFile ini(home.filePath("config/subclock/QVR2024.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A data file with a slot, so the window's start-up shows no box.
    QFile data(home.filePath("data.ini"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // One slot whose times agree: 19:00:00 plus 00:30:00 gives 19:30:00.
    data.write("[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n");
    // QFile buffers what is written, so both files have to be closed before the program starts, or
    // it could find them empty.
    data.close();
    // The row's lines come last, with no other header between, so they belong to [String] too. The
    // line before them leads the program to the data file just written.
    ini.write("[String]\nqvrszwj=" + home.filePath("data.ini").toUtf8() + "\n" + settings);
    ini.close();
    const Run r = runProgram(arguments, {{"XDG_CONFIG_HOME", home.filePath("config")},
                                         {"XDG_STATE_HOME", home.filePath("state")}});
    QVERIFY2(r.exitCode == 1, qPrintable(QString("exit %1, stderr: %2").arg(r.exitCode).arg(r.err)));
    // Searched for rather than compared with the whole, since a standby logs even without --log
    // (see logOption_data) and other lines may stand around this one.
    QVERIFY2(r.err.contains(line), qPrintable(r.err));
    QVERIFY2(!r.err.contains("Usage:"), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

// The window without a display says so in its own words and ends with 2 (not Qt's abort); the
// state it would show needs none.
void TestCommandLine::withoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY; empty: none at all
    QTest::addColumn<int>("exitCode");
    QTest::newRow("window, no display") << QStringList{} << QString() << 2;
    QTest::newRow("window with --log, no display") << QStringList{"--log"} << QString() << 2;
    // Here DISPLAY is set but nothing listens behind it, so the attempt to connect fails, unlike
    // the rows above, where there is nothing to connect to. The result has to be the same.
    QTest::newRow("window, a display that does not answer") << QStringList{} << ":4711" << 2;
    QTest::newRow("dump state, no display") << QStringList{"--dump-state"} << QString() << 0;
}

void TestCommandLine::withoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
#ifndef Q_OS_LINUX
    QSKIP("a Windows PC always has its display");
#endif
    // An X server for display N keeps its local socket at /tmp/.X11-unix/XN. If X4711 exists, the
    // display might answer and the program would open its window and stay, so the row is skipped.
    if (!display.isEmpty() && QFile::exists("/tmp/.X11-unix/X4711"))
        QSKIP("an X server answers at :4711 here");
    QTemporaryDir home;
    // Fresh folders that hold nothing: the program starts as if nothing had ever been stored.
    QList<QPair<QString, QString>> env{{"XDG_CONFIG_HOME", home.filePath("config")},
                                       {"XDG_STATE_HOME", home.filePath("state")},
                                       {"XDG_DATA_HOME", home.filePath("data")}};
    // With an empty column the variable is left out altogether, which is not the same as setting
    // it to an empty text.
    if (!display.isEmpty())
        env.append({"DISPLAY", display});
    const Run r = runProgram(arguments, env);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString("exit %1, stderr: %2").arg(r.exitCode).arg(r.err)));
    if (exitCode == 0) {
        // The line breaks on both sides demand a whole line of exactly this text, with at least
        // one line before it.
        QVERIFY2(r.out.contains("\ncaption: Tarvolen----V3.0\n"), qPrintable(r.out));
        return;
    }
    QVERIFY(r.out.isEmpty());
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    // The message must come once, not repeated by several layers. This check also makes sure the
    // list is not empty, which last() below relies on.
    QVERIFY2(lines.filter("no display").size() == 1, qPrintable(r.err));
    // Only the last line is fixed, so Qt may print lines of its own before it. Empty parts were
    // dropped in the split, so the final line break does not count as a line.
    QCOMPARE(lines.last(),
             QStringLiteral("subclock.app: no display: start with --headless for a PC without one"));
}

// Runs the tests under a core application without a GUI, so they need no display themselves; a
// window could only come from the program they start.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
