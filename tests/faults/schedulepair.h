#pragma once

// Two different schedules of the same size, for the saves that are killed half-way.
#include "schedule/scheduletable.h"

#include <QString>

namespace faults {

inline ScheduleTable pairTable(int which, int count)
{
    ScheduleTable t;
    t.SlotCount = count;
    for (int n = 1; n <= count; ++n) {
        const int start = n * 240 + which * 60; // minutes apart, so the two never agree
        const auto text = [](int s) {
            return QStringLiteral("%1:%2:%3")
                .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(s % 60, 2, 10, QLatin1Char('0'));
        };
        t.SlotStart[n] = text(start);
        t.SlotDuration[n] = text(60 + which);
        t.SlotEnd[n] = text(start + 60 + which);
    }
    return t;
}

} // namespace faults
