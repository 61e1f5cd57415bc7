#pragma once

// What the ticks last worked out, and what it was worked out from: while every input still holds,
// working it out again gives the same texts and bytes, so a tick may leave them as they stand.
// The ticks run 50 times a second and their inputs change about once a second.
#include "clock/clocktypes.h"
#include "schedule/scheduletable.h"

#include <QDate>
#include <QString>

#include <array>

// The slots as the engine last read them. Texts that still share their data with the copy
// compare without reading it, so an unchanged table costs one pass over the three columns.
class ScheduleSnapshot {
public:
    bool matches(const ScheduleTable& table) const;
    void take(const ScheduleTable& table);

private:
    qint32 m_count = -1;   // nothing taken yet
    ScheduleTable m_slots; // the texts of its places in use
};

// The engine's last complete computation: its inputs (the shown second and the slots) and
// what it left on the panels, the label and the ShownTime values.
struct EngineMemo {
    bool valid = false;
    QString now;
    ScheduleSnapshot schedule;
    QString label, start, countdown, duration;
    ShownTime shownStart, shownCountdown, shownDuration;
};

// The display tick's last frame, with the second, the date and the ShownTime values it was
// built from.
struct FrameMemo {
    bool valid = false;
    QDate date;
    int second = -1;
    ShownTime start, countdown, duration;
    ClockFrameBytes frame{};
    QString serialText;
};

// Equal texts; the same data is equal without reading it.
inline bool SameText(const QString& a, const QString& b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}
