#pragma once

#include "modules/modulepacket.h"

#include <array>
#include <optional>

// The request the module window has pending.
enum class ModuleOperation { Idle = 0, Searching = 1, Writing = 2, Resetting = 3 };

// The modules found by the latest search, numbered 1 to count() in the order they first
// answered; each record is the module's reply as it came.
class ModuleRecordTable {
public:
    static constexpr int kCapacity = 255;

    void clear();
    int count() const { return m_count; }

    // Records 1 to 255; the ones past count() are all 00 bytes after a clear().
    const ModulePacket& record(int n) const { return m_records.at(static_cast<size_t>(n - 1)); }
    ModulePacket& record(int n) { return m_records.at(static_cast<size_t>(n - 1)); }
    static bool isRecordNumber(int n) { return n >= 1 && n <= kCapacity; }

    // The number of the record, among those in use, whose moduleAddress is the given one.
    std::optional<int> find(const MacBytes& moduleAddress) const;

    enum class AddResult { Added, Known, Full };
    // A search reply: stored as a new record unless its module is already listed. Once all 255
    // records are used a further module is not stored.
    AddResult addSearchReply(const QByteArray& datagram);

private:
    std::array<ModulePacket, kCapacity> m_records{};
    int m_count = 0;
};
