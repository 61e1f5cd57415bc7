#pragma once

#include "channels/channeltypes.h"

#include <QString>

// What the operator's entries hold before any setting is restored: the window's boxes start
// with these, and the headless program hands the same texts to the controllers, so that both
// shapes send the same frames from the same settings.
namespace EntryDefaults {

inline QString sntpServer()
{
    return QStringLiteral("192.168.0.69");
}
inline QString sntpPort()
{
    return QStringLiteral("123");
}
inline QString calibrationMinutes()
{
    return QStringLiteral("1");
}
inline QString targetList()
{
    return QStringLiteral("192.168.0.46;192.168.0.47;192.168.0.48");
}
inline QString clockPort()
{
    return QStringLiteral("5000");
}
inline QString protocol()
{
    return ProtocolName::UdpServer;
}
constexpr int kSerialPortIndex = 0; // "Com1"

} // namespace EntryDefaults
