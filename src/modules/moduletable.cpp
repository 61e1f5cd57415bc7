/*
 * Keeps the found modules' records in order of discovery, numbered from 1, and turns a record into
 * the texts for the list and the entries. A search reply is added only if find does not know its
 * module address and there is room.
 */
#include "modules/moduletable.h"

void ModuleRecordTable::clear()
{
    m_records.fill(ModulePacket());
    m_count = 0;
}

std::optional<int> ModuleRecordTable::find(const MacBytes& moduleAddress) const
{
    for (int n = 1; n <= m_count; ++n)
        if (record(n).moduleAddress() == moduleAddress)
            return n;
    return std::nullopt;
}

ModuleRecordTable::AddResult ModuleRecordTable::addSearchReply(const QByteArray& datagram)
{
    const ModulePacket reply = ModulePacket::fromDatagram(datagram);
    // Tested before the capacity, so a repeat reply to a full table counts as Known, not Full.
    if (find(reply.moduleAddress()))
        return AddResult::Known;
    if (m_count >= kCapacity)
        return AddResult::Full;
    ++m_count;
    record(m_count) = reply;
    return AddResult::Added;
}

ModuleListRow ListRowOf(const ModulePacket& record)
{
    return {record.shownName(), Ipv4Text(record.ipAddress()), MacText(record.macAddress())};
}

ModuleRecordTexts RecordTextsOf(const ModulePacket& record)
{
    ModuleRecordTexts t;
    t.name = record.shownName();
    t.ipAddress = Ipv4Text(record.ipAddress());
    t.subnetMask = Ipv4Text(record.subnetMask());
    t.gateway = Ipv4Text(record.gateway());
    // Byte 3 gives index 2, "UDP_Server"; a byte outside 1 to 4 leaves protocolIndex at its
    // default.
    if (record.protocol() >= 1 && record.protocol() <= ModuleProtocolNames().size())
        t.protocolIndex = record.protocol() - 1;
    t.destinationIp = Ipv4Text(record.destinationIp());
    t.destinationPort = PortText(record.destinationPort());
    t.localPort = PortText(record.localPort());
    return t;
}
