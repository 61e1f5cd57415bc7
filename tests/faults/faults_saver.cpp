// Saves two schedules in turn, for ever, through the main window's own save, so that a test can
// kill it at any moment of a save. Usage: faults_saver <data file> <slots>
// Prints "saved" after each save.
#include "faultfixture.h"
#include "schedulepair.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    faults::Window w(path);
    const ScheduleTable tables[2] = {faults::pairTable(0, count), faults::pairTable(1, count)};
    for (unsigned long i = 0;; ++i) {
        w.form->scheduleSession().table() = tables[i % 2];
        if (!w.form->scheduleSession().save()) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(w.errors().join(" / ")));
            return 1;
        }
        std::printf("saved\n");
        std::fflush(stdout);
    }
}
