#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstddef>

// The schedule in memory: three parallel text columns with places 1 to 320 (place 0 unused)
// and the number of places in use. Places above SlotCount may still hold old texts that
// nothing reads. The code reads and writes slot n through start(n), duration(n) and end(n), and
// the places in use through slotsInUse(); the columns keep the data file's names for the tests,
// which fill them directly.
struct ScheduleTable {
    static constexpr int kCapacity = 320;
    std::array<QString, kCapacity + 1> SlotStart;
    std::array<QString, kCapacity + 1> SlotDuration;
    std::array<QString, kCapacity + 1> SlotEnd;
    qint32 SlotCount = 0;

    // The places in use, 0 to kCapacity, whatever SlotCount says: no place outside the table is
    // ever read.
    int slotsInUse() const { return std::clamp<int>(SlotCount, 0, kCapacity); }

    // The texts of slot n, n from 1 to kCapacity.
    const QString& start(int n) const { return SlotStart[place(n)]; }
    QString& start(int n) { return SlotStart[place(n)]; }
    const QString& duration(int n) const { return SlotDuration[place(n)]; }
    QString& duration(int n) { return SlotDuration[place(n)]; }
    const QString& end(int n) const { return SlotEnd[place(n)]; }
    QString& end(int n) { return SlotEnd[place(n)]; }

private:
    static std::size_t place(int n)
    {
        Q_ASSERT(n >= 1 && n <= kCapacity);
        return static_cast<std::size_t>(n);
    }
};
