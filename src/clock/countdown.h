#pragma once

#include "clock/clocktypes.h"
#include "schedule/scheduletable.h"

#include <QString>
#include <QStringList>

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

// An amount of seconds as "hh:nn:ss": the time of day of its magnitude, so a negative amount
// shows without a sign and a whole day shows as 00:00:00.
QString FormatClockTime(qint64 seconds);

// A shown "hh:nn:ss" text read back into numbers (millisecond 0). Nothing for a text that is
// no time of day.
std::optional<ShownTime> ParseShownTime(const QString& text);
