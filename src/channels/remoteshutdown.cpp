#include "channels/remoteshutdown.h"

#include "channels/addresstext.h"
#include "channels/hostresolver.h"
#include "channels/udpchannel.h"
#include "clock/clockframe.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <utility>

RemoteShutdown::RemoteShutdown(UdpChannel& udp, HostResolver& resolver, Tell tell, QObject* parent)
    : QObject(parent), m_udp(udp), m_resolver(resolver), m_tell(std::move(tell))
{
}

void RemoteShutdown::send(const QStringList& hosts, const QString& portText)
{
    if (hosts.isEmpty())
        return;
    const Result<quint16> port = ParseClockPort(portText);
    if (!port)
        return m_tell(port.error());
    const ClockFrameBytes frame = ShutdownFrame();
    const QByteArray datagram(reinterpret_cast<const char*>(frame.data()),
                              static_cast<qsizetype>(frame.size()));
    const auto told = std::make_shared<bool>(false);
    const auto tell = [this, told](const QString& text) {
        if (!std::exchange(*told, true))
            m_tell(text);
    };
    const auto sendFour = [this, datagram, port = *port, tell](const QHostAddress& address) {
        for (int copy = 0; copy < 4; ++copy)
            if (const Result<> sent = m_udp.sendTo(datagram, address, port); !sent) {
                tell(sent.error());
                return;
            }
    };
    for (const QString& host : hosts) {
        if (const auto known = m_udp.knownAddress(host)) {
            sendFour(*known);
            continue;
        }
        m_resolver.lookup(host, this, [sendFour, tell](const AddressOrError& answer) {
            if (answer.ok())
                sendFour(*answer);
            else
                tell(answer.error());
        });
    }
}
