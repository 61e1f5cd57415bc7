#pragma once

#include <QObject>

class CountdownOutput;
class IntervalTimer;
class TimerFactory;

// When the countdown output ticks. Its display and engine timers wake up together just after
// each second edge of the clock: the only moment the panels and the frame change by themselves.
// Whatever else the ticks read changes at a moment of its own (a schedule edited or loaded, a
// channel opened or closed, the clock set by a calibration), and whoever changes it calls runNow,
// which ticks the engine and then the display from the event loop, so that the change is shown
// and sent at once rather than at the next second. A setting of the machine's clock wakes the
// aligned timers by itself.
//   One case keeps the old 20 ms pace: a frame that could not be sent (a channel whose send
// fails) is sent again at every 20 ms mark until it goes out or nothing differs any more, as it
// always was; the timers return to the second grid after it.
// The window and any other composition of the controllers wire the same ticker the same way.
class CountdownTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int kSecondMs = 1000;
    static constexpr int kRetryMs = 20;

    // Makes the display timer, then the engine timer, on the same grid of the factory's clock,
    // so they tick in one wake-up, the display tick first.
    CountdownTicker(CountdownOutput& output, TimerFactory& timers, QObject* parent = nullptr);

    IntervalTimer* displayTimer() const { return m_display; }
    IntervalTimer* engineTimer() const { return m_engine; }

    // Starts both timers, and shows the time without waiting for the first second edge.
    void start();

public slots:
    // Something the ticks read has changed: the engine and, while it runs, the display tick
    // once from the event loop (several calls before it runs make one run).
    void runNow();

private:
    void onEngineTick();
    void runPending();
    // The 20 ms pace while a frame is owed to a failing channel, the second grid otherwise.
    void choosePace();

    CountdownOutput& m_output;
    IntervalTimer* m_display;
    IntervalTimer* m_engine;
    bool m_runPosted = false;
};
