#include "channels/serialnames.h"

int SerialPortNumber(const QString& entryText)
{
    for (int n = 1; n <= 16; ++n)
        if (entryText == QStringLiteral("Com%1").arg(n))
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
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}
