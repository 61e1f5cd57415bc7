#pragma once

#include "schedule/scheduletable.h"

#include <QString>

#include <optional>

// The rules for changing the schedule. They keep the table in ascending order of start with
// at most one slot across midnight, the last one, which is what the countdown relies on.
// Every time is parsed from its text at each use.

enum class SlotVerdict {
    Accepted,
    InvalidInput,         // the typed start or duration is no time of day
    SecondAcrossMidnight, // the table already has a slot across midnight
    Overlapping,
    BadTableText, // a text of the table does not parse; see SlotCheck::badText
};

struct SlotCheck {
    SlotVerdict verdict = SlotVerdict::InvalidInput;
    // The three texts the slot would be stored with (end = start + duration, modulo a day).
    QString startText;
    QString durationText;
    QString endText;
    // With BadTableText: the table's text that did not parse.
    QString badText;
};

// Checks a new slot against the table. replacedSlot is 0 when adding; when modifying it is the
// place (1..SlotCount) being replaced, which then takes no part in the check.
SlotCheck CheckSlot(const ScheduleTable& table, const QString& startText, const QString& durationText,
                    int replacedSlot = 0);

// Stores an accepted slot: appended when replacedSlot is 0 (the caller makes sure there is room),
// otherwise written over place replacedSlot.
void PlaceSlot(ScheduleTable& table, const SlotCheck& slot, int replacedSlot = 0);

// Stable exchange sort of places 1..SlotCount by parsed start. Stops at the first start text
// that does not parse and returns it; the table then stays as far as the sort had got.
std::optional<QString> SortSchedule(ScheduleTable& table);

// Removes slot n (1..SlotCount), moving the later slots down one place. false when there is no
// slot n, which leaves the table untouched.
bool DeleteSlot(ScheduleTable& table, int n);

// Clears every slot in use and empties the table.
void DeleteAllSlots(ScheduleTable& table);
