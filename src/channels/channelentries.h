#pragma once

// The channel entries as the settings keep them from the last run: each value, or none when it
// is absent or cannot be an entry.
#include <QString>

#include <optional>

class SettingsStore;

// "mbip", "mbdkh": the text as stored.
std::optional<QString> StoredEntryText(SettingsStore& settings, const QString& name);
// "RJ45xylx": the name of a network transport (NetworkTransportNames()), an exact,
// case-sensitive match of the trimmed text.
std::optional<QString> StoredProtocol(SettingsStore& settings);
// "485dkh": N for ComN, as the list names it; a number outside 1..kSerialPortCount counts as
// absent.
std::optional<QString> StoredSerialPortEntry(SettingsStore& settings);
// The device of Com N: where its setting points it (not on Windows, which has COM ports), else
// the platform's (SerialDeviceName).
QString SerialDevice(SettingsStore& settings, int portNumber);
