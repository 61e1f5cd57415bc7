/*
 * Turns the program's argument list into one result: a filled line for a run, a text to print, or
 * a usage error. ParseCommandLine builds a fresh Parser, lets Qt split the arguments, then handles
 * refusals, then help and version requests, and last runs five read steps that share one
 * CommandLine. The steps depend on their order, because later ones read or override what earlier
 * ones stored. Refusals travel back as values, so the caller decides what to show; only
 * ShowCommandLineHelpAll prints and ends the process itself.
 */
#include "app/commandline.h"

#include "platform/result.h"
#include "platform/usageerror.h"
#include "standby/takeoverafter.h"
#include "timesync/calibration.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include "subclock_version.h"

#include <cstdlib>
#include <optional>

namespace {

// 10080 minutes. Both limits here feed the help text and the range check, so the two cannot drift
// apart.
constexpr int kMaxCalibrationMinutes = 7 * 24 * 60; // a week
constexpr int kMaxStepSeconds = Calibration::kMaxStepLimitSeconds;

// The names are kept without dashes: the parser registers and looks them up in this form, and
// messages put "--" in front themselves.
const QString kLog = QStringLiteral("log");
const QString kHeadless = QStringLiteral("headless");
const QString kDumpState = QStringLiteral("dump-state");
const QString kOpenChannel = QStringLiteral("open-channel");
const QString kCalibrateEvery = QStringLiteral("calibrate-every");
const QString kMaxStep = QStringLiteral("max-step");
const QString kStandby = QStringLiteral("standby");
const QString kPrimary = QStringLiteral("primary");
const QString kTakeoverAfter = QStringLiteral("takeover-after");
const QString kTcpPerAddress = QStringLiteral("tcp-per-address");
const QString kTcpAllow = QStringLiteral("tcp-allow");

// Not added in Parser's constructor: addHelpOption registers this name along with --help, and it
// is repeated here only so that it can be looked up.
const QString kHelpAll = QStringLiteral("help-all");

// The one definition of the options, built anew for each parse or help text, so nothing from an
// earlier parse is left in it.
struct Parser {
    // Must stay the first member: the initialisers of help and version below call into it, and
    // members are initialised in the order of their declaration.
    QCommandLineParser parser;
    // Qt's own: -h, --help, -?, --help-all; -v, --version.
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();

