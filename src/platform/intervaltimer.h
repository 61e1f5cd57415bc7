#pragma once

#include <QObject>
#include <QTimer>

// A millisecond interval timer whose ticks reach the UI thread one at a time.
// Tests use a fake that only records its state and fire the handlers by hand.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

class QtIntervalTimer final : public IntervalTimer {
    Q_OBJECT
public:
    explicit QtIntervalTimer(Qt::TimerType type = Qt::CoarseTimer, QObject* parent = nullptr);
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    int interval() const override { return m_timer.interval(); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

// Makes the timers of a window, so a test can hand in fakes.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual IntervalTimer* create(Qt::TimerType type, QObject* parent) = 0;
    // A precise timer whose ticks fall just after phaseMs + k * intervalMs of the local clock,
    // and stay there when the clock is set or drifts: with 1000 ms, one tick just after each new
    // second. Its interval can be changed later; the phase stays. Timers made here on the same
    // grid tick in one wake-up, one after the other in the order they were made.
    virtual IntervalTimer* createAligned(int intervalMs, int phaseMs, QObject* parent) = 0;
};
