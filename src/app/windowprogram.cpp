#include "app/windowprogram.h"

#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "app/program.h"
#include "app/qtservices.h"
#include "app/startupreport.h"
#include "channels/channelcontroller.h"
#include "platform/consoleoutput.h"
#include "platform/intervaltimer.h"
#include "platform/logcategories.h"
#include "platform/loggingprompter.h"
#include "platform/stopsignals.h"
#include "schedule/schedulesession.h"
#include "standby/standbyrole.h"
#include "standby/standbywatch.h"
#include "widgets/fonts.h"
#include "widgets/qtprompter.h"

#include "subclock_version.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

const QString kNoDisplayLine = QStringLiteral("no display: start with --headless for a PC without one");

namespace {

// A display that is named and does not answer (a DISPLAY of a session gone): Qt ends the
// program with a fatal message of its own while the application is made. Then the line of a
// window without a display is said instead, and the end is exit code 2.
QtMessageHandler g_beforeDisplayGuard = nullptr;

void displayGuard(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        if (g_beforeDisplayGuard)
            g_beforeDisplayGuard(QtCriticalMsg, context, text);
        // Within a message handler Qt hands a further message to none: written as the line of
        // the other case reads.
        const QByteArray said = "subclock.app: " + kNoDisplayLine.toLocal8Bit() + '\n';
        std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
        std::fflush(stderr);
        std::_Exit(CommandLineResult::kUsageExit);
    }
    if (g_beforeDisplayGuard)
        g_beforeDisplayGuard(type, context, text);
}

// Around the making of the application only: release() once it is made.
class DisplayGuard {
public:
    DisplayGuard() { g_beforeDisplayGuard = qInstallMessageHandler(displayGuard); }
    ~DisplayGuard() { release(); }
    void release()
    {
        if (std::exchange(m_released, true))
            return;
        qInstallMessageHandler(g_beforeDisplayGuard);
    }
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    bool m_released = false;
};

// Every text of the program is Chinese, so Qt's own (the buttons of the boxes, the file
// dialog) are too, whatever the language of the desktop.
void LoadChineseQtTexts(QTranslator& qtTexts)
{
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
}

// main.cpp has made it already when the command line held Qt's own options.
void makeApplication(std::optional<QApplication>& ownApp, int& argc, char** argv)
{
    if (!QCoreApplication::instance()) {
        DisplayGuard guard;
        ownApp.emplace(argc, argv);
    }
}

void describeApplication()
{
    QApplication::setApplicationName(QStringLiteral("subclock"));
    // No application display name: Qt would append it to every window title, and the windows'
    // captions are exactly their own. The boxes carry their title themselves (QtPrompter).
    QApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));
    // The desktop entry's name (the application id on Wayland) and the icon every window shows
    // in title bars and task bars: the icon theme's where it is installed, else the program's own.
    QApplication::setDesktopFileName(QStringLiteral(SUBCLOCK_APP_ID));
    QIcon ownIcon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        ownIcon.addFile(QStringLiteral(":/icons/%1/subclock.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(SUBCLOCK_APP_ID), ownIcon));
}

// The prompters a run may put in front of the windows' own.
struct OtherPrompters {
    LoggingPrompter* loggedMain;
    LoggingPrompter* loggedModule;
    ReportingPrompter* reporter;
};

void choosePrompters(const CommandLine& line, const OtherPrompters& other, MainWindowServices& mainServices,
                     ModuleWindowServices& moduleServices)
{
    // With a log, every box is a line of it as well.
    if (line.log) {
        mainServices.prompter = other.loggedMain;
        moduleServices.prompter = other.loggedModule;
    }
    if (line.shape == CommandLine::Shape::DumpState)
        mainServices.prompter = other.reporter;
}

void wireWindows(QtServices& services, MainWindow& mainWindow, ModuleWindow& moduleWindow)
{
    mainWindow.setModuleWindow(&moduleWindow);
    services.setDialogParent(&mainWindow);
    services.setModuleWindowDialogParent(&moduleWindow);
}

void logStart(const CommandLine& line, QtServices& services, MainWindow& mainWindow)
{
    const bool dumpState = line.shape == CommandLine::Shape::DumpState;
    LogStart(QString(dumpState ? QStringLiteral("dump-state") : QStringLiteral("window")) +
                 (line.standby.enabled ? QStringLiteral(", standby") : QString()),
             services.m_settings, mainWindow.scheduleSession(), line.log ? line.logFile : QString());
}

// The CJK faces are only recommended by the package (a headless PC does without them): a
// window started without them says so, as its texts then fall back to other faces.
void warnOfMissingFaces()
{
    if (const QStringList missing = Fonts::missingFaces(); !missing.isEmpty())
        qCWarning(lcApp).noquote() << "window without the faces of its layout:"
                                   << missing.join(QStringLiteral(", "))
                                   << "- their texts fall back to other faces (without any CJK face the "
                                      "Chinese texts show as boxes); install the packages named";
}

// A dump only listens: never a takeover, but what the first frame of the chain tells (whose, how
// far its clock is from ours) is part of the state; takeover-after at most.
void awaitFirstFrame(const CommandLine& line, StandbyWatch& watch)
{
    watch.pollTimer()->stop();
    QDeadlineTimer deadline(line.standby.takeoverAfterMs);
    while (watch.framesCounted() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents(); // the label follows the watch's signal
}

// The standby started, the window following it; false (said) when it cannot start.
bool followStandby(const CommandLine& line, MainWindow& mainWindow)
{
    Program& program = mainWindow.program();
    if (const Result<> started = program.startStandby(line.standby); !started) {
        qCCritical(lcStandby).noquote() << started.error();
        ConsoleOutput::Write(QStringLiteral("subclock: %1\n").arg(started.error()), true);
        return false;
    }
    StandbyRole* const standby = program.standby();
    mainWindow.followStandby(standby->watch());
    if (line.shape == CommandLine::Shape::DumpState)
        awaitFirstFrame(line, standby->watch());
    return true;
}

// The window shown, until it is closed or the program is asked to stop; the exit code.
int runUntilStopped(const CommandLine& line, MainWindow& mainWindow)
{
    Program& program = mainWindow.program();
    // A session logging out, or `systemctl --user stop`: the channel closed as its close button
    // closes it (without the box: nobody may be there to close it), then the end, with 0.
    StopSignals stops;
    QString stoppedBy;
    QObject::connect(&stops, &StopSignals::stopRequested, &mainWindow, [&](const QString& what) {
        if (!stoppedBy.isEmpty())
            return;
        stoppedBy = what;
        qCInfo(lcApp).noquote() << "stop requested:" << what;
        if (StandbyRole* const standby = program.standby())
            standby->stop();
        mainWindow.channels().closeChannelQuietly();
        mainWindow.channels().closeUdpSockets();
        // Every event loop ends, a box's too; a question ended so is answered No.
        QApplication::exit(0);
    });
    mainWindow.show();
    if (line.openChannel) {
        // Once the window is up, so that a box about it opens over the window.
        QTimer::singleShot(0, &mainWindow.channels(),
                           [&mainWindow] { mainWindow.channels().reopenLastChannel(); });
    }
    const int code = QApplication::exec();
    qCInfo(lcApp).noquote() << (stoppedBy.isEmpty() ? QStringLiteral("stop: the window was closed")
                                                    : QStringLiteral("stop: %1").arg(stoppedBy));
    stops.finished();
    return code;
}

} // namespace

bool DisplayNamed(const QStringList& arguments)
{
#ifdef Q_OS_LINUX
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    for (const QString& a : arguments)
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform") ||
            a.startsWith(QLatin1String("-platform=")) || a.startsWith(QLatin1String("--platform=")))
            return true;
    return false;
#else
    Q_UNUSED(arguments);
    return true;
#endif
}

