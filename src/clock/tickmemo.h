#pragma once

// What the ticks last worked out, and what it was worked out from: while every input still holds,
// working it out again gives the same texts and bytes, so a tick may leave them as they stand.
// The ticks run 50 times a second and their inputs change about once a second.
#include "clock/clocktypes.h"
#include "schedule/scheduletable.h"

#include <QDate>
#include <QString>

#include <array>

// The engine's last complete computation: its inputs (the shown second and the slots, by the
// generation of ParsedSlots it read them at) and what it left on the panels, the label and the
// ShownTime values.
struct EngineMemo {
    bool valid = false;
    QString now;
    quint64 scheduleGeneration = 0;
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
