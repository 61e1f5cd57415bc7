#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <limits>

// What became of a request to set the system clock: set, or refused with the system's reason.
struct ClockSetResult {
    bool set = false;
    // Refused for want of the right to change the time (EPERM on Linux without CAP_SYS_TIME,
    // ERROR_PRIVILEGE_NOT_HELD on Windows without the "Change the system time" right).
    bool noRight = false;
    QString systemText; // the system's own text for the refusal

    static ClockSetResult done() { return {true, false, {}}; }
    static ClockSetResult refused(bool noRight, const QString& systemText)
    {
        return {false, noRight, systemText};
    }
    explicit operator bool() const { return set; }
};

// The PC clock. The windows read the local date and time through this; tests hand in a fake.
class LocalClock {
public:
    virtual ~LocalClock() = default;
    // Local date and time, to the millisecond.
    virtual QDateTime now() const = 0;
    // A steady count of microseconds that does not jump when the wall clock is set
    // (for measuring the round trip of a time query).
    virtual qint64 steadyMicroseconds() const = 0;
    // Sets the system clock, or says why the system refused.
    virtual ClockSetResult setSystemTime(const QDateTime& when) = 0;
};

// Readings of a wall clock with its jitter taken out. Windows, and Wine on a busy machine, now
// and then read the clock a few milliseconds behind a reading taken just before: a timer that
// woke on a second edge would then show the second before it. A reading at most kJitterMs behind
// the latest one is such noise, and the latest is given again; one further back is a setting of
// the clock and is given as it is. Safe to use from any thread.
class WallReadings {
public:
    static constexpr qint64 kJitterMs = 50;
    qint64 take(qint64 rawMs);

private:
    std::atomic<qint64> m_latest{std::numeric_limits<qint64>::min()};
};

// The machine's clock in milliseconds since the epoch, through one WallReadings for the whole
// process: the aligned timers wake on it and SystemClock reads it, so a tick never reads a time
// before the mark it woke for.
qint64 MachineClockMs();

// The machine's own clock: clock_settime on Linux, SetSystemTime on Windows.
class SystemClock final : public LocalClock {
public:
    QDateTime now() const override;
    qint64 steadyMicroseconds() const override;
    ClockSetResult setSystemTime(const QDateTime& when) override;

private:
    mutable qint64 m_offsetMinute = std::numeric_limits<qint64>::min();
    mutable int m_offsetSeconds = 0;
};
