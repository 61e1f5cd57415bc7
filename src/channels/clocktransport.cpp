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

Result<QList<QPair<QHostAddress, int>>> ParseAllowedNetworks(const QStringList& items)
{
    QList<QPair<QHostAddress, int>> networks;
    for (const QString& item : items) {
        const QString text = item.trimmed();
        if (text.isEmpty())
            continue;
        QPair<QHostAddress, int> network = QHostAddress::parseSubnet(text);
        if (network.first.isNull()) {
            // An address alone: that host.
            QHostAddress host;
            if (text.contains(QLatin1Char('/')) || !host.setAddress(text))
                return Failure(QStringLiteral("'%1' is no network such as 192.168.0.0/24").arg(text));
            network = {host, host.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        networks << network;
    }
    return networks;
}

std::optional<int> ParsePerAddress(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > TcpAdmission::kMaxPerAddress)
        return std::nullopt;
    return n;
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
