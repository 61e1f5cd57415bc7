#pragma once

#include <QDateTime>

#include <limits>

// The PC clock. The windows read the local date and time through this; tests hand in a fake.
class LocalClock {
public:
    virtual ~LocalClock() = default;
    // Local date and time, to the millisecond.
    virtual QDateTime now() const = 0;
    // A steady count of microseconds that does not jump when the wall clock is set
    // (for measuring the round trip of a time query).
    virtual qint64 steadyMicroseconds() const = 0;
    // Sets the system clock. false when the system refuses (no right to change the time).
    virtual bool setSystemTime(const QDateTime& when) = 0;
};

// The machine's own clock: clock_settime on Linux, SetSystemTime on Windows.
class SystemClock final : public LocalClock {
public:
    QDateTime now() const override;
    qint64 steadyMicroseconds() const override;
    bool setSystemTime(const QDateTime& when) override;

private:
    mutable qint64 m_offsetMinute = std::numeric_limits<qint64>::min();
    mutable int m_offsetSeconds = 0;
};
