/*
 * Builds each serial name from the port number, and reads an entry back by rebuilding the
 * candidates.
 */
#include "channels/serialnames.h"

QString SerialPortEntry(int portNumber)
{
    return QStringLiteral("Com%1").arg(portNumber);
}

int SerialPortNumber(const QString& entryText)
{
    // Comparing with SerialPortEntry's own output keeps both directions in step if the format
    // changes.
    for (int n = 1; n <= kSerialPortCount; ++n)
        if (entryText == SerialPortEntry(n))
            return n;
    return 1;
}

QString SerialDeviceSettingName(int portNumber)
{
    return QStringLiteral("485dev%1").arg(portNumber);
}

QString SerialDeviceName(int portNumber, const std::optional<QString>& configured)
{
#ifdef Q_OS_WIN
    Q_UNUSED(configured);
    return QStringLiteral("COM%1").arg(portNumber);
#else
    if (configured && !configured->trimmed().isEmpty())
        return configured->trimmed();
    // These devices count from 0, so port 3 becomes /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}
