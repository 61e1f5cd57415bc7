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
    // A turn is queued already: the socket's readiness waits for it (Qt turns the notifier off
    // until the next read).
    if (m_turnQueued)
        return;
    // The first read is made even when hasPendingDatagrams() says there is nothing (a readiness
    // that finds nothing, as a datagram with a bad checksum gives): only a read turns the
    // socket's notifier back on, and a standby that stopped hearing would take over for good.
    char buffer[kBufferSize];
    int turnRead = 0;
    for (; turnRead < kReadPerTurn; ++turnRead) {
        if (turnRead > 0 && !m_socket->hasPendingDatagrams())
            break;
        QHostAddress sender;
        const qint64 size = m_socket->readDatagram(buffer, kBufferSize, &sender);
        if (size < 0)
            break; // nothing there, or a pending socket error
        ++m_read;
        m_watch.onDatagram(QByteArray::fromRawData(buffer, size), SenderText(sender));
    }
    // The rest is read in a turn posted behind the loop's other work, not at the notifier: on
    // Windows the notifier comes back within the same pass of the event loop (Qt re-arms it
    // with a message that is handled before posted events and timers), so under a flood the
    // notifier alone would read turn after turn and hold the ticks for as long as it lasts.
    if (turnRead == kReadPerTurn && m_socket->hasPendingDatagrams()) {
        m_turnQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_turnQueued = false;
                if (m_socket->state() == QAbstractSocket::BoundState)
                    read();
            },
            Qt::QueuedConnection);
    }
}
