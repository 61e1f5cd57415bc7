/*
 * Works out which peers the TCP server lets in, from the command line's options first and the
 * stored settings second. The count per address and the network list are chosen separately, so one
 * may come from the options and the other from the settings. A text that cannot be parsed ends the
 * reading with a failure, so no half-read admission comes back.
 */
#include "channels/tcpadmission.h"

#include "platform/settingnames.h"
#include "platform/settingsstore.h"

Result<QList<QPair<QHostAddress, int>>> ParseAllowedNetworks(const QStringList& items)
{
    QList<QPair<QHostAddress, int>> networks;
    for (const QString& item : items) {
        const QString text = item.trimmed();
        // Blank items are skipped, so a trailing semicolon does no harm; a list of blanks alone
        // gives no networks, which lets in every peer.
        if (text.isEmpty())
            continue;
        QPair<QHostAddress, int> network = QHostAddress::parseSubnet(text);
        if (network.first.isNull()) {
            // An address alone: that host.
            QHostAddress host;
            if (text.contains(QLatin1Char('/')) || !host.setAddress(text))
                return Failure(QStringLiteral("'%1' is no network such as 192.168.0.0/24").arg(text));
            network = {host, host.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        networks << network;
    }
    return networks;
}

std::optional<int> ParsePerAddress(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // "0" and "257" give nothing, " 8 " gives 8.
    if (!ok || n < 1 || n > TcpAdmission::kMaxPerAddress)
        return std::nullopt;
    return n;
}

namespace {

Result<int> perAddressSetting(SettingsStore& settings)
{
    const auto text = settings.readString(SettingName::TcpPerAddress);
    const auto n = settings.readInteger(SettingName::TcpPerAddress);
    // The setting may be held as a number or as text; the number wins.
    const std::optional<int> parsed = n ? std::optional<int>(*n) : ParsePerAddress(text.value_or(QString()));
    // A stored number has not passed through ParsePerAddress, so its range is tested here.
    if (!parsed || *parsed < 1 || *parsed > TcpAdmission::kMaxPerAddress)
        return Failure(QStringLiteral("the setting %1 is no number from 1 to %2")
                           .arg(SettingName::TcpPerAddress)
                           .arg(TcpAdmission::kMaxPerAddress));
    return *parsed;
}

} // namespace

Result<TcpAdmission> ReadTcpAdmission(SettingsStore& settings, const TcpServerOptions& options)
{
    TcpAdmission admission;
    if (options.perAddress) {
        // Taken as given; the server clamps it to 1 to 256 when it opens.
        admission.perAddress = *options.perAddress;
    } else if (settings.exists(SettingName::TcpPerAddress)) {
        const Result<int> perAddress = perAddressSetting(settings);
        if (!perAddress)
            return Failure(perAddress.error());
        admission.perAddress = *perAddress;
    }
    QStringList allowed = options.allowed;
    // The setting replaces an empty option list; the two are not merged.
    if (allowed.isEmpty() && settings.exists(SettingName::TcpAllow))
        allowed = settings.readString(SettingName::TcpAllow).value_or(QString()).split(QLatin1Char(';'));
    const auto networks = ParseAllowedNetworks(allowed);
    if (!networks)
        return Failure(
            QStringLiteral("the clocks' networks (%1): %2").arg(SettingName::TcpAllow, networks.error()));
    admission.allowed = *networks;
    return admission;
}

QString TcpAdmissionLogText(const TcpAdmission& admission)
{
    QStringList networks;
    for (const auto& [address, prefix] : admission.allowed)
        networks << QStringLiteral("%1/%2").arg(address.toString()).arg(prefix);
    // One part off its default is enough for a line naming both: 8 per address without networks
    // reads "8 connections per address, from every peer".
    if (networks.isEmpty() && admission.perAddress == TcpAdmission::kDefaultPerAddress)
        return QString();
    return QStringLiteral("the TCP server lets in %1 connections per address, %2")
        .arg(admission.perAddress)
        .arg(networks.isEmpty() ? QStringLiteral("from every peer")
                                : QStringLiteral("only from ") + networks.join(QLatin1Char(';')));
}
