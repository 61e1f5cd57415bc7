#include "standby/clockportlistener.h"

#include "standby/standbywatch.h"

#include <QUdpSocket>

namespace {

constexpr int kBufferSize = 37; // a frame and one byte: a longer datagram still reads as too long

} // namespace

QString SenderText(const QHostAddress& address)
{
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : address.toString();
}

ClockPortListener::ClockPortListener(StandbyWatch& watch, QObject* parent)
    : QObject(parent), m_watch(watch), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &ClockPortListener::read);
}

ClockPortListener::~ClockPortListener() = default;

Result<> ClockPortListener::listen(const QHostAddress& address, quint16 port)
{
    close();
    if (!m_socket->bind(address, port)) {
        const QString why = m_socket->errorString();
        m_socket->abort();
        return Failure(why);
    }
    return Done();
}

void ClockPortListener::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->close();
}

quint16 ClockPortListener::localPort() const
{
    return m_socket->localPort();
}

void ClockPortListener::read()
{
    // What is left keeps the socket readable, so the next turn of the event loop comes back here.
    // The first read is made even when hasPendingDatagrams() says there is nothing (a readiness
    // that finds nothing, as a datagram with a bad checksum gives): only a read turns the
    // socket's notifier back on, and a standby that stopped hearing would take over for good.
    char buffer[kBufferSize];
    for (int i = 0; i < kReadPerTurn; ++i) {
        if (i > 0 && !m_socket->hasPendingDatagrams())
            break;
        QHostAddress sender;
        const qint64 size = m_socket->readDatagram(buffer, kBufferSize, &sender);
        if (size < 0)
            break; // nothing there, or a pending socket error
        ++m_read;
        m_watch.onDatagram(QByteArray::fromRawData(buffer, size), SenderText(sender));
    }
}
