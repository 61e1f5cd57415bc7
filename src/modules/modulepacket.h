#pragma once

#include "platform/gbktext.h" // EncodeGbk and DecodeGbk, for the name field

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The one datagram the CH9126 Ethernet modules of the clocks speak: 368 bytes, the same layout
// for requests and replies. A module's reply is kept whole as its record, and a parameter write
// sends that record back with the edited fields replaced.

inline constexpr int kModulePacketSize = 368;

using MacBytes = std::array<quint8, 6>;  // moduleAddress and macAddress
using Ipv4Bytes = std::array<quint8, 4>; // first octet first

// Offsets of the fields the program reads or writes.
namespace ModuleField {
inline constexpr int Magic = 0; // 19 bytes of ASCII
inline constexpr int Name = 68; // 64 bytes, GBK, padded with 00
inline constexpr int NameSize = 64;
inline constexpr int NameShownSize = 55; // what is read back: 68 to 122
inline constexpr int Command = 140;
inline constexpr int ModuleAddress = 141;
inline constexpr int HostAddress = 147;
inline constexpr int MacAddress = 165;
inline constexpr int IpAddress = 171;
inline constexpr int SubnetMask = 175;
inline constexpr int Gateway = 179;
inline constexpr int Protocol = 227;
inline constexpr int DestinationIp = 230;
inline constexpr int DestinationPort = 234; // low byte first
inline constexpr int LocalPort = 237;       // low byte first
} // namespace ModuleField

// Command codes; a reply carries its request's code with the high bit set.
namespace ModuleCommand {
inline constexpr quint8 Search = 0x04;
inline constexpr quint8 SearchReply = 0x84;
inline constexpr quint8 WriteParameters = 0x01;
inline constexpr quint8 WriteReply = 0x81;
inline constexpr quint8 FactoryReset = 0x03;
inline constexpr quint8 ResetReply = 0x83;
} // namespace ModuleCommand

// The protocol-type byte, 1 to 4 in the order of the window's protocol list.
enum class ModuleProtocol : quint8 { TcpServer = 1, TcpClient = 2, UdpServer = 3, UdpClient = 4 };

// "TCP_Server", "TCP_Client", "UDP_Server", "UDP_Client": list index = code - 1.
const QStringList& ModuleProtocolNames();
// The protocol an item text names exactly; nothing for any other text.
std::optional<ModuleProtocol> ModuleProtocolFromName(const QString& text);

// What a parameter write puts into the module's record.
struct ModuleParameters {
    QByteArray name; // GBK bytes; only the first 64 are ever written
    Ipv4Bytes ipAddress{};
    Ipv4Bytes subnetMask{};
    Ipv4Bytes gateway{};
    std::optional<ModuleProtocol> protocol; // none: the record's byte goes out unchanged
    Ipv4Bytes destinationIp{};
    quint16 destinationPort = 0;
    quint16 localPort = 0;
};

class ModulePacket {
public:
    ModulePacket() { m_bytes.fill(0); }

    // A received datagram laid over 368 bytes of 00: shorter ones read 00 past their end,
    // longer ones are cut at 368 bytes.
    static ModulePacket fromDatagram(const QByteArray& datagram);

    QByteArray toByteArray() const;
    const std::array<quint8, kModulePacketSize>& bytes() const { return m_bytes; }
    quint8 at(int offset) const { return m_bytes.at(static_cast<size_t>(offset)); }
    void setAt(int offset, quint8 value) { m_bytes.at(static_cast<size_t>(offset)) = value; }

    // Puts a reply's bytes over the first bytes of this record (at most 368); the rest stays.
    void overlay(const QByteArray& datagram);

    quint8 command() const { return at(ModuleField::Command); }
    MacBytes moduleAddress() const { return mac(ModuleField::ModuleAddress); }
    MacBytes macAddress() const { return mac(ModuleField::MacAddress); }
    Ipv4Bytes ipAddress() const { return ipv4(ModuleField::IpAddress); }
    Ipv4Bytes subnetMask() const { return ipv4(ModuleField::SubnetMask); }
    Ipv4Bytes gateway() const { return ipv4(ModuleField::Gateway); }
    quint8 protocol() const { return at(ModuleField::Protocol); }
    Ipv4Bytes destinationIp() const { return ipv4(ModuleField::DestinationIp); }
    quint16 destinationPort() const { return port(ModuleField::DestinationPort); }
    quint16 localPort() const { return port(ModuleField::LocalPort); }

    // Bytes 68 to 122, the part of the name field that is read back.
    QByteArray shownNameBytes() const;
    // Those bytes up to the first 00, as GBK text.
    QString shownName() const;

    // Writers used by the request builders and by the simulated module.
    void setModuleAddress(const MacBytes& a) { setMac(ModuleField::ModuleAddress, a); }
    void setMacAddress(const MacBytes& a) { setMac(ModuleField::MacAddress, a); }
    void setIpAddress(const Ipv4Bytes& a) { setIpv4(ModuleField::IpAddress, a); }
    void setSubnetMask(const Ipv4Bytes& a) { setIpv4(ModuleField::SubnetMask, a); }
    void setGateway(const Ipv4Bytes& a) { setIpv4(ModuleField::Gateway, a); }
    void setDestinationIp(const Ipv4Bytes& a) { setIpv4(ModuleField::DestinationIp, a); }
    void setDestinationPort(quint16 p) { setPort(ModuleField::DestinationPort, p); }
    void setLocalPort(quint16 p) { setPort(ModuleField::LocalPort, p); }
    // The name's first 64 bytes, the rest of the field 00; nothing reaches offset 132.
    void setName(const QByteArray& name);

    friend bool operator==(const ModulePacket&, const ModulePacket&) = default;

private:
    MacBytes mac(int offset) const;
    Ipv4Bytes ipv4(int offset) const;
    quint16 port(int offset) const;
    void setMac(int offset, const MacBytes& a);
    void setIpv4(int offset, const Ipv4Bytes& a);
    void setPort(int offset, quint16 p);

    std::array<quint8, kModulePacketSize> m_bytes;
};

// The broadcast search for every module.
ModulePacket BuildSearchRequest();
// A factory reset for the module with the given address.
ModulePacket BuildFactoryResetRequest(const MacBytes& moduleAddress);
// The module's record with the parameters written into it.
ModulePacket BuildWriteRequest(const ModulePacket& record, const ModuleParameters& parameters);

// Text forms shown by the window.
QString Ipv4Text(const Ipv4Bytes& a); // 192.168.0.200
QString MacText(const MacBytes& a);   // 00:E0:4C:36:35:5A
QString PortText(quint16 port);       // 5000