    Parser()
    {
        // -platform is one word, as Qt's own window options are written: left for the window.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "Controller of the studio's wall clocks: the countdown to the broadcast slots, sent\n"
            "to the clocks once a second. Without options it opens its window."));
        parser.addOption({kHeadless, QStringLiteral("Run without any window (no display needed): the "
                                                    "countdown and frames as the window sends them, "
                                                    "the last channel opened at start, every box "
                                                    "written to the log, every question answered No. "
                                                    "Ends on SIGTERM/SIGINT (Ctrl+C).")});
        parser.addOption({kOpenChannel, QStringLiteral("Open the channel last opened by the operator at "
                                                       "start, trying again every 5 s until it opens.")});
        parser.addOption({kCalibrateEvery,
                          QStringLiteral("With --headless: calibrate the PC clock from the SNTP server "
                                         "every <minutes> minutes (1 to %1).")
                              .arg(kMaxCalibrationMinutes),
                          QStringLiteral("minutes")});
        parser.addOption({kMaxStep,
                          QStringLiteral("With --calibrate-every: set the clock only by less than <seconds> "
                                         "(1 to %1; default 10, or the setting maxstep), as nobody is "
                                         "there to ask; a larger offset is refused and logged.")
                              .arg(kMaxStepSeconds),
                          QStringLiteral("seconds")});
        // The path goes in with a single arg() call, so the percent signs of the Windows path are
        // not searched again for place markers.
        parser.addOption({kLog,
                          QStringLiteral("Write the log (always on with --headless) to <file>, by "
                                         "default %1. <file> may be left out.")
                              .arg(QStringLiteral(
#ifdef Q_OS_WIN
                                  "%LOCALAPPDATA%\\subclock\\subclock.log"
#else
                                  "$XDG_STATE_HOME/subclock/subclock.log"
#endif
                                  )),
                          QStringLiteral("file")});
        parser.addOption(
            {kStandby,
             QStringLiteral("Run as the standby PC (with the window or --headless): listen at the clock "
                            "port to the primary's frames (the primary lists this PC among its clock "
                            "addresses), send nothing while they come, open the channel last opened here "
                            "when they stop and close it when they return. Not with TCP_Server: the "
                            "clocks connect to the primary's address, which a standby does not hold.")});
        // Order carries meaning here: readStandby keeps the addresses as given, the primary first
        // and the earlier standbys after it.
        parser.addOption({kPrimary,
                          QStringLiteral("With --standby, needed: the primary's IPv4 address, whose frames "
                                         "alone keep the standby quiet. Given again, the standbys before "
                                         "this one, in their order: it takes over only when all are silent, "
                                         "after their turns."),
                          QStringLiteral("address")});
        parser.addOption({kTakeoverAfter,
                          QStringLiteral("With --standby: take over after this many seconds without a "
                                         "frame of the primary, %1 to %2 (default %3).")
                              .arg(TakeoverAfter::SecondsText(TakeoverAfter::kMinMs),
                                   TakeoverAfter::SecondsText(TakeoverAfter::kMaxMs),
                                   TakeoverAfter::SecondsText(TakeoverAfter::kDefaultMs)),
                          QStringLiteral("seconds")});
        parser.addOption({kTcpPerAddress,
                          QStringLiteral("TCP_Server: keep up to <n> connections per clock address (clocks "
                                         "behind one NAT address share it; an IPv6 /64 is one address), "
                                         "1 to %1, default %2; a newer one closes the oldest. Overrides "
                                         "the setting tcpperaddress.")
                              .arg(TcpAdmission::kMaxPerAddress)
                              .arg(TcpAdmission::kDefaultPerAddress),
                          QStringLiteral("n")});
        parser.addOption({kTcpAllow,
                          QStringLiteral("TCP_Server: let in only peers of this network of the clocks, "
                                         "e.g. 192.168.0.0/24 (repeatable); every other peer is closed at "
                                         "once. Overrides the setting tcpallow."),
                          QStringLiteral("cidr")});
        parser.addOption({kDumpState, QStringLiteral("Start as usual, print what the main window holds "
                                                     "once start-up is over (boxes printed, questions "
                                                     "answered No) and end.")});
    }
};

// "--log" takes a file or nothing: alone, or before another option, it is given an empty value
// (the default file), so the parser never takes the next option for the file.
QStringList withLogValue(const QStringList& arguments)
{
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Index 0 is the program's name and is passed on as it is. One dash counts too, since the
        // parser reads -log as --log. "--log=file" matches neither text and already carries its
        // value.
        const bool isLog = i > 0 && (a == QLatin1String("--log") || a == QLatin1String("-log"));
        // "--log --headless" becomes "--log= --headless", while "--log a.txt" stays as it is. A
        // file whose name begins with a dash therefore has to be written as --log=-name.
        const bool valueFollows = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'));
        out << (isLog && !valueFollows ? a + QLatin1Char('=') : a);
    }
    return out;
}

// Builds the usage error for the refused parse and for the read steps alike. The program is named
// without folder and last suffix, so "/opt/subclock.exe" gives "subclock". windowOptionsLeft keeps
// its default here; parseRefused sets it afterwards.
CommandLineResult fail(const QString& program, const QString& line)
{
    CommandLineResult r;
    r.action = CommandLineResult::Action::Fail;
    r.text = Usage::errorText(QFileInfo(program).completeBaseName(), line);
    return r;
}

