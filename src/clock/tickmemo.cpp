/*
 * Copies a schedule's count and slot texts in take(), so that matches() can later tell whether a
 * table still holds the same ones.
 */
#include "clock/tickmemo.h"

bool ScheduleSnapshot::matches(const ScheduleTable& table) const
{
    // A negative remembered count matches nothing, not even an equal one.
    if (table.SlotCount != m_count || m_count < 0)
        return false;
    const int n = table.slotsInUse();
    for (int k = 1; k <= n; ++k)
        if (!SameText(table.start(k), m_slots.start(k)) ||
            !SameText(table.duration(k), m_slots.duration(k)) || !SameText(table.end(k), m_slots.end(k)))
            return false;
    return true;
}

void ScheduleSnapshot::take(const ScheduleTable& table)
{
    m_count = table.SlotCount;
    // Copies share the texts' data, so taking them copies no characters.
    const int n = table.slotsInUse();
    // Places past n are not cleared: they keep the texts of an earlier, longer take.
    for (int k = 1; k <= n; ++k) {
        m_slots.start(k) = table.start(k);
        m_slots.duration(k) = table.duration(k);
        m_slots.end(k) = table.end(k);
    }
}
