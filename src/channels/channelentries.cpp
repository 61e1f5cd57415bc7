/*
 * Reads the channel entries back from the settings store; nullopt tells the caller that there is
 * nothing usable, so its entry stays as it is.
 */
#include "channels/channelentries.h"

#include "channels/clocktransport.h"
#include "channels/serialnames.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"

std::optional<QString> StoredEntryText(SettingsStore& settings, const QString& name)
{
    if (!settings.exists(name))
        return std::nullopt;
    return settings.readString(name);
}

std::optional<QString> StoredProtocol(SettingsStore& settings)
{
    const std::optional<QString> stored = StoredEntryText(settings, SettingName::Protocol);
    if (!stored)
        return std::nullopt;
    const QStringList names = NetworkTransportNames();
    // Case matters, outer white space does not; the name returned is the list's own, without that
    // space.
    const qsizetype i = names.indexOf(stored->trimmed());
    if (i < 0)
        return std::nullopt;
    return names[i];
}

std::optional<QString> StoredSerialPortEntry(SettingsStore& settings)
{
    if (!settings.exists(SettingName::SerialPort))
        return std::nullopt;
    const auto n = settings.readInteger(SettingName::SerialPort);
    // An unreadable number, 0 and kSerialPortCount + 1 all count as absent; n is tested before it
    // is read.
    if (!n || *n < 1 || *n > kSerialPortCount)
        return std::nullopt;
    return SerialPortEntry(*n);
}

QString SerialDevice(SettingsStore& settings, int portNumber)
{
    // Stays empty on Windows, where the port number alone is passed on.
    std::optional<QString> configured;
#ifndef Q_OS_WIN
    configured = settings.readString(SerialDeviceSettingName(portNumber));
#else
    Q_UNUSED(settings);
#endif
    return SerialDeviceName(portNumber, configured);
}
