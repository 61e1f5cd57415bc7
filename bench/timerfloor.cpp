// The floor under the program's CPU figure: a window with one 20 ms timer on the grid of the
// machine's clock, whose ticks do nothing: the 50 wake-ups a second that the main window's two
// timers share. With --show-time the label also shows the time of day, rewritten when the second
// changes, as the main window's current-time panel is. bench_endtoend runs both beside the
// program and reports what they cost on the same machine at the same time.
#include "platform/alignedtimer.h"

#include <QApplication>
#include <QLabel>
#include <QTime>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool showTime = app.arguments().contains(QStringLiteral("--show-time"));
    QLabel window(QStringLiteral("88:88:88"));
    QFont font = window.font();
    font.setPixelSize(48);
    window.setFont(font);
    window.resize(706, 614);
    window.show();
    int ticks = 0;
    AlignedTimer* timer = AlignedTimer::onSystemClock(20, 0, &window);
    QObject::connect(timer, &IntervalTimer::timeout, &window, [&] {
        ++ticks;
        if (!showTime)
            return;
        const QString text = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        if (text != window.text())
            window.setText(text);
    });
    timer->start();
    return app.exec();
}
