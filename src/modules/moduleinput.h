#pragma once

#include "modules/modulepacket.h"
#include "platform/result.h"

#include <QString>

#include <optional>

// How the operator's entries of the module window are read: the address text rule, the port
// rule, the module name, and the checks of a parameter write in the order they are made.

// Four fields cut at "." (blanks separate too; blanks beside a dot belong to it; leading and
// trailing blanks are ignored; a dot as the very last character adds an empty field), each a
// signed 32-bit whole number from 0 to 255.
std::optional<Ipv4Bytes> ParseIpv4Text(const QString& text);

// A whole number (leading spaces allowed, nothing after it) from 0 to 65535.
std::optional<quint16> ParsePortText(const QString& text);

// The name entry without its trailing blanks and control characters, as GBK bytes, cut at a
// character boundary so that it fits the 64-byte name field.
QByteArray ModuleNameBytes(const QString& text);

// The protocol text with leading and trailing blanks removed, as the protocol list compares it.
QString TrimBlanks(const QString& text);

// Whether the destination entries take part with the protocol the operator picked or typed:
// not with the servers, with the clients; nothing for a text that names no protocol (the
// entries then stay as they are).
std::optional<bool> DestinationEntriesUsed(const QString& protocolText);

// The texts of the entries of a parameter write.
struct ModuleEntries {
    QString name;
    QString ipAddress;
    QString subnetMask;
    QString gateway;
    QString protocol;
    QString destinationIp;
    QString destinationPort;
    QString localPort;
};

// The parameters of a write, or a failure with the message of the first entry that fails its
// check.
Result<ModuleParameters> ReadModuleEntries(const ModuleEntries& entries);
