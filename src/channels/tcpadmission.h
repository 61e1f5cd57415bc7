#pragma once

// Which clocks the TCP server lets in, as the command line and the settings give it.
#include "platform/result.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsStore;

// Which clocks a TCP server lets in: a few connections per address (an IPv6 /64 counts as one
// address), and, when the list is not empty, only peers of these networks.
struct TcpAdmission {
    static constexpr int kDefaultPerAddress = 4;
    static constexpr int kMaxPerAddress = 256;
    int perAddress = kDefaultPerAddress;
    QList<QPair<QHostAddress, int>> allowed; // networks as QHostAddress::parseSubnet gives them
};
// The TCP server's admission as the command line gives it for the run, above the settings.
struct TcpServerOptions {
    std::optional<int> perAddress; // --tcp-per-address
    QStringList allowed;           // --tcp-allow, each a network; empty: the setting's
};
// The networks of a list of "address/prefix" texts (an address alone: that host), or the first
// text that is none.
Result<QList<QPair<QHostAddress, int>>> ParseAllowedNetworks(const QStringList& items);
// The number of connections per address as a text holds it (1 to kMaxPerAddress).
std::optional<int> ParsePerAddress(const QString& text);

// The admission of an opening: the command line's, else the settings' ("tcpperaddress",
// "tcpallow"), or why a setting cannot be used.
Result<TcpAdmission> ReadTcpAdmission(SettingsStore& settings, const TcpServerOptions& options);
// For the log: the admission when it is not the default one; empty otherwise.
QString TcpAdmissionLogText(const TcpAdmission& admission);
