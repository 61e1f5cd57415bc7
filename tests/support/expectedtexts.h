#pragma once

// The texts the operator reads, as the tests expect them, written out here once: a message the
// program changes is one edit in its subsystem's texts in src and one edit here. Literal on
// purpose: a test that took the program's own constant would pass whatever the text became.
#include <QString>

namespace ExpectedText {

// ---- the schedule and its data file

// (end of the schedule's texts)

// ---- the countdown and the clock frame

// (end of the countdown's texts)

// ---- the output channels

inline const QString kNetworkOpenCaption = QStringLiteral("打开协议端口");
inline const QString kNetworkCloseCaption = QStringLiteral("关闭协议端口");
inline const QString kSerialOpenCaption = QStringLiteral("打开端口");
inline const QString kSerialCloseCaption = QStringLiteral("关闭端口");
inline const QString kNetworkClosed = QStringLiteral("已关闭协议端口，不再进行传输数据。");
inline const QString kTooManyClocks = QStringLiteral("子钟数量超出范围请检查");
inline const QString kConnected = QStringLiteral("连接成功可以传输了。");
// Followed by the clocks of the list, two spaces before each.
inline const QString kConnectedToList = QStringLiteral("连接成功可以传输了。向以下IP地址发送数据");
inline const QString kConnectFailed = QStringLiteral("连接失败。。。。");
// Followed by the system's reason.
inline const QString kTcpServerFailed = QStringLiteral("TCP服务端口打开失败，协议端口未打开：");
inline const QString kNoSerialPortChosen = QStringLiteral("选择相应的端口。");
inline const QString kSerialPortRefused = QStringLiteral("串口不存在或被占用。");
inline const QString kSerialOpened = QStringLiteral("串口打开成功。");
// Followed by the system's reason.
inline const QString kSerialLost = QStringLiteral("串口连接中断，设备恢复后自动重新打开：");
// .arg(host, reason)
inline const QString kNameNotResolved = QStringLiteral("无法解析地址“%1”：%2");
// .arg(text)
inline const QString kPortOutOfRange = QStringLiteral("端口号“%1”超出范围（0～65535）。");

// (end of the channels' texts)

// ---- the calibration

// (end of the calibration's texts)

// ---- the module window

// (end of the module window's texts)

// ---- the standby

// .arg(the primary's address)
inline const QString kStandbyListening = QStringLiteral("备用：监听主机 %1");
inline const QString kStandbyTakenOver = QStringLiteral("备用：已接管");

// (end of the standby's texts)

// ---- the main window's captions

// (end of the captions)

} // namespace ExpectedText
