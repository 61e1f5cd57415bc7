#include "channels/hostlookup.h"

#include "channels/channeltexts.h"
#include "platform/numbers.h"

#include <QHostInfo>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

AddressOrError ResolveHost(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                return a;
        return info.addresses().first();
    }
    const QString why =
        info.error() == QHostInfo::NoError ? QStringLiteral("Host not found") : info.errorString();
    return Failure(ChannelText::NameNotResolved(host, why));
}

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
