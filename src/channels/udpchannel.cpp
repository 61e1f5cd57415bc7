#include "channels/udpchannel.h"

#include "channels/hostlookup.h"

#include <QNetworkProxy>
#include <QUdpSocket>

UdpChannel::UdpChannel(QObject* parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
    // The clocks are on the LAN: no proxy, and no look-up of the system's proxy settings, which
    // starts a thread of its own and aborts the program when no descriptor is left for it.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpChannel::drop);
}

UdpChannel::~UdpChannel() = default;

std::optional<QString> UdpChannel::open()
{
    if (isActive())
        return std::nullopt;
    if (!m_socket->bind(QHostAddress::Any, 0)) {
        const QString why = m_socket->errorString();
        m_socket->abort();
        return QStringLiteral("无法打开UDP端口：%1").arg(why);
    }
    return std::nullopt;
}

void UdpChannel::close()
{
    m_socket->abort();
}

bool UdpChannel::isActive() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

quint16 UdpChannel::localPort() const
{
    return m_socket->localPort();
}

std::optional<QString> UdpChannel::send(const QByteArray& datagram, const QString& host, quint16 port)
{
    if (const auto failed = open())
        return failed;
    const AddressOrError target = ResolveHost(host);
    if (!target.ok())
        return target.error;
    m_socket->writeDatagram(datagram, target.address, port);
    return std::nullopt;
}

void UdpChannel::drop()
{
    // A few datagrams per turn of the event loop: a stream of them must not hold the ticks. What
    // is left keeps the socket readable, so the next turn comes back here; what the receive
    // buffer cannot hold meanwhile the system drops.
    for (int i = 0; i < kDropPerTurn && m_socket->hasPendingDatagrams(); ++i)
        if (m_socket->readDatagram(nullptr, 0) < 0)
            break; // a pending socket error, not a datagram
}
