#include "modules/moduleinput.h"

#include "platform/numbers.h"

#include <QStringList>

namespace {

// The messages of the entry checks, in the order the checks run.
const QString kIpInvalid = QStringLiteral("IP地址输入错误！");
const QString kMaskInvalid = QStringLiteral("子网掩码输入错误！");
const QString kGatewayInvalid = QStringLiteral("默认网关输入错误！");
const QString kNoProtocol = QStringLiteral("未选择协议类型！");
const QString kDestinationIpInvalid = QStringLiteral("目的IP地址输入错误！");
const QString kDestinationPortInvalid = QStringLiteral("目的端口号输入错误！");
const QString kLocalPortInvalid = QStringLiteral("本地端口号输入错误！");

// The space and every control character below it.
bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

std::optional<quint8> octet(const QString& field)
{
    // A field never holds a blank, so the number rule's leading-space allowance cannot apply.
    const auto v = ParseInteger(field);
    if (!v || *v < 0 || *v > 255)
        return std::nullopt;
    return static_cast<quint8>(*v);
}
} // namespace

std::optional<Ipv4Bytes> ParseIpv4Text(const QString& text)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && !isBlank(text[i]) && text[i] != u'.')
            ++i;
        fields << text.mid(start, i - start);
        if (fields.size() > 4)
            return std::nullopt;
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == u'.') {
            if (i + 1 == n)
                fields << QString();
            do
                ++i;
            while (i < n && isBlank(text[i]));
        }
    }
    if (fields.size() != 4)
        return std::nullopt;
    Ipv4Bytes a{};
    for (int k = 0; k < 4; ++k) {
        const auto b = octet(fields[k]);
        if (!b)
            return std::nullopt;
        a[static_cast<size_t>(k)] = *b;
    }
    return a;
}

std::optional<quint16> ParsePortText(const QString& text)
{
    // A value past 16 bits would go out as some other port; it is refused instead.
    const auto v = ParseInteger(text);
    if (!v || *v < 0 || *v > 65535)
        return std::nullopt;
    return static_cast<quint16>(*v);
}

QByteArray ModuleNameBytes(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    const QString name = text.left(end);
    QByteArray bytes = EncodeGbk(name);
    if (bytes.size() <= ModuleField::NameSize)
        return bytes;
    // Too long for the field: keep whole characters only, so no half of a double-byte
    // character is left at its end.
    bytes.clear();
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype len = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray one = EncodeGbk(name.mid(i, len));
        if (bytes.size() + one.size() > ModuleField::NameSize)
            break;
        bytes += one;
        i += len;
    }
    return bytes;
}

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<bool> DestinationEntriesUsed(const QString& protocolText)
{
    const auto protocol = ModuleProtocolFromName(TrimBlanks(protocolText));
    if (!protocol)
        return std::nullopt;
    return *protocol == ModuleProtocol::TcpClient || *protocol == ModuleProtocol::UdpClient;
}

Result<ModuleParameters> ReadModuleEntries(const ModuleEntries& entries)
{
    ModuleParameters p;
    if (const auto a = ParseIpv4Text(entries.ipAddress))
        p.ipAddress = *a;
    else
        return Failure(kIpInvalid);
    if (const auto a = ParseIpv4Text(entries.subnetMask))
        p.subnetMask = *a;
    else
        return Failure(kMaskInvalid);
    if (const auto a = ParseIpv4Text(entries.gateway))
        p.gateway = *a;
    else
        return Failure(kGatewayInvalid);
    // Blanks alone count as a choice; they name no protocol and leave the module's as it is.
    if (entries.protocol.isEmpty())
        return Failure(kNoProtocol);
    p.protocol = ModuleProtocolFromName(TrimBlanks(entries.protocol));
    if (const auto a = ParseIpv4Text(entries.destinationIp))
        p.destinationIp = *a;
    else
        return Failure(kDestinationIpInvalid);
    if (const auto v = ParsePortText(entries.destinationPort))
        p.destinationPort = *v;
    else
        return Failure(kDestinationPortInvalid);
    if (const auto v = ParsePortText(entries.localPort))
        p.localPort = *v;
    else
        return Failure(kLocalPortInvalid);
    p.name = ModuleNameBytes(entries.name);
    return p;
}
