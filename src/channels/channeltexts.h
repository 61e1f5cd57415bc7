#pragma once

// Every text of the output channels that the operator reads: the captions of the two buttons,
// the messages of opening, closing and failing, in one place. The I/O classes hand back the
// system's reason; the controller words the box with these.
#include <QString>
#include <QStringList>

namespace ChannelText {

inline const QString NetworkOpenCaption = QStringLiteral("打开协议端口");
inline const QString NetworkCloseCaption = QStringLiteral("关闭协议端口");
inline const QString SerialOpenCaption = QStringLiteral("打开端口");
inline const QString SerialCloseCaption = QStringLiteral("关闭端口");

inline const QString NetworkClosed = QStringLiteral("已关闭协议端口，不再进行传输数据。");
inline const QString TooManyClocks = QStringLiteral("子钟数量超出范围请检查");
inline const QString Connected = QStringLiteral("连接成功可以传输了。");
inline const QString ConnectedToList = QStringLiteral("连接成功可以传输了。向以下IP地址发送数据");
inline const QString ConnectFailed = QStringLiteral("连接失败。。。。");

inline const QString NoSerialPortChosen = QStringLiteral("选择相应的端口。");
inline const QString SerialPortRefused = QStringLiteral("串口不存在或被占用。");
inline const QString SerialOpened = QStringLiteral("串口打开成功。");

// The message once a network channel is open: none, the message Connected, or
// ConnectedToList with the list of clocks (TargetListText).
enum class Opened { None, Message, MessageWithList };
QString OpenedMessage(Opened kind, const QStringList& items);

// Why a network channel did not open, from the system's (or the resolver's) reason.
enum class Failed { UdpSocket, TcpListen, TcpConnect };
QString OpenFailure(Failed kind, const QString& why);
// The UDP socket's refusal is told in an error box, the others in an information box.
bool OpenFailureIsError(Failed kind);
// The UDP socket refused (also when a send or the remote shutdown opens it again).
QString UdpSocketRefused(const QString& why);
// A clock's name that does not resolve.
QString NameNotResolved(const QString& host, const QString& why);
// A port box out of range.
QString PortOutOfRange(const QString& text);
// The serial line lost while the channel was open; reason: the system's text.
QString SerialLost(const QString& reason);
// The TCP client's clock closed or reset the connection; reason: the system's text.
QString ClockConnectionLost(const QString& reason);

} // namespace ChannelText
