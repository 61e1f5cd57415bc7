#include "channels/tcpserverchannel.h"

#include "channels/hostlookup.h"

#include <QTcpServer>
#include <QTcpSocket>

TcpServerChannel::TcpServerChannel(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_server->setListenBacklogSize(kBacklog);
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerChannel::accept);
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
    for (const QPointer<QTcpSocket>& c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->write(frame);
}

void TcpServerChannel::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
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
