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

#include <memory>

namespace {

// Every text of the program is Chinese, so Qt's own (the buttons of the boxes, the file
// dialog) are too, whatever the language of the desktop.
void LoadChineseQtTexts(QTranslator& qtTexts)
{
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
}

} // namespace

int RunWindow(const CommandLine& line, int& argc, char** argv)
{
    QApplication app(argc, argv);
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("subclock"));
    QTranslator qtTexts;
    LoadChineseQtTexts(qtTexts);
    QtPrompter shown;
    LoggingPrompter logged(&shown);
    Prompter& prompter = line.log ? static_cast<Prompter&>(logged) : shown;
    prompter.information(text);
    return CommandLineResult::kSettingsExit;
}
