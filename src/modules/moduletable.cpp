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
    if (find(reply.moduleAddress()))
        return AddResult::Known;
    if (m_count >= kCapacity)
        return AddResult::Full;
    ++m_count;
    record(m_count) = reply;
    return AddResult::Added;
}
