/*
 * Turns module parameters into 368-byte frames and reads them back out. A search or reset request
 * starts as a zeroed frame that requestFrame fills with the magic, command and addresses; a write
 * starts as a copy of the module's record, so bytes with no field here go back as they came. The
 * field accessors share a few helpers that copy to and from one byte array at a given offset.
 */
#include "modules/modulepacket.h"

#include <algorithm>

namespace {
constexpr char kMagic[] = "CH9126_MODULE_V1.03"; // 19 bytes, no terminator in the packet
constexpr MacBytes kEveryModule = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr MacBytes kHostAddress = {0x00, 0xE0, 0x4C, 0x36, 0x35, 0x5A};

ModulePacket requestFrame(quint8 command, const MacBytes& moduleAddress)
{
    ModulePacket p;
    // The count leaves out the literal's terminator, so a magic text of another length needs this
    // number changed with it.
    for (int i = 0; i < 19; ++i)
        p.setAt(ModuleField::Magic + i, static_cast<quint8>(kMagic[i]));
    p.setAt(ModuleField::Command, command);
    p.setModuleAddress(moduleAddress);
    for (int i = 0; i < 6; ++i)
        p.setAt(ModuleField::HostAddress + i, kHostAddress[static_cast<size_t>(i)]);
    return p;
}
} // namespace

const QStringList& ModuleProtocolNames()
{
    static const QStringList names = {QStringLiteral("TCP_Server"), QStringLiteral("TCP_Client"),
                                      QStringLiteral("UDP_Server"), QStringLiteral("UDP_Client")};
    return names;
}

std::optional<ModuleProtocol> ModuleProtocolFromName(const QString& text)
{
    // The match is exact and case-sensitive. The list order must follow the enum: "UDP_Server" is
    // found at index 2 and becomes code 3.
    const qsizetype i = ModuleProtocolNames().indexOf(text);
    if (i < 0)
        return std::nullopt;
    return static_cast<ModuleProtocol>(i + 1);
}

ModulePacket ModulePacket::fromDatagram(const QByteArray& datagram)
{
    ModulePacket p;
    p.overlay(datagram);
    return p;
}

QByteArray ModulePacket::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), kModulePacketSize);
}

void ModulePacket::overlay(const QByteArray& datagram)
{
    const auto n = std::min<qsizetype>(datagram.size(), kModulePacketSize);
    std::copy_n(reinterpret_cast<const quint8*>(datagram.constData()), n, m_bytes.begin());
}

QByteArray ModulePacket::shownNameBytes() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()) + ModuleField::Name,
                      ModuleField::NameShownSize);
}

QString ModulePacket::shownName() const
{
    QByteArray bytes = shownNameBytes();
    // A name that fills all 55 shown bytes has no 00 and is decoded whole.
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return DecodeGbk(bytes);
}

void ModulePacket::setName(const QByteArray& name)
{
    const auto n = std::min<qsizetype>(name.size(), ModuleField::NameSize);
    auto field = m_bytes.begin() + ModuleField::Name;
    // Clearing the field first keeps the tail of an older, longer name from showing behind a
    // shorter one.
    std::fill_n(field, ModuleField::NameSize, quint8(0));
    std::copy_n(reinterpret_cast<const quint8*>(name.constData()), n, field);
}

// Unlike at(), the copy is not bounds-checked: six bytes must fit, so the offset may be 362 at
// most.
MacBytes ModulePacket::mac(int offset) const
{
    MacBytes a;
    std::copy_n(m_bytes.begin() + offset, a.size(), a.begin());
    return a;
}

Ipv4Bytes ModulePacket::ipv4(int offset) const
{
    Ipv4Bytes a;
    std::copy_n(m_bytes.begin() + offset, a.size(), a.begin());
    return a;
}

quint16 ModulePacket::port(int offset) const
{
    // Port 5000 is 0x1388 and lies in the frame as 88 13, which gives 0x13 * 256 + 0x88 = 4864 +
    // 136.
    return static_cast<quint16>(at(offset + 1) * 256 + at(offset));
}

void ModulePacket::setMac(int offset, const MacBytes& a)
{
    std::copy(a.begin(), a.end(), m_bytes.begin() + offset);
}

void ModulePacket::setIpv4(int offset, const Ipv4Bytes& a)
{
    std::copy(a.begin(), a.end(), m_bytes.begin() + offset);
}

void ModulePacket::setPort(int offset, quint16 p)
{
    setAt(offset, static_cast<quint8>(p & 0xFF));
    setAt(offset + 1, static_cast<quint8>(p >> 8));
}

ModulePacket BuildSearchRequest()
{
    return requestFrame(ModuleCommand::Search, kEveryModule);
}

ModulePacket BuildFactoryResetRequest(const MacBytes& moduleAddress)
{
    return requestFrame(ModuleCommand::FactoryReset, moduleAddress);
}

ModulePacket BuildWriteRequest(const ModulePacket& record, const ModuleParameters& parameters)
{
    ModulePacket p = record;
    p.setName(parameters.name);
    // A record taken from a search reply still holds 0x84 here, so the command has to be replaced
    // before the copy can go out as a request.
    p.setAt(ModuleField::Command, ModuleCommand::WriteParameters);
    p.setIpAddress(parameters.ipAddress);
    p.setSubnetMask(parameters.subnetMask);
    p.setGateway(parameters.gateway);
    // The firmware expects these three flag bytes in every write.
    p.setAt(196, 0x01);
    p.setAt(213, 0x00);
    p.setAt(226, 0x01);
    if (parameters.protocol)
        p.setAt(ModuleField::Protocol, static_cast<quint8>(*parameters.protocol));
    p.setDestinationIp(parameters.destinationIp);
    p.setDestinationPort(parameters.destinationPort);
    p.setAt(236, 0x00);
    p.setLocalPort(parameters.localPort);
    return p;
}

QString Ipv4Text(const Ipv4Bytes& a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

QString MacText(const MacBytes& a)
{
    // Each byte takes two digits, so 0x05 gives "05" and the text is always 17 characters long.
    QStringList parts;
    for (quint8 b : a)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

QString PortText(quint16 port)
{
    return QString::number(port);
}
