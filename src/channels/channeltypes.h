#pragma once

#include <QString>

#include <array>

// The names of the network transports that the code names itself. The protocol box lists the
// names of the factory's table (NetworkTransportNames(), clocktransport.h), in its order; the
// settings keep the operator's choice by the same name.
namespace ProtocolName {
inline const QString TcpServer = QStringLiteral("TCP_Server"); // the clocks connect to us
inline const QString TcpClient = QStringLiteral("TCP_Client"); // we connect to the first clock
inline const QString UdpServer = QStringLiteral("UDP_Server"); // a datagram to every clock
inline const QString UdpClient = QStringLiteral("UDP_Client"); // a datagram to the first clock
} // namespace ProtocolName

// Values of the "lastchannel" setting: the channel the operator last opened by a click.
namespace LastChannelName {
inline const QString Network = QStringLiteral("network");
inline const QString Serial = QStringLiteral("serial");
} // namespace LastChannelName

// Code of the transport the clock frames go out on; each transport names its own in its Traits.
enum class OutputChannelCode : qint32 {
    None = 0,
    Serial = 1,
    TcpServer = 2,
    TcpClient = 3,
    UdpServer = 4, // a datagram to every target
    UdpClient = 5, // a datagram to the first target
};

// The clock addresses from the last accepted opening of the network channel. Slots from
// count on keep what an earlier opening put there.
struct TargetList {
    static constexpr int kCapacity = 10;
    std::array<QString, kCapacity> addresses;
    qint32 count = 0;
};
