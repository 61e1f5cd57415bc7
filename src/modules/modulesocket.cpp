#include "modules/modulesocket.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

ModuleSocket::ModuleSocket(const ModuleSocketConfig& config, QObject* parent)
    : QObject(parent), m_config(config), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &ModuleSocket::readPending);
}

bool ModuleSocket::isOpen() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

std::optional<QString> ModuleSocket::open()
{
    if (isOpen())
        return std::nullopt;
    // No address sharing: a second program on the same port must fail here rather than
    // split the replies with us. Qt enables broadcast on every UDP socket.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_config.localPort, QAbstractSocket::DontShareAddress)) {
        const QString why = m_socket->errorString();
        m_socket->abort();
        return why;
    }
    return std::nullopt;
}

quint16 ModuleSocket::boundPort() const
{
    return m_socket->localPort();
}

std::optional<QString> ModuleSocket::send(const QByteArray& datagram)
{
    if (!isOpen())
        return QStringLiteral("socket not bound");
    if (m_socket->writeDatagram(datagram, m_config.broadcastAddress, m_config.destinationPort) != datagram.size())
        return m_socket->errorString();
    return std::nullopt;
}

void ModuleSocket::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram(m_config.receiveLimit);
        emit datagramReceived(d.data());
    }
}
