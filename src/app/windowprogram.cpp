#include "app/windowprogram.h"

#include "app/headless.h"
#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "app/qtservices.h"
#include "app/startupreport.h"
#include "channels/channelcontroller.h"
#include "platform/consoleoutput.h"
#include "platform/logcategories.h"
#include "platform/loggingprompter.h"
#include "platform/stopsignals.h"
#include "schedule/schedulesession.h"
#include "standby/standbyrole.h"
#include "widgets/qtprompter.h"

#include "subclock_version.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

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

int RunWindow(const CommandLine& line, int& argc, char** argv)
{
    DisplayGuard guard;
    QApplication app(argc, argv);
    guard.release();
    QApplication::setApplicationName(QStringLiteral("subclock"));
    // No application display name: Qt would append it to every window title, and the windows'
    // captions are exactly their own. The boxes carry their title themselves (QtPrompter).
    QApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));

    QTranslator qtTexts;
    LoadChineseQtTexts(qtTexts);

    const bool dumpState = line.shape == CommandLine::Shape::DumpState;
    QTextStream out(stdout);
    ReportingPrompter reporter(out);

    QtServices services;
    MainWindowServices mainServices = services.mainWindow();
    ModuleWindowServices moduleServices = services.moduleWindow();
    // With a log, every box is a line of it as well.
    LoggingPrompter loggedMain(mainServices.prompter);
    LoggingPrompter loggedModule(moduleServices.prompter);
    if (line.log) {
        mainServices.prompter = &loggedMain;
        moduleServices.prompter = &loggedModule;
    }
    if (dumpState)
        mainServices.prompter = &reporter;
    MainWindow mainWindow(mainServices);
    mainWindow.channels().setTcpServerOptions(line.tcpServer);
    ModuleWindow moduleWindow(moduleServices);
    mainWindow.setModuleWindow(&moduleWindow);
    services.setDialogParent(&mainWindow);
    services.setModuleWindowDialogParent(&moduleWindow);
    LogStart(QString(dumpState ? QStringLiteral("dump-state") : QStringLiteral("window")) +
                 (line.standby.enabled ? QStringLiteral(", standby") : QString()),
             services.m_settings, mainWindow.scheduleSession(), line.log ? line.logFile : QString());
    // As a standby, on the entries the start-up restored.
    std::unique_ptr<StandbyRole> standby;
    if (line.standby.enabled) {
        standby = std::make_unique<StandbyRole>(mainWindow.channels(), services.m_settings, services.m_clock,
                                                services.m_timers, &mainWindow.scheduleSession().table(),
                                                line.standby);
        if (const Result<> started = standby->start(); !started) {
            qCCritical(lcStandby).noquote() << started.error();
            ConsoleOutput::Write(QStringLiteral("subclock: %1\n").arg(started.error()), true);
            return CommandLineResult::kSettingsExit;
        }
        mainWindow.followStandby(standby->watch());
    }
    if (dumpState) {
        out << DescribeMainWindow(mainWindow) << Qt::flush;
        return 0;
    }
    // A session logging out, or `systemctl --user stop`: the channel closed as its close button
    // closes it (without the box: nobody may be there to close it), then the end, with 0.
    StopSignals stops;
    QString stoppedBy;
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [&](const QString& what) {
        if (!stoppedBy.isEmpty())
            return;
        stoppedBy = what;
        qCInfo(lcApp).noquote() << "stop requested:" << what;
        if (standby)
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

int RunRefusedWindow(const CommandLine& line, const QString& text, int& argc, char** argv)
{
    DisplayGuard guard;
    QApplication app(argc, argv);
    guard.release();
    QApplication::setApplicationName(QStringLiteral("subclock"));
    QTranslator qtTexts;
    LoadChineseQtTexts(qtTexts);
    QtPrompter shown;
    LoggingPrompter logged(&shown);
    Prompter& prompter = line.log ? static_cast<Prompter&>(logged) : shown;
    prompter.information(text);
    return CommandLineResult::kSettingsExit;
}
