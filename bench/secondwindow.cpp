// The floor for a program that must show the time: a window whose label shows the time of day,
// rewritten by a timer re-armed for each second edge of the machine's clock, so it wakes up once
// a second. Plain Qt Widgets, nothing of the program. bench_endtoend runs it beside the program
// and compares their CPU.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("88:88:88"));
    QFont font = window.font();
    font.setPixelSize(48);
    window.setFont(font);
    window.resize(706, 614);
    window.show();

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    const auto armForNextSecond = [&timer] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        timer.start(int(1000 - now % 1000));
    };
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        window.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
        armForNextSecond();
    });
    window.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    armForNextSecond();
    return app.exec();
}
