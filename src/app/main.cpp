#include "app/qtservices.h"
#include "app/startupreport.h"
#include "app/tform1.h"
#include "app/tform2.h"

#include "subclock_version.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("subclock"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvolen"));
    QApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));

    const bool dumpState = QApplication::arguments().contains(QStringLiteral("--dump-state"));
    QTextStream out(stdout);
    ReportingPrompter reporter(out);

    QtServices services;
    TForm1Services form1Services = services.form1();
    if (dumpState)
        form1Services.prompter = &reporter;
    TForm1 form1(form1Services);
    TForm2 form2(services.form2());
    form1.setModuleWindow(&form2);
    services.setDialogParent(&form1);
    services.setForm2DialogParent(&form2);
    if (dumpState) {
        out << DescribeMainWindow(form1) << Qt::flush;
        return 0;
    }
    form1.show();
    return app.exec();
}
