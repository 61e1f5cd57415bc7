#include "channels/udpchannel.h"

#include "channels/hostlookup.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

UdpChannel::UdpChannel(QObject* parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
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
    while (m_socket->hasPendingDatagrams())
        if (!m_socket->receiveDatagram().isValid())
            break; // a pending socket error, not a datagram
}
