// The floor under the program's CPU figure: a window with one 20 ms timer on the grid of the
// machine's clock, whose ticks do nothing: the 50 wake-ups a second that the main window's two
// timers share. bench_endtoend runs it beside the program and reports what it costs on the same
// machine at the same time.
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
    AlignedTimer* timer = AlignedTimer::onSystemClock(20, 0, &window);
    QObject::connect(timer, &IntervalTimer::timeout, &window, [&ticks] { ++ticks; });
    timer->start();
    return app.exec();
}
