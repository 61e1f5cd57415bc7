#pragma once

#include <QString>

#include <optional>

// The serial port list names ports "Com1" to "Com16".
constexpr int kSerialPortCount = 16;

// The list entry of port N: "ComN".
QString SerialPortEntry(int portNumber);

// Port number of a list entry: "Com1" to "Com16" (exact, case-sensitive) give 1 to 16,
// any other text gives 1.
int SerialPortNumber(const QString& entryText);

// Name of the per-user string value that points Com N at a device path on platforms
// without COM ports, for instance "485dev3" = "/dev/ttyUSB0".
QString SerialDeviceSettingName(int portNumber);

// The platform's port for Com N: "COMn" on Windows; elsewhere the configured device path when
// one is set (blanks trimmed, empty counts as unset), else /dev/ttyS<N-1>.
QString SerialDeviceName(int portNumber, const std::optional<QString>& configured);
