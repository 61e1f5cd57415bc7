#pragma once

#include <QString>

#include <array>

// Code of the transport the clock frames go out on.
namespace OutputChannelCode {
constexpr qint32 None = 0;
constexpr qint32 Serial = 1;
constexpr qint32 TcpServer = 2;
constexpr qint32 TcpClient = 3;
constexpr qint32 UdpServer = 4; // a datagram to every target
constexpr qint32 UdpClient = 5; // a datagram to the first target
} // namespace OutputChannelCode

// The clock addresses from the last accepted opening of the network channel. Slots from
// count on keep what an earlier opening put there.
struct TargetList {
    static constexpr int kCapacity = 10;
    std::array<QString, kCapacity> addresses;
    qint32 count = 0;
};
