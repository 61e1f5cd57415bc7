#include "channels/clocktransport.h"

#include "channels/serialchannel.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"

#include <QHostAddress>

#include <map>

void ClockTransport::openInBackground(const ChannelEndpoint& at, std::function<void(Result<>)> done)
{
    done(open(at));
}

std::unique_ptr<ClockTransport> MakeClockTransport(const QString& name, const TransportContext& context)
{
    using Make = std::function<std::unique_ptr<ClockTransport>(const TransportContext&)>;
    // One line per transport.
    static const std::map<QString, Make> transports{
        {ProtocolName::TcpServer, [](auto& c) { return std::make_unique<TcpServerChannel>(c.parent); }},
        {ProtocolName::TcpClient, [](auto& c) { return std::make_unique<TcpClientChannel>(c.parent); }},
        {ProtocolName::UdpServer, [](auto& c) { return std::make_unique<UdpToAllTransport>(c); }},
        {ProtocolName::UdpClient, [](auto& c) { return std::make_unique<UdpToFirstTransport>(c); }},
        {kSerialTransportName, [](auto& c) { return std::make_unique<SerialChannel>(c.parent); }},
    };
    const auto found = transports.find(name);
    return found == transports.end() ? nullptr : found->second(context);
}

UdpTransport::UdpTransport(const TransportContext& context)
    : ClockTransport(context.parent), m_channel(*context.udp), m_targets(*context.targets),
      m_port(context.clockPort)
{
}

Result<> UdpTransport::open(const ChannelEndpoint& at)
{
    if (Result<> opened = m_channel.open(); !opened)
        return opened;
    // The names are looked up from now on, and never by a send.
    m_channel.resolveAhead(hostsToResolve(at));
    return Done();
}

void UdpTransport::close()
{
    m_channel.close();
}

bool UdpTransport::isOpen() const
{
    return m_channel.isActive();
}

const ClockTransport::Traits& UdpToAllTransport::traits() const
{
    static const Traits traits{
        .code = OutputChannelCode::UdpServer,
        .portRule = PortRule::Udp,
        .address = AddressUse::None,
        .opened = ChannelText::Opened::ConnectedToList,
        .failure = ChannelText::Failed::UdpSocket,
        .sendsWhileTold = false,
        .connectsToClock = false,
    };
    return traits;
}

Result<> UdpToAllTransport::open(const ChannelEndpoint& at)
{
    m_failedFrame.clear();
    m_gotFailedFrame.clear();
    return UdpTransport::open(at);
}

Result<> UdpToAllTransport::send(const QByteArray& frame, const QString&)
{
    // The tick that failed, sent again: the clocks that got it are left out.
    const bool again = !m_failedFrame.isEmpty() && frame == m_failedFrame;
    QList<quint16> got(m_targets.count, 0);
    Result<> unresolved;
    for (qint32 i = 0; i < m_targets.count; ++i) {
        const Result<quint16> port = m_port();
        if (!port) {
            m_failedFrame.clear();
            return Failure(port.error());
        }
        if (again && m_gotFailedFrame.value(i) == *port) {
            got[i] = *port;
            continue;
        }
        Result<> sent = m_channel.send(frame, m_targets.addresses[static_cast<size_t>(i)], *port);
        if (!sent) {
            if (unresolved)
                unresolved = std::move(sent);
        } else {
            got[i] = *port;
        }
    }
    if (!unresolved) {
        m_failedFrame = frame;
        m_gotFailedFrame = got;
    } else {
        m_failedFrame.clear();
    }
    return unresolved;
}

const ClockTransport::Traits& UdpToFirstTransport::traits() const
{
    static const Traits traits{
        .code = OutputChannelCode::UdpClient,
        .portRule = PortRule::Udp,
        .address = AddressUse::None,
        .opened = ChannelText::Opened::Connected,
        .failure = ChannelText::Failed::UdpSocket,
        .sendsWhileTold = true,
        .connectsToClock = false,
    };
    return traits;
}

Result<> UdpToFirstTransport::send(const QByteArray& frame, const QString&)
{
    const Result<quint16> port = m_port();
    if (!port)
        return Failure(port.error());
    return m_channel.send(frame, m_targets.addresses[0], *port);
}
