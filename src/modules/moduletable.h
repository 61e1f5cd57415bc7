#pragma once

#include "modules/modulepacket.h"

#include <QString>

#include <array>
#include <optional>

// The request the module session has pending.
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

// What the list of modules shows of a record, one text a column.
struct ModuleListRow {
    QString name;
    QString ipAddress;
    QString macAddress; // 84:C2:E4:10:20:01
    friend bool operator==(const ModuleListRow&, const ModuleListRow&) = default;
};
ModuleListRow ListRowOf(const ModulePacket& record);

// What the parameter entries show of a record.
struct ModuleRecordTexts {
    QString name;
    QString ipAddress;
    QString subnetMask;
    QString gateway;
    // The item of ModuleProtocolNames() the record's protocol byte names; none when the byte
    // is outside 1 to 4, and the protocol entry then keeps what it shows.
    std::optional<int> protocolIndex;
    QString destinationIp;
    QString destinationPort;
    QString localPort;
    friend bool operator==(const ModuleRecordTexts&, const ModuleRecordTexts&) = default;
};
ModuleRecordTexts RecordTextsOf(const ModulePacket& record);
