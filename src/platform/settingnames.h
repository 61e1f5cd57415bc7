#pragma once

#include <QString>

// The names under which the operator's entries are kept in the settings store. They are the
// names the store has always used: renaming one loses the entry of every existing installation.
namespace SettingName {
inline const QString DataFile = QStringLiteral("qvrszwj");  // path of the schedule's data file
inline const QString SntpServer = QStringLiteral("ntpip");  // SNTP server address
inline const QString SntpPort = QStringLiteral("ntpdkh");   // SNTP server port
inline const QString TargetList = QStringLiteral("mbip");   // the clocks' addresses
inline const QString ClockPort = QStringLiteral("mbdkh");   // the clocks' port
inline const QString Protocol = QStringLiteral("RJ45xylx"); // protocol of the network channel
inline const QString SerialPort = QStringLiteral("485dkh"); // serial port number, 1..16
// The channel the operator last opened by a click, "network" or "serial": the one opened again
// without a click at the next start when asked to.
inline const QString LastChannel = QStringLiteral("lastchannel");
// The TCP server's connections per clock address (1..256, default 4), and the clocks' networks
// it lets in ("192.168.0.0/24;10.1.0.0/16"; empty or absent: every peer).
inline const QString TcpPerAddress = QStringLiteral("tcpperaddress");
inline const QString TcpAllow = QStringLiteral("tcpallow");
// Without a window: the automatic calibration's largest step in seconds (an integer); a larger
// offset is refused. --max-step overrides it.
inline const QString MaxStep = QStringLiteral("maxstep");
} // namespace SettingName
