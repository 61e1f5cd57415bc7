// The floor under the program's CPU figure: a window with the two 20 ms timers of the main
// window, on the same grid, whose ticks do nothing. bench_endtoend runs it beside the program
// and reports what it costs on the same machine at the same time.
#include "platform/alignedtimer.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("88:88:88"));
    window.resize(706, 614);
    window.show();
    int ticks = 0;
    AlignedTimer* display = AlignedTimer::onSystemClock(20, 0, &window);
    AlignedTimer* engine = AlignedTimer::onSystemClock(20, 10, &window);
    QObject::connect(display, &IntervalTimer::timeout, &window, [&ticks] { ++ticks; });
    QObject::connect(engine, &IntervalTimer::timeout, &window, [&ticks] { ++ticks; });
    display->start();
    engine->start();
    return app.exec();
}
