#pragma once

// Frames as a primary sends them, for the standby's tests.
#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "schedule/scheduletable.h"
#include "schedule/timeofday.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>

inline QByteArray FrameBytes(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()));
}

// A schedule of (start, duration) slots, in the order given (ascending).
inline void PutSchedule(ScheduleTable& t, const QList<QPair<QString, QString>>& slotList)
{
    t.SlotCount = 0;
    for (const auto& [start, duration] : slotList) {
        ++t.SlotCount;
        t.SlotStart[t.SlotCount] = start;
        t.SlotDuration[t.SlotCount] = duration;
        t.SlotEnd[t.SlotCount] = FormatLongTime(*ParseTimeOfDay(start) + *ParseTimeOfDay(duration));
    }
}

// The frame a PC with this schedule sends for the second of at.
inline QByteArray FrameFor(const ScheduleTable& schedule, const QDateTime& at)
{
    const QTime t = at.time();
    ShownTime start, countdown, duration;
    if (const auto r = RunCountdown(schedule, t.hour() * 3600 + t.minute() * 60 + t.second())) {
        start = *ParseShownTime(r->texts[0]);
        countdown = *ParseShownTime(r->texts[1]);
        duration = *ParseShownTime(r->texts[2]);
    }
    return FrameBytes(BuildClockFrame(at, start, countdown, duration));
}

inline QByteArray ShutdownBytes()
{
    return FrameBytes(ShutdownFrame());
}
