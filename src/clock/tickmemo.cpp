/*
 * Remembers the slot texts and their count, so that a later table can be compared with them slot
 * by slot, from slot 1 up to the count.
 */
#include "clock/tickmemo.h"

#include <algorithm>

bool ScheduleSnapshot::matches(const ScheduleTable& table) const
{
    // A negative count never matches, so a snapshot not yet taken always differs.
    if (table.SlotCount != m_count || m_count < 0)
        return false;
    const int n = std::clamp(int(m_count), 0, ScheduleTable::kCapacity);
    for (int k = 1; k <= n; ++k)
        if (!SameText(table.SlotStart[k], m_start[k]) || !SameText(table.SlotDuration[k], m_duration[k]) ||
            !SameText(table.SlotEnd[k], m_end[k]))
            return false;
    return true;
}

void ScheduleSnapshot::take(const ScheduleTable& table)
{
    m_count = table.SlotCount;
    // Texts beyond the count stay from an earlier take; the comparison never reaches them.
    const int n = std::clamp(int(m_count), 0, ScheduleTable::kCapacity);
    // Copies share the texts' data, so taking them copies no characters.
    std::copy(table.SlotStart.begin() + 1, table.SlotStart.begin() + 1 + n, m_start.begin() + 1);
    std::copy(table.SlotDuration.begin() + 1, table.SlotDuration.begin() + 1 + n, m_duration.begin() + 1);
    std::copy(table.SlotEnd.begin() + 1, table.SlotEnd.begin() + 1 + n, m_end.begin() + 1);
}
