#pragma once

#include "platform/intervaltimer.h"

class LocalClock;

// The real timers: plain Qt timers, and aligned timers on the machine's clock or on a clock
// handed in.
class QtTimerFactory final : public TimerFactory {
public:
    // The aligned timers wait on the machine's own clock (on Linux a kernel timer on that clock).
    QtTimerFactory() = default;
    // The aligned timers follow this clock, read at every wake-up.
    explicit QtTimerFactory(LocalClock& clock) : m_clock(&clock) {}

    IntervalTimer* create(Qt::TimerType type, QObject* parent) override;
    IntervalTimer* createAligned(int intervalMs, int phaseMs, QObject* parent) override;

private:
    LocalClock* m_clock = nullptr; // null: the machine's clock
};
