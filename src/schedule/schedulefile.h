#pragma once

#include "schedule/scheduletable.h"

#include <QString>

class IniFile;

// The schedule's place in the data file: section "qvr2024" with the count "qvrzs" and, for each
// slot n, the keys "qvrkb"n (start), "qvrsc"n (duration) and "qvrjs"n (end).

struct ScheduleReadResult {
    // The count as the file states it (0 when missing or no number). The table holds at most
    // kCapacity slots, so a larger count loads only the first kCapacity; a negative one none.
    qint32 storedCount = 0;
    bool truncated() const { return storedCount > ScheduleTable::kCapacity; }
};

// Fills places 1..SlotCount of the table from the file and sets SlotCount. Texts are taken as
// they stand; a missing key gives the empty text. Places above SlotCount are left alone.
ScheduleReadResult ReadSchedule(const IniFile& file, ScheduleTable& table);

// Replaces the schedule's section of the file with the table: the count, then the three keys
// of each slot in turn. Every other section of the file stays as it is.
void WriteSchedule(const ScheduleTable& table, IniFile& file);
