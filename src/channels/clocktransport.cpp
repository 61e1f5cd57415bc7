#include "channels/clocktransport.h"

#include "channels/serialchannel.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"

#include <QHostAddress>

UdpTransport::UdpTransport(QObject* parent, HostResolver* resolver, const TargetList& targets,
                           ClockPortSource port)
    : m_channel(new UdpChannel(parent, resolver)), m_targets(targets), m_port(std::move(port))
{
}

std::optional<QString> UdpTransport::open(const QStringList& hosts)
{
    if (const auto failed = m_channel->open())
        return failed;
    // The names are looked up from now on, and never by a send.
    m_channel->resolveAhead(hosts);
    return std::nullopt;
}

void UdpTransport::close()
{
    m_channel->close();
}

std::optional<QString> UdpTransport::sendTo(const QByteArray& datagram, const QHostAddress& address,
                                            quint16 port)
{
    return m_channel->sendTo(datagram, address, port);
}

std::optional<QHostAddress> UdpTransport::knownAddress(const QString& host) const
{
    return m_channel->knownAddress(host);
}

std::optional<QString> UdpToAllTransport::open(const QStringList& hosts)
{
    m_failedFrame.clear();
    m_gotFailedFrame.clear();
    return UdpTransport::open(hosts);
}

std::optional<QString> UdpToAllTransport::send(const QByteArray& frame, const QString&)
{
    // The tick that failed, sent again: the clocks that got it are left out.
    const bool again = !m_failedFrame.isEmpty() && frame == m_failedFrame;
    QList<quint16> got(m_targets.count, 0);
    std::optional<QString> unresolved;
    for (qint32 i = 0; i < m_targets.count; ++i) {
        const PortOrError port = m_port();
        if (!port.ok()) {
            m_failedFrame.clear();
            return port.error;
        }
        if (again && m_gotFailedFrame.value(i) == port.port) {
            got[i] = port.port;
            continue;
        }
        auto failed = m_channel->send(frame, m_targets.addresses[static_cast<size_t>(i)], port.port);
        if (failed) {
            if (!unresolved)
                unresolved = std::move(failed);
        } else {
            got[i] = port.port;
        }
    }
    if (unresolved) {
        m_failedFrame = frame;
        m_gotFailedFrame = got;
    } else {
        m_failedFrame.clear();
    }
    return unresolved;
}

std::optional<QString> UdpToFirstTransport::send(const QByteArray& frame, const QString&)
{
    const PortOrError port = m_port();
    if (!port.ok())
        return port.error;
    return m_channel->send(frame, m_targets.addresses[0], port.port);
}

TcpServerTransport::TcpServerTransport(QObject* parent) : m_channel(new TcpServerChannel(parent)) {}

std::optional<QString> TcpServerTransport::open(const QHostAddress& address, quint16 port)
{
    return m_channel->open(address, port);
}

void TcpServerTransport::close()
{
    m_channel->close();
}

std::optional<QString> TcpServerTransport::send(const QByteArray& frame, const QString&)
{
    m_channel->send(frame);
    return std::nullopt;
}

TcpClientTransport::TcpClientTransport(QObject* parent) : m_channel(new TcpClientChannel(parent)) {}

bool TcpClientTransport::connectTo(const QHostAddress& address, quint16 port)
{
    return m_channel->connectTo(address, port);
}

void TcpClientTransport::connectInBackground(const QString& host, quint16 port,
                                             std::function<void(bool)> done)
{
    m_channel->connectInBackground(host, port, std::move(done));
}

void TcpClientTransport::close()
{
    m_channel->close();
}

std::optional<QString> TcpClientTransport::send(const QByteArray& frame, const QString&)
{
    m_channel->send(frame);
    return std::nullopt;
}

SerialTransport::SerialTransport(QObject* parent) : m_channel(new SerialChannel(parent)) {}

bool SerialTransport::open(const QString& portName)
{
    return m_channel->open(portName);
}

void SerialTransport::close()
{
    m_channel->close();
}

std::optional<QString> SerialTransport::send(const QByteArray&, const QString& serialText)
{
    m_channel->write(serialText.toLatin1());
    return std::nullopt;
}