// Whether what the parser did not know may be Qt's own window options: words after one dash
// (-platform offscreen, -style fusion, -reverse) and the value right after such a word, which
// the window's application takes off the command line when it is made. An unknown word after
// two dashes, or an argument standing alone, is never one of them, and without a window no one
// takes them.
bool mayBeWindowOptions(const QCommandLineParser& parser, const QStringList& arguments)
{
    // Walks the raw arguments beside the parser's positional list, because the parser alone does
    // not tell which word a value followed. For "-platform offscreen", the unknown word sets the
    // flag and "offscreen", the first positional, is accepted by it, so the answer is true. With
    // "extra" added at the end the flag is already cleared, and the answer is false.
    const QStringList unknown = parser.unknownOptionNames();
    if (parser.isSet(kHeadless) || unknown.isEmpty())
        return false;
    const QStringList positional = parser.positionalArguments();
    qsizetype nextPositional = 0;
    bool afterUnknownWord = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // All that follows a bare "--" is positional by definition, so it cannot be an option for
        // the window.
        if (a == QLatin1String("--"))
            return false;
        if (a.startsWith(QLatin1String("--"))) {
            // The parser lists unknown names without their value, so "--foo=1" has to be cut to
            // "foo" before it is looked up.
            if (unknown.contains(a.mid(2).section(QLatin1Char('='), 0, 0)))
                return false;
            afterUnknownWord = false;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // A known word such as -headless clears the flag, so an argument standing after it is
            // not excused.
            afterUnknownWord = unknown.contains(a.mid(1).section(QLatin1Char('='), 0, 0));
        } else {
            // The value of a known option, such as the address after --primary, is not in the
            // positional list and is passed over. Positionals are matched in order, each one used
            // once.
            if (nextPositional < positional.size() && positional[nextPositional] == a) {
                if (!afterUnknownWord)
                    return false;
                ++nextPositional;
            }
            // The flag lasts for one argument only: a second value after the same unknown word
            // counts as standing alone.
            afterUnknownWord = false;
        }
    }
    return true;
}

// A whole number from 1 to max.
std::optional<int> wholeNumberOf(const QString& text, int max)
{
    // toInt also reports failure for empty text, fractions and numbers beyond int, so these give
    // nothing, just as 0 or max + 1 does.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > max)
        return std::nullopt;
    return n;
}

