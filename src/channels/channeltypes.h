#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The protocols of the network channel, as the protocol box lists them and the settings keep
// the operator's choice.
namespace ProtocolName {
inline const QString TcpServer = QStringLiteral("TCP_Server"); // the clocks connect to us
inline const QString TcpClient = QStringLiteral("TCP_Client"); // we connect to the first clock
inline const QString UdpServer = QStringLiteral("UDP_Server"); // a datagram to every clock
inline const QString UdpClient = QStringLiteral("UDP_Client"); // a datagram to the first clock
} // namespace ProtocolName

// The four in the order of the protocol box.
inline QStringList ProtocolNames()
{
    return {ProtocolName::TcpServer, ProtocolName::TcpClient, ProtocolName::UdpServer,
            ProtocolName::UdpClient};
}

// Code of the transport the clock frames go out on.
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