[[noreturn]] int PrintHelpAll(int argc, char** argv)
{
    // Qt names its own options only once its application object exists; one off screen serves
    // for the text, with or without a display.
    std::vector<char*> arguments(argv, argv + argc);
    // Qt names the program in the usage line as it was typed: by its name, as --help does.
    QByteArray name = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toLocal8Bit();
    arguments[0] = name.data();
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    arguments.push_back(platform);
    arguments.push_back(offscreen);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    std::optional<QApplication> app;
    if (!QCoreApplication::instance()) {
        // Only for the text: what it might say of its session is not for the reader of the help.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        app.emplace(count, arguments.data());
    }
    ShowCommandLineHelpAll(QString::fromLocal8Bit(argv[0]));
}

int RunWindow(const CommandLine& line, int& argc, char** argv)
{
    std::optional<QApplication> ownApp;
    makeApplication(ownApp, argc, argv);
    describeApplication();

    QTranslator qtTexts;
    LoadChineseQtTexts(qtTexts);

    const bool dumpState = line.shape == CommandLine::Shape::DumpState;
    QTextStream out(stdout);
    ReportingPrompter reporter(out);

    QtServices services;
    MainWindowServices mainServices = services.mainWindow();
    ModuleWindowServices moduleServices = services.moduleWindow();
    LoggingPrompter loggedMain(mainServices.prompter);
    LoggingPrompter loggedModule(moduleServices.prompter);
    choosePrompters(line, {&loggedMain, &loggedModule, &reporter}, mainServices, moduleServices);
    MainWindow mainWindow(mainServices);
    mainWindow.channels().setTcpServerOptions(line.tcpServer);
    ModuleWindow moduleWindow(moduleServices);
    wireWindows(services, mainWindow, moduleWindow);
    logStart(line, services, mainWindow);
    warnOfMissingFaces();
    // As a standby, on the entries the start-up restored.
    if (line.standby.enabled && !followStandby(line, mainWindow))
        return CommandLineResult::kSettingsExit;
    if (dumpState) {
        out << DescribeMainWindow(mainWindow) << Qt::flush;
        return 0;
    }
    return runUntilStopped(line, mainWindow);
}

int RunRefusedWindow(const CommandLine& line, const QString& text, int& argc, char** argv)
{
    std::optional<QApplication> ownApp;
    makeApplication(ownApp, argc, argv);
    QApplication::setApplicationName(QStringLiteral("subclock"));
    QTranslator qtTexts;
    LoadChineseQtTexts(qtTexts);
    QtPrompter shown;
    LoggingPrompter logged(&shown);
    Prompter& prompter = line.log ? static_cast<Prompter&>(logged) : shown;
    prompter.information(text);
    return CommandLineResult::kSettingsExit;
}
