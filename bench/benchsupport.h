#pragma once

// What the windows are handed in the micro-benchmarks: a clock the benchmark moves, timers that
// never fire (the benchmark calls the tick handlers itself), settings in memory and boxes that
// nobody sees.
#include "fakes.h"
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
    ClockSetResult setSystemTime(const QDateTime&) override { return ClockSetResult::refused(false, {}); }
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

class SilentPrompter final : public Prompter {
public:
    void information(const QString&) override {}
    void message(const QString&) override {}
    void error(const QString&) override {}
    bool confirm(const QString&) override { return true; }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { return {}; }
};

// n slots spread evenly over the day, each two minutes long, in ascending order of start.
ScheduleTable SpreadSchedule(int n);

// The same slots as a data file, for a window to load at start-up. Before the schedule's section
// stand otherLines lines of other sections: "[other]" and "x=1" by turns.
void WriteScheduleFile(const QString& path, int n, int otherLines = 0);
