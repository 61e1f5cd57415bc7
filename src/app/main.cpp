#include "app/commandline.h"
#include "app/headless.h"
#include "app/singleinstance.h"
#include "app/windowprogram.h"
#include "platform/consoleoutput.h"
#include "platform/descriptors.h"
#include "platform/instancelock.h"
#include "platform/logcategories.h"
#include "platform/logfile.h"

#include <QApplication>
#include <QStringList>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#endif

namespace {

// The command line as typed, before any Qt application exists (which shape to make depends on it).
QStringList commandLineArguments(int argc, char* argv[])
{
    QStringList arguments;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
#endif
    return arguments;
}

// Qt's own window options are Qt's to know: the window's application takes them off the
// command line, and the rest is read again. Only then is anything left a usage error.
void readAfterQtsOptions(CommandLineResult& parsed, std::optional<QApplication>& windowApp, int& argc,
                         char* argv[])
{
    if (parsed.action == CommandLineResult::Action::Fail && parsed.windowOptionsLeft) {
        windowApp.emplace(argc, argv);
        parsed = ParseCommandLine(QCoreApplication::arguments());
    }
}

// The exit code of a command line that ends here (help, version, a usage error); none for a run.
std::optional<int> endedByCommandLine(const CommandLineResult& parsed, int argc, char* argv[])
{
    switch (parsed.action) {
    case CommandLineResult::Action::Print:
        ConsoleOutput::Write(parsed.text, false);
        return 0;
    case CommandLineResult::Action::PrintAll:
        return PrintHelpAll(argc, argv);
    case CommandLineResult::Action::Fail:
        ConsoleOutput::Write(parsed.text, true);
        return CommandLineResult::kUsageExit;
    case CommandLineResult::Action::Run:
        break;
    }
    return std::nullopt;
}

void openLog(CommandLine& line, std::optional<LogFile>& log, std::optional<LogHandlerScope>& logging)
{
    if (line.log) {
        if (line.logFile.isEmpty())
            line.logFile = LogFile::defaultPath();
        log.emplace(line.logFile);
        logging.emplace(&*log);
    }
}

// The window needs a display; the state it would show does not: that is made off-screen.
std::optional<int> refusedWithoutDisplay(const CommandLine& line, const QStringList& arguments)
{
    if (!DisplayNamed(arguments)) {
        if (line.shape == CommandLine::Shape::Window) {
            qCCritical(lcApp).noquote() << kNoDisplayLine;
            return CommandLineResult::kUsageExit;
        }
        if (line.shape == CommandLine::Shape::DumpState)
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return std::nullopt;
}

// The exit code of a start refused because another program holds the settings; none otherwise.
std::optional<int> refusedByInstanceLock(const CommandLine& line, InstanceLock& instance, int& argc,
                                         char* argv[])
{
    if (!NeedsInstanceLock(line))
        return std::nullopt;
    switch (instance.acquire()) {
    case InstanceLock::Outcome::Held:
        break;
    case InstanceLock::Outcome::Taken:
        // The log's line reaches stderr as well.
        qCCritical(lcApp).noquote() << AlreadyRunningLine(instance);
        if (line.shape == CommandLine::Shape::Headless)
            return CommandLineResult::kSettingsExit;
        return RunRefusedWindow(line, AlreadyRunningBox(instance.holderPid()), argc, argv);
    case InstanceLock::Outcome::NoLock:
        qCWarning(lcApp).noquote() << NoInstanceLockLine(instance);
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    const QStringList arguments = commandLineArguments(argc, argv);
    CommandLineResult parsed = ParseCommandLine(arguments);
    std::optional<QApplication> windowApp;
    readAfterQtsOptions(parsed, windowApp, argc, argv);
    if (const std::optional<int> ended = endedByCommandLine(parsed, argc, argv))
        return *ended;
    CommandLine& line = parsed.line;
    if (line.shape == CommandLine::Shape::Headless)
        ConsoleOutput::SendQtMessagesToStderr();

    // Room for more descriptors, and a few of them held back for the windows and boxes should
    // the rest run out.
    Descriptors::RaiseSoftLimit();
    DescriptorReserve::instance().fill();

    std::optional<LogFile> log;
    std::optional<LogHandlerScope> logging;
    openLog(line, log, logging);
    if (const std::optional<int> refused = refusedWithoutDisplay(line, arguments))
        return *refused;

    // Held until the program ends, and let go by the system however it ends.
    InstanceLock instance(InstanceLock::defaultPath());
    if (const std::optional<int> refused = refusedByInstanceLock(line, instance, argc, argv))
        return *refused;
    if (line.shape == CommandLine::Shape::Headless)
        return RunHeadless(line, argc, argv);
    return RunWindow(line, argc, argv);
}
