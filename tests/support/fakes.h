#pragma once

#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/settingsstore.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

// A clock that stands still until a test moves it. setSystemTime records the request and
// moves the fake clock, unless failSet holds a refusal (noRight() is the usual one: no right to
// change the time), which it then gives back.
class FakeClock final : public LocalClock {
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)))
        : m_now(start)
    {
    }
    QDateTime now() const override { return m_now; }
    qint64 steadyMicroseconds() const override { return m_steadyUs; }
    ClockSetResult setSystemTime(const QDateTime& when) override;

    void set(const QDateTime& t) { m_now = t; }
    void advanceMs(qint64 ms);

    static ClockSetResult noRight()
    {
        return ClockSetResult::refused(true, QStringLiteral("Operation not permitted"));
    }
    std::optional<ClockSetResult> failSet;
    QList<QDateTime> setRequests;

private:
    QDateTime m_now;
    qint64 m_steadyUs = 1'000'000;
};

// A timer that never fires by itself; fire() delivers one tick.
class FakeTimer final : public IntervalTimer {
    Q_OBJECT
public:
    using IntervalTimer::IntervalTimer;
    void setInterval(int ms) override { m_interval = ms; }
    int interval() const override { return m_interval; }
    void start() override
    {
        m_active = true;
        ++starts;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    // A tick as the real timer would deliver it: only while active.
    void fire()
    {
        if (m_active)
            emit timeout();
    }
    int starts = 0;
    Qt::TimerType type = Qt::CoarseTimer;
    // Made by createAligned: its ticks would fall phase ms after each interval mark of the clock.
    bool aligned = false;
    int phase = 0;

private:
    int m_interval = 0;
    bool m_active = false;
};

class FakeTimerFactory final : public TimerFactory {
public:
    IntervalTimer* create(Qt::TimerType type, QObject* parent) override;
    IntervalTimer* createAligned(int intervalMs, int phaseMs, QObject* parent) override;
    QList<FakeTimer*> created; // in creation order
};

// Settings kept in memory, with the types of a registry: a value held as the other type is absent.
class MemorySettingsStore final : public SettingsStore {
public:
    bool exists(const QString& name) override;
    std::optional<QString> readString(const QString& name) override;
    std::optional<qint32> readInteger(const QString& name) override;
    Result<> writeString(const QString& name, const QString& value) override;
    Result<> writeInteger(const QString& name, qint32 value) override;
    // A value put in before the test, as a string or (an int) an integer: not counted in
    // writes or calls, and never refused.
    void seed(const QString& name, const QVariant& value);

    QHash<QString, QVariant> values() const { return m_values; }
    int writes = 0;
    bool failWrites = false; // every write fails with kRefusedWrite
    static inline const QString kRefusedWrite = QStringLiteral("the test refuses the write");
    // Every call, in order: "exists name", "readString name", "writeString name value", ...
    QStringList calls;

private:
    QHash<QString, QVariant> m_values;
};
