#pragma once

#include <QString>

#include <array>

// The schedule in memory: three parallel text columns with places 1 to 320 (place 0 unused)
// and the number of places in use. Places above SlotCount may still hold old texts that
// nothing reads.
struct ScheduleTable {
    static constexpr int kCapacity = 320;
    std::array<QString, kCapacity + 1> SlotStart;
    std::array<QString, kCapacity + 1> SlotDuration;
    std::array<QString, kCapacity + 1> SlotEnd;
    qint32 SlotCount = 0;
};
