#include "channels/hostlookup.h"

#include "platform/numbers.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

Result<quint16> ParseTcpPort(const QString& text)
{
    if (ParseInteger(text))
        return ParseClockPort(text);
    const QByteArray name = text.trimmed().toLatin1();
    if (!name.isEmpty()) {
        // getservbyname reads the system's services table; it is called on the UI thread only.
        if (const servent* s = ::getservbyname(name.constData(), "tcp"))
            return ntohs(static_cast<quint16>(s->s_port));
    }
    return Failure(InvalidIntegerText(text));
}
