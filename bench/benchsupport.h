#pragma once

// What the windows are handed in the micro-benchmarks: a clock the benchmark moves, timers that
// never fire (the benchmark calls the tick handlers itself), settings in memory and boxes that
// nobody sees.
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "schedule/scheduletable.h"

#include <QHash>
#include <QVariant>

class SteppedClock final : public LocalClock {
public:
    QDateTime now() const override { return m_now; }
    qint64 steadyMicroseconds() const override { return m_steadyUs; }
    bool setSystemTime(const QDateTime&) override { return false; }
    void set(const QDateTime& t) { m_now = t; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_steadyUs += ms * 1000;
    }

private:
    QDateTime m_now = QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30));
    qint64 m_steadyUs = 0;
};

class IdleTimer final : public IntervalTimer {
    Q_OBJECT
public:
    using IntervalTimer::IntervalTimer;
    void setInterval(int ms) override { m_interval = ms; }
    int interval() const override { return m_interval; }
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

private:
    int m_interval = 0;
    bool m_active = false;
};

class IdleTimerFactory final : public TimerFactory {
public:
    IntervalTimer* create(Qt::TimerType, QObject* parent) override { return new IdleTimer(parent); }
    IntervalTimer* createAligned(int intervalMs, int, QObject* parent) override
    {
        auto* t = new IdleTimer(parent);
        t->setInterval(intervalMs);
        return t;
    }
};

class SilentPrompter final : public Prompter {
public:
    void information(const QString&) override {}
    void error(const QString&) override {}
    bool confirm(const QString&) override { return true; }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { return {}; }
};

class MemoryStore final : public SettingsStore {
public:
    bool exists(const QString& name) override { return m_values.contains(name); }
    std::optional<QString> readString(const QString& name) override;
    std::optional<qint32> readInteger(const QString& name) override;
    bool writeString(const QString& name, const QString& value) override;
    bool writeInteger(const QString& name, qint32 value) override;

private:
    QHash<QString, QVariant> m_values;
};

// n slots spread evenly over the day, each two minutes long, in ascending order of start.
ScheduleTable SpreadSchedule(int n);

// The same slots as a data file, for a window to load at start-up.
void WriteScheduleFile(const QString& path, int n);
