#pragma once

#include "platform/intervaltimer.h"

class LocalClock;

// The marks of a timer that ticks on the grid of the wall clock: phase + k * interval
// milliseconds since the epoch. Counting from the epoch rather than from midnight keeps the grid
// whole across midnight and daylight-saving changes; time-zone offsets are whole seconds, so with
// an interval that divides 1000 one mark begins every local second.
class TickGrid {
public:
    TickGrid(int intervalMs, int phaseMs);
    int interval() const { return m_interval; }
    int phase() const { return m_phase; }
    qint64 markAtOrBefore(qint64 t) const;
    qint64 markAtOrAfter(qint64 t) const;
    qint64 markAfter(qint64 t) const;

private:
    int m_interval;
    int m_phase; // 0 <= phase < interval
};

// The decisions of a single-shot timer re-armed at every wake-up for the next mark of the wall
// clock. Pure, so that early wake-ups and steps of the clock can be tried without time passing.
// The wall clock reads in whole milliseconds; the timer underneath runs on its own steady clock,
// which the wall clock may drift against or be stepped away from.
class TickAligner {
public:
    struct Step {
        bool fire;      // deliver a tick now
        qint64 delayMs; // then arm the single shot for this long
        friend bool operator==(const Step&, const Step&) = default;
    };

    explicit TickAligner(int intervalMs = 20, int phaseMs = 0) : m_grid(intervalMs, phaseMs) {}
    const TickGrid& grid() const { return m_grid; }

    // The delay to the first tick: phase ms after the first multiple of the interval at or
    // after now (none when started right on a mark of phase 0).
    qint64 start(qint64 nowMs);
    // At a wake-up: a tick for the mark just reached, however late, and the next mark after now,
    // so a late wake-up or a step forward never brings a burst of ticks. A wake-up before the
    // mark (the steady clock ran ahead, or the clock was set back within the last tick's
    // interval) only waits for the mark, so no mark ticks twice; a step back beyond it ticks at
    // once for the time set back and re-aligns on the next mark.
    Step wake(qint64 nowMs);
    qint64 target() const { return m_target; }

private:
    TickGrid m_grid;
    qint64 m_target = 0;
};

class TickWake;

// An IntervalTimer whose ticks fall just after the marks of the wall clock's grid, re-armed at
// every wake-up from a reading of the clock, so that it keeps to the grid when the clock is set
// or drifts. The started timers on the same clock and grid share one wake-up: at each mark they
// tick one after the other in the order they were made, so two of them cost the process one
// wake-up, and a tick that reads what the one before it wrote always finds it written.
class AlignedTimer final : public IntervalTimer {
    Q_OBJECT
public:
    // Follows the given clock: a single shot re-armed for the time left to the next mark.
    AlignedTimer(LocalClock& clock, int intervalMs, int phaseMs, QObject* parent = nullptr);
    // Follows the machine's own clock. On Linux the wake-up is a kernel timer on that clock, set
    // for the mark itself, so a tick comes within the wake-up latency of its mark rather than
    // anywhere in the millisecond after it, and a setting of the clock wakes the timer at once.
    static AlignedTimer* onSystemClock(int intervalMs, int phaseMs, QObject* parent = nullptr);
    ~AlignedTimer() override;

    // Keeps the phase, reduced into the new interval.
    void setInterval(int ms) override;
    int interval() const override { return m_grid.interval(); }
    int phase() const { return m_grid.phase(); }
    void start() override;
    void stop() override;
    bool isActive() const override { return m_wake != nullptr; }

private:
    friend class TickWake;
    AlignedTimer(LocalClock* clock, int intervalMs, int phaseMs, QObject* parent);
    void deliver() { emit timeout(); }

    LocalClock* m_clock; // null: the machine's clock
    TickGrid m_grid;
    quint64 m_order;            // when it was made, among all aligned timers
    TickWake* m_wake = nullptr; // the wake-up it ticks in while started
};
