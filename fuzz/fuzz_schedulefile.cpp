// The data file is whatever a user, an editor or another program left on the disk: it is read
// into the schedule, which the countdown then reads every tick and the editing writes back.
#include "clock/countdown.h"
#include "platform/inifile.h"
#include "schedule/scheduleedit.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString kSection = QStringLiteral("qvr2024");
const QString kUntouched = QStringLiteral("\x01untouched");

bool sameSlots(const ScheduleTable& a, const ScheduleTable& b)
{
    if (a.SlotCount != b.SlotCount)
        return false;
    for (int n = 1; n <= a.SlotCount; ++n)
        if (a.SlotStart[n] != b.SlotStart[n] || a.SlotDuration[n] != b.SlotDuration[n] ||
            a.SlotEnd[n] != b.SlotEnd[n])
            return false;
    return true;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile file;
    file.setContent(bytes);

    ScheduleTable table;
    for (int n = 0; n <= ScheduleTable::kCapacity; ++n)
        table.SlotStart[n] = table.SlotDuration[n] = table.SlotEnd[n] = kUntouched;
    const ScheduleReadResult read = ReadSchedule(file, table);

    // The count stays within the table, whatever the file says, and nothing past it is written.
    check(table.SlotCount >= 0 && table.SlotCount <= ScheduleTable::kCapacity);
    check(read.truncated() == (read.storedCount > ScheduleTable::kCapacity));
    check(table.SlotCount == qBound(0, read.storedCount, ScheduleTable::kCapacity));
    check(table.SlotStart[0] == kUntouched);
    for (int n = table.SlotCount + 1; n <= ScheduleTable::kCapacity; ++n)
        check(table.SlotStart[n] == kUntouched && table.SlotDuration[n] == kUntouched &&
              table.SlotEnd[n] == kUntouched);

    // Saving rewrites only our section; reading the saved file gives the same schedule.
    IniFile saved;
    saved.setContent(file.content());
    WriteSchedule(table, saved);
    IniFile reread;
    reread.setContent(saved.content());
    ScheduleTable again;
    const ScheduleReadResult readAgain = ReadSchedule(reread, again);
    check(readAgain.storedCount == table.SlotCount);
    check(sameSlots(table, again));
    IniFile othersBefore;
    othersBefore.setContent(file.content());
    othersBefore.eraseSection(kSection);
    IniFile othersAfter;
    othersAfter.setContent(saved.content());
    othersAfter.eraseSection(kSection);
    check(othersBefore.content() == othersAfter.content());

    // The countdown and the editing rules meet these texts unchecked.
    for (int now : {0, 43200, 86399}) {
        if (const auto r = RunCountdown(table, now)) {
            // Without an error all three panels get a time; with one, those before it.
            check(r->texts.size() <= 3);
            check(!r->error.isEmpty() || r->texts.size() == 3);
            for (const QString& t : r->texts)
                check(ParseShownTime(t).has_value());
        } else {
            check(table.SlotCount == 0);
        }
    }
    const SlotCheck slot = CheckSlot(table, QStringLiteral("12:00:00"), QStringLiteral("00:10:00"));
    if (slot.verdict == SlotVerdict::Accepted && table.SlotCount < ScheduleTable::kCapacity) {
        ScheduleTable edited = table;
        PlaceSlot(edited, slot);
        check(edited.SlotCount == table.SlotCount + 1);
        (void)SortSchedule(edited);
        check(edited.SlotCount == table.SlotCount + 1);
    }
    ScheduleTable shrunk = table;
    if (shrunk.SlotCount > 0) {
        check(DeleteSlot(shrunk, 1));
        check(shrunk.SlotCount == table.SlotCount - 1);
    }
    check(!DeleteSlot(shrunk, shrunk.SlotCount + 1));
    return 0;
}
