#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "app/qtservices.h"
#include "app/startupreport.h"
#include "platform/descriptors.h"

#include "subclock_version.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Room for more descriptors, and a few of them held back for the windows and boxes should
    // the rest run out.
    Descriptors::RaiseSoftLimit();
    DescriptorReserve::instance().fill();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("subclock"));
    // No application display name: Qt would append it to every window title, and the windows'
    // captions are exactly their own. The boxes carry their title themselves (QtPrompter).
    QApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));

    // Every text of the program is Chinese, so Qt's own (the buttons of the boxes, the file
    // dialog) are too, whatever the language of the desktop.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    const bool dumpState = QApplication::arguments().contains(QStringLiteral("--dump-state"));
    QTextStream out(stdout);
    ReportingPrompter reporter(out);

    QtServices services;
    MainWindowServices mainServices = services.mainWindow();
    if (dumpState)
        mainServices.prompter = &reporter;
    MainWindow mainWindow(mainServices);
    ModuleWindow moduleWindow(services.moduleWindow());
    mainWindow.setModuleWindow(&moduleWindow);
    services.setDialogParent(&mainWindow);
    services.setModuleWindowDialogParent(&moduleWindow);
    if (dumpState) {
        out << DescribeMainWindow(mainWindow) << Qt::flush;
        return 0;
    }
    mainWindow.show();
    return app.exec();
}