// The parser's refusal, or an argument standing alone; nothing when the parse went through.
std::optional<CommandLineResult> parseRefused(QCommandLineParser& parser, const QString& program,
                                              const QStringList& arguments)
{
    // parse() reports errors where process() would print them and end the program. The parser sees
    // the list with --log completed, but the window-option check below gets the arguments as
    // typed.
    const bool parsed = parser.parse(withLogValue(arguments));
    if (parsed && parser.positionalArguments().isEmpty())
        return std::nullopt;
    CommandLineResult r =
        fail(program,
             !parsed ? parser.errorText()
                     : QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    // The refusal is returned even when this is true; the flag only tells the caller that the
    // window's application may still take what was unknown.
    r.windowOptionsLeft = mayBeWindowOptions(parser, arguments);
    return r;
}

// --help, --help-all, --version: printed instead of a run.
std::optional<CommandLineResult> printRequest(const Parser& p, const QString& program)
{
    // The first match wins, so --help together with --version prints the help. This runs after
    // parseRefused, so a help request beside an unknown option is still refused.
    CommandLineResult r;
    if (p.parser.isSet(p.help)) {
        r.action = CommandLineResult::Action::Print;
        r.text = CommandLineHelp(program);
        return r;
    }
    if (p.parser.isSet(kHelpAll)) {
        // No text goes along: the full help comes from Qt itself, through ShowCommandLineHelpAll.
        r.action = CommandLineResult::Action::PrintAll;
        return r;
    }
    if (p.parser.isSet(p.version)) {
        r.action = CommandLineResult::Action::Print;
        r.text = QFileInfo(program).completeBaseName() + QStringLiteral(" " SUBCLOCK_VERSION "\n");
        return r;
    }
    return std::nullopt;
}

// --headless or --dump-state, and --open-channel.
Result<> readShape(const QCommandLineParser& parser, CommandLine& line)
{
    // Has to run before the other steps, since readCalibration and readLog read the shape, and
    // readStandby changes the openChannel set here.
    const bool headless = parser.isSet(kHeadless);
    const bool dumpState = parser.isSet(kDumpState);
    if (headless && dumpState)
        return Failure(QStringLiteral("--headless and --dump-state cannot be used together."));
    line.shape = headless    ? CommandLine::Shape::Headless
                 : dumpState ? CommandLine::Shape::DumpState
                             : CommandLine::Shape::Window;
    if (dumpState && parser.isSet(kOpenChannel))
        return Failure(QStringLiteral("--open-channel cannot be used with --dump-state."));
    line.openChannel = headless || parser.isSet(kOpenChannel);
    return Done();
}

// OPTION's value as a whole number of UNIT from 1 to max; the refusal names the option, the unit,
// the range and the value given.
Result<int> wholeNumberOption(const QCommandLineParser& parser, const QString& option, const QString& unit,
                              int max)
{
    // An option given more than once counts with its last value. The typed value is put into the
    // message last, so a "%1" inside it is not replaced by a later arg(). For instance, 0 for
    // --calibrate-every is refused with the range 1 to 10080.
    const QString value = parser.value(option);
    if (const auto n = wholeNumberOf(value, max))
        return *n;
    return Failure(QStringLiteral("--%1 takes a whole number of %2 from 1 to %3, not '%4'.")
                       .arg(option, unit)
                       .arg(max)
                       .arg(value));
}

// --calibrate-every and --max-step, after the shape.
Result<> readCalibration(const QCommandLineParser& parser, CommandLine& line)
{
    if (parser.isSet(kCalibrateEvery)) {
        if (line.shape != CommandLine::Shape::Headless)
            return Failure(QStringLiteral("--calibrate-every needs --headless."));
        const auto minutes =
            wholeNumberOption(parser, kCalibrateEvery, QStringLiteral("minutes"), kMaxCalibrationMinutes);
        if (!minutes)
            return Failure(minutes.error());
        line.calibrateEveryMinutes = *minutes;
    }
    // Since --calibrate-every was checked above to need --headless, asking for it here ties
    // --max-step to --headless as well.
    if (parser.isSet(kMaxStep)) {
        if (!parser.isSet(kCalibrateEvery))
            return Failure(QStringLiteral("--max-step needs --calibrate-every."));
        const auto seconds = wholeNumberOption(parser, kMaxStep, QStringLiteral("seconds"), kMaxStepSeconds);
        if (!seconds)
            return Failure(seconds.error());
        line.maxStepSeconds = *seconds;
    }
    return Done();
}

// --standby, --primary and --takeover-after, after the shape: the standby opens the channel
// itself.
Result<> readStandby(const QCommandLineParser& parser, CommandLine& line)
{
    StandbyOptions& standby = line.standby;
    standby.enabled = parser.isSet(kStandby);
    // Past this loop, a given --primary implies that the standby is enabled, so the address loop
    // below needs no check of its own.
    for (const QString& needs : {kPrimary, kTakeoverAfter})
        if (parser.isSet(needs) && !standby.enabled)
            return Failure(QStringLiteral("--%1 needs --standby.").arg(needs));
    if (standby.enabled && !parser.isSet(kPrimary))
        return Failure(QStringLiteral("--standby needs --primary ADDRESS: the PC whose frames keep it "
                                      "quiet."));
    if (standby.enabled && parser.isSet(kOpenChannel))
        return Failure(QStringLiteral("--standby opens the channel itself when the primary falls "
                                      "silent: not with --open-channel."));
    for (const QString& value : parser.values(kPrimary)) {
        const auto primary = ParsePrimaryAddress(value);
        if (!primary)
            return Failure(
                QStringLiteral("--primary takes an IPv4 address such as 192.168.0.10, not '%1'.").arg(value));
        // Compares the parsed addresses, not the typed texts. Each PC may stand in the chain once,
        // as its place there sets its turn.
        if (standby.chain.contains(*primary))
            return Failure(QStringLiteral("--primary %1 is given twice.").arg(*primary));
        standby.chain << *primary;
    }
    if (parser.isSet(kTakeoverAfter)) {
        const QString value = parser.value(kTakeoverAfter);
        const auto ms = ParseTakeoverAfter(value);
        if (!ms)
            return Failure(QStringLiteral("--takeover-after takes seconds from %1 to %2, not '%3'.")
                               .arg(TakeoverAfter::SecondsText(TakeoverAfter::kMinMs),
                                    TakeoverAfter::SecondsText(TakeoverAfter::kMaxMs), value));
        standby.takeoverAfterMs = *ms;
    }
    // Takes back the true that readShape stored for --headless. With the window it is already
    // false, because --open-channel was refused above.
    if (standby.enabled)
        line.openChannel = false; // the standby's watch opens it
    return Done();
}

// --tcp-per-address and --tcp-allow.
Result<> readTcpServer(const QCommandLineParser& parser, CommandLine& line)
{
    if (parser.isSet(kTcpPerAddress)) {
        const QString value = parser.value(kTcpPerAddress);
        line.tcpServer.perAddress = ParsePerAddress(value);
        if (!line.tcpServer.perAddress)
            return Failure(QStringLiteral("--tcp-per-address takes a whole number from 1 to %1, not '%2'.")
                               .arg(TcpAdmission::kMaxPerAddress)
                               .arg(value));
    }
    // The texts themselves are stored; the parse below only checks them and its networks are
    // dropped. It also runs without the option, so ParseAllowedNetworks must accept an empty list,
    // or every plain start would be refused.
    line.tcpServer.allowed = parser.values(kTcpAllow);
    if (const auto networks = ParseAllowedNetworks(line.tcpServer.allowed); !networks)
        return Failure(QStringLiteral("--tcp-allow: %1.").arg(networks.error()));
    return Done();
}

// --log, after the shape and the standby: headless, and a standby's takeovers, are on record
// with the window too.
Result<> readLog(const QCommandLineParser& parser, CommandLine& line)
{
    const bool headless = line.shape == CommandLine::Shape::Headless;
    const bool dumpState = line.shape == CommandLine::Shape::DumpState;
    // A state dump with --standby writes no log unless --log is given, while --log turns it on in
    // each shape.
    line.log = headless || (line.standby.enabled && !dumpState) || parser.isSet(kLog);
    // Empty after a bare --log, through withLogValue, which stands for the default file.
    if (parser.isSet(kLog))
        line.logFile = parser.value(kLog);
    return Done();
}

} // namespace

