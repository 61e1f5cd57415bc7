#include "channels/clocktransport.h"

#include "channels/serialchannel.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"

#include <QHostAddress>

#include <type_traits>
#include <vector>

void ClockTransport::openInBackground(const ChannelEndpoint& at, std::function<void(Result<>)> done)
{
    done(open(at));
}

namespace {

using Make = std::unique_ptr<ClockTransport> (*)(const TransportContext&);

// A transport made with what it needs of the context: the datagram transports with the shared
// socket and the targets, the others with their parent alone.
template <class T> std::unique_ptr<ClockTransport> make(const TransportContext& context)
{
    if constexpr (std::is_constructible_v<T, const TransportContext&>)
        return std::make_unique<T>(context);
    else
        return std::make_unique<T>(context.parent);
}

struct TransportEntry {
    QString name;
    bool network; // listed in the protocol box
    Make make;
};

// Every transport, one line each, by its name: for a network transport the one the protocol box
// shows and the "RJ45xylx" setting keeps. The network ones are in the order of the box.
const std::vector<TransportEntry>& transports()
{
    static const std::vector<TransportEntry> table{
        {ProtocolName::TcpServer, true, &make<TcpServerChannel>},
        {ProtocolName::TcpClient, true, &make<TcpClientChannel>},
        {ProtocolName::UdpServer, true, &make<UdpToAllTransport>},
        {ProtocolName::UdpClient, true, &make<UdpToFirstTransport>},
        {kSerialTransportName, false, &make<SerialChannel>},
    };
    return table;
}

} // namespace

std::unique_ptr<ClockTransport> MakeClockTransport(const QString& name, const TransportContext& context)
{
    for (const TransportEntry& entry : transports())
        if (entry.name == name)
            return entry.make(context);
    return nullptr;
}

QStringList NetworkTransportNames()
{
    QStringList names;
    for (const TransportEntry& entry : transports())
        if (entry.network)
            names << entry.name;
    return names;
}

UdpTransport::UdpTransport(const TransportContext& context)
    : ClockTransport(context.parent), m_channel(*context.udp)
{
}

Result<> UdpTransport::open(const ChannelEndpoint& at)
{
    if (Result<> opened = m_channel.open(); !opened)
        return opened;
    m_hosts = at.hosts;
    m_firstHost = at.firstHost;
    m_port = at.port;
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
        .opened = ChannelText::Opened::MessageWithList,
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
    QList<quint16> got(m_hosts.size(), 0);
    Result<> unresolved;
    for (qsizetype i = 0; i < m_hosts.size(); ++i) {
        if (!m_port) {
            m_failedFrame.clear();
            return Failure(m_port.error());
        }
        if (again && m_gotFailedFrame.value(i) == *m_port) {
            got[i] = *m_port;
            continue;
        }
        Result<> sent = m_channel.send(frame, m_hosts[i], *m_port);
        if (!sent) {
            if (unresolved)
                unresolved = std::move(sent);
        } else {
            got[i] = *m_port;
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
        .opened = ChannelText::Opened::Message,
        .failure = ChannelText::Failed::UdpSocket,
        .sendsWhileTold = true,
        .connectsToClock = false,
    };
    return traits;
}

Result<> UdpToFirstTransport::send(const QByteArray& frame, const QString&)
{
    if (!m_port)
        return Failure(m_port.error());
    return m_channel.send(frame, m_firstHost, *m_port);
}
