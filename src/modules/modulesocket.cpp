#include "modules/modulesocket.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

ModuleSocket::ModuleSocket(const ModuleSocketConfig& config, QObject* parent)
    : QObject(parent), m_config(config), m_socket(new QUdpSocket(this))
{
    // No proxy: its look-up of the system's settings starts a thread, which aborts the program
    // when no descriptor is left.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QUdpSocket::readyRead, this, &ModuleSocket::readPending);
}

bool ModuleSocket::isOpen() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

Result<> ModuleSocket::open()
{
    if (isOpen())
        return Done();
    // No address sharing: a second program on the same port must fail here rather than
    // split the replies with us. Qt enables broadcast on every UDP socket.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_config.localPort, QAbstractSocket::DontShareAddress)) {
        const QString why = m_socket->errorString();
        m_socket->abort();
        return Failure(why);
    }
    return Done();
}

quint16 ModuleSocket::boundPort() const
{
    return m_socket->localPort();
}

Result<> ModuleSocket::send(const QByteArray& datagram)
{
    if (!isOpen())
        return Failure(QStringLiteral("socket not bound"));
    if (m_socket->writeDatagram(datagram, m_config.broadcastAddress, m_config.destinationPort) !=
        datagram.size())
        return Failure(m_socket->errorString());
    return Done();
}

void ModuleSocket::readPending()
{
    // Draining everything here would, under a stream of datagrams, never return to the event
    // loop; after a few milliseconds the rest waits for the next turn. But the first datagram
    // is read whatever the time and whatever hasPendingDatagrams() says: the socket turns its
    // read notifier back on only when it is read, and a notification left without a read turns
    // it off for good at the next one. (A slow first look, or a readiness that finds nothing,
    // as a datagram with a bad checksum gives, is all it takes.) A read that finds nothing just
    // fails; it turns the notifier on all the same.
    constexpr qint64 kTurnMs = 5;
    QElapsedTimer turn;
    turn.start();
    do {
        const QNetworkDatagram d = m_socket->receiveDatagram(m_config.receiveLimit);
        if (!d.isValid())
            break; // nothing there after all, or a pending socket error
        emit datagramReceived(d.data());
    } while (isOpen() && turn.elapsed() < kTurnMs && m_socket->hasPendingDatagrams());
    // What is left makes the socket readable again at the next turn, which comes back here.
}
