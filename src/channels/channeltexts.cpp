#include "channels/channeltexts.h"

#include "channels/addresstext.h"

namespace ChannelText {

QString OpenedMessage(Opened kind, const QStringList& items)
{
    switch (kind) {
    case Opened::None:
        return QString();
    case Opened::Message:
        return Connected;
    case Opened::MessageWithList:
        return ConnectedToList + TargetListText(items);
    }
    return QString();
}

QString OpenFailure(Failed kind, const QString& why)
{
    switch (kind) {
    case Failed::UdpSocket:
        return UdpSocketRefused(why);
    case Failed::TcpListen:
        return QStringLiteral("TCP服务端口打开失败，协议端口未打开：%1").arg(why);
    case Failed::TcpConnect:
        // The reason in why is dropped: the operator reads the same fixed text for each failed
        // connection.
        return ConnectFailed;
    }
    return ConnectFailed;
}

bool OpenFailureIsError(Failed kind)
{
    return kind == Failed::UdpSocket;
}

QString UdpSocketRefused(const QString& why)
{
    return QStringLiteral("无法打开UDP端口：%1").arg(why);
}

QString NameNotResolved(const QString& host, const QString& why)
{
    // Both places are filled in one pass, so a "%2" within host stays as typed; chained arg calls
    // would replace it with why.
    return QStringLiteral("无法解析地址“%1”：%2").arg(host, why);
}

QString PortOutOfRange(const QString& text)
{
    return QStringLiteral("端口号“%1”超出范围（0～65535）。").arg(text);
}

QString SerialLost(const QString& reason)
{
    return QStringLiteral("串口连接中断，设备恢复后自动重新打开：%1").arg(reason);
}

QString ClockConnectionLost(const QString& reason)
{
    return QStringLiteral("与子钟的TCP连接中断，子钟恢复后自动重新连接：%1").arg(reason);
}

} // namespace ChannelText
