/*
 * Moves the slot table between memory and one section of an ini file, using the same numbered keys
 * both ways. Both functions work only on the IniFile object they are given: the caller loads it
 * before reading and flushes it after writing. Neither parses a time, so a malformed text passes
 * through unchanged.
 */
#include "schedule/schedulefile.h"

#include "platform/inifile.h"

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("qvr2024");
const QString kCountKey = QStringLiteral("qvrzs");
const QString kStartKey = QStringLiteral("qvrkb");
const QString kDurationKey = QStringLiteral("qvrsc");
const QString kEndKey = QStringLiteral("qvrjs");

QString slotKey(const QString& prefix, int n)
{
    return prefix + QString::number(n);
}

} // namespace

ScheduleReadResult ReadSchedule(const IniFile& file, ScheduleTable& table)
{
    ScheduleReadResult result;
    result.storedCount = file.readInteger(kSection, kCountKey, 0);
    // No place outside 1..kCapacity is ever touched, whatever the file says.
    table.SlotCount = std::clamp<qint32>(result.storedCount, 0, ScheduleTable::kCapacity);
    for (int n = 1; n <= table.SlotCount; ++n) {
        table.start(n) = file.readString(kSection, slotKey(kStartKey, n));
        table.duration(n) = file.readString(kSection, slotKey(kDurationKey, n));
        table.end(n) = file.readString(kSection, slotKey(kEndKey, n));
    }
    return result;
}

void WriteSchedule(const ScheduleTable& table, IniFile& file)
{
    const int count = table.slotsInUse();
    // Erased first, since a table that shrank from 5 slots to 3 would otherwise leave the keys of
    // slots 4 and 5 behind.
    file.eraseSection(kSection);
    file.writeInteger(kSection, kCountKey, count);
    for (int n = 1; n <= count; ++n) {
        file.writeString(kSection, slotKey(kStartKey, n), table.start(n));
        file.writeString(kSection, slotKey(kDurationKey, n), table.duration(n));
        file.writeString(kSection, slotKey(kEndKey, n), table.end(n));
    }
}
