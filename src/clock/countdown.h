#pragma once

#include "clock/clocktypes.h"
#include "schedule/scheduletable.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The countdown: from the slots and the second the window shows, what the start, countdown and
// duration panels read. Nothing is kept between ticks; every call works from the texts.

// One day in seconds, the span the clocks count across midnight.
inline constexpr int kSecondsPerDay = 86400;

struct CountdownResult {
    // Slots whose start is at or before now; set once every start text has been read.
    std::optional<int> begunCount;
    // "hh:nn:ss" texts for the start (or elapsed), countdown and duration panels, in that order.
    // Fewer than three when a slot text failed part-way: the ones worked out before it still
    // go on their panels.
    QStringList texts;
    // The conversion error of the first slot text that could not be read; empty when none.
    QString error;

    bool complete() const { return error.isEmpty() && texts.size() == 3; }
};

// now: seconds since midnight of the shown time. Nothing for an empty schedule.
std::optional<CountdownResult> RunCountdown(const ScheduleTable& table, int now);

// The slot texts of a table read into seconds, kept for the ticks that follow: the texts change
// about never, the ticks read them every second. update() reads again only the texts whose
// data is not the data it read last (it keeps a copy of each, so a text edited in place
// detaches from it and is read again), however the table was written; its generation moves on
// whenever a text or the count it reads changed.
class ParsedSlots {
public:
    void update(const ScheduleTable& table);
    // Counts the changes update() found; a computation from an equal generation saw the same texts.
    quint64 generation() const { return m_generation; }

    // What update() last read: the table's places in use, and per place each text and its
    // seconds (nothing when it is no time of day).
    int slotsInUse() const { return m_count; }
    struct Column {
        std::array<QString, ScheduleTable::kCapacity + 1> text;
        std::array<std::optional<int>, ScheduleTable::kCapacity + 1> seconds;
    };
    const Column& starts() const { return m_start; }
    const Column& durations() const { return m_duration; }
    const Column& ends() const { return m_end; }

private:
    int m_count = 0;
    int m_read = 0; // places 1 to m_read have been read at least once
    qint32 m_slotCount = 0;
    quint64 m_generation = 0;
    Column m_start, m_duration, m_end;
};

// The same as RunCountdown on the table that parsed last read.
std::optional<CountdownResult> RunCountdown(const ParsedSlots& parsed, int now);

// An amount of seconds as "hh:nn:ss": the time of day of its magnitude, so a negative amount
// shows without a sign and a whole day shows as 00:00:00.
QString FormatClockTime(qint64 seconds);

// A shown "hh:nn:ss" text read back into numbers (millisecond 0). Nothing for a text that is
// no time of day.
std::optional<ShownTime> ParseShownTime(const QString& text);
