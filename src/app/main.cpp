#include "app/qtservices.h"
#include "app/tform1.h"
#include "app/tform2.h"

#include "subclock_version.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("subclock"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvolen"));
    QApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));

    QtServices services;
    TForm1 form1(services.form1());
    TForm2 form2;
    form1.setModuleWindow(&form2);
    services.setDialogParent(&form1);
    form1.show();
    return app.exec();
}