// Needs no parsed arguments. Qt's first line is cut off up to its line break, and the break is
// kept to end the line put in its place.
QString CommandLineHelp(const QString& program)
{
    Parser p;
    QString text = p.parser.helpText();
    // The parser names the program only when an application object exists: named here.
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    const QString name =
        program.isEmpty() ? QStringLiteral("subclock") : QFileInfo(program).completeBaseName();
    return QStringLiteral("Usage: %1 [options]").arg(name) + text.mid(firstLineEnd);
}

// Expects the program's name as the first argument; an empty list falls back to "subclock" for the
// messages.
CommandLineResult ParseCommandLine(const QStringList& arguments)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("subclock") : arguments.first();
    Parser p;
    if (auto refused = parseRefused(p.parser, program, arguments))
        return *refused;
    if (auto printed = printRequest(p, program))
        return *printed;

    // Each step reads its options into the line, in this order, and the first that refuses is
    // the usage error.
    CommandLineResult r;
    using Step = Result<> (*)(const QCommandLineParser&, CommandLine&);
    // readShape must stay first and readLog last, as it reads both the shape and the standby. A
    // refusal builds a new result, so a half-filled line does not reach the caller. On success the
    // action keeps its default.
    for (const Step step : {readShape, readCalibration, readStandby, readTcpServer, readLog})
        if (const Result<> read = step(p.parser, r.line); !read)
            return fail(program, read.error());
    return r;
}

// Does not return. Exiting this way runs no destructors of the callers' local objects, so call it
// before anything that needs an orderly close is set up.
void ShowCommandLineHelpAll(const QString& program)
{
    Parser p;
    // With --help-all, Qt prints the help with its own options and ends the program with 0.
    p.parser.process(QStringList{program, QStringLiteral("--") + kHelpAll});
    std::exit(EXIT_SUCCESS);
}
