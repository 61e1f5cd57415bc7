#include "channels/tcpserverchannel.h"

#include "channels/hostlookup.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TcpServerChannel::TcpServerChannel(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_server->setListenBacklogSize(kBacklog);
    // No proxy: its look-up of the system's settings starts a thread, which aborts the program
    // when no descriptor is left.
    m_server->setProxy(QNetworkProxy::NoProxy);
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerChannel::accept);
    // Out of descriptors, the server stops accepting; it tries again a moment later, once the
    // connections it refused or dropped have given theirs back.
    connect(m_server, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(kAcceptRetryMs, m_server, [this] {
            if (m_server->isListening())
                m_server->resumeAccepting();
        });
    });
}

TcpServerChannel::~TcpServerChannel() = default;

std::optional<QString> TcpServerChannel::open(const QString& localHost, quint16 port)
{
    close();
    QHostAddress address = QHostAddress::Any;
    if (!localHost.isEmpty()) {
        const AddressOrError local = ResolveHost(localHost);
        if (!local.ok())
            return local.error;
        address = local.address;
    }
    if (!m_server->listen(address, port))
        return m_server->errorString();
    return std::nullopt;
}

void TcpServerChannel::close()
{
    m_server->close();
    const QList<QPointer<QTcpSocket>> clients = m_clients;
    m_clients.clear();
    for (const QPointer<QTcpSocket>& c : clients)
        if (c) {
            c->disconnect(this);
            c->abort();
            c->deleteLater();
        }
    if (!clients.isEmpty())
        emit clientCountChanged(0);
}

bool TcpServerChannel::isListening() const
{
    return m_server->isListening();
}

quint16 TcpServerChannel::serverPort() const
{
    return m_server->serverPort();
}

int TcpServerChannel::clientCount() const
{
    return static_cast<int>(m_clients.size());
}

void TcpServerChannel::send(const QByteArray& frame)
{
    const QList<QPointer<QTcpSocket>> clients = m_clients;
    for (const QPointer<QTcpSocket>& c : clients) {
        if (!c || c->state() != QAbstractSocket::ConnectedState)
            continue;
        if (c->bytesToWrite() > kMaxPendingBytes) {
            // Not read for a long time: the system's buffers are full and ours would grow
            // without end.
            c->abort();
            drop(c);
            continue;
        }
        c->write(frame);
        // Out now rather than when the system next says the socket can take more: a clock that
        // reset the connection is then noticed at this frame (under Wine that notice may never come).
        c->flush();
    }
}

void TcpServerChannel::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (clientCount() >= kMaxClients) {
            // Refused: its descriptor goes back at once.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // The clocks have nothing to say; what they send is read and dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // A reset may end the connection with an error alone.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                drop(socket);
        });
        m_clients.append(socket);
        emit clientCountChanged(clientCount());
        // Gone before we saw it: a connection that ended while waiting in the queue.
        if (socket->state() != QAbstractSocket::ConnectedState)
            drop(socket);
    }
}

void TcpServerChannel::drop(QTcpSocket* socket)
{
    const qsizetype before = m_clients.size();
    m_clients.removeIf([socket](const QPointer<QTcpSocket>& c) { return !c || c == socket; });
    socket->disconnect(this);
    socket->deleteLater();
    if (m_clients.size() != before)
        emit clientCountChanged(clientCount());
}
