#include "channels/tcpclientchannel.h"

#include <QTcpSocket>

TcpClientChannel::TcpClientChannel(QObject* parent) : QObject(parent) {}

TcpClientChannel::~TcpClientChannel() = default;

bool TcpClientChannel::connectTo(const QString& host, quint16 port, int waitMs)
{
    close();
    auto* socket = new QTcpSocket(this);
    // The clocks have nothing to say; what they send is read and dropped.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->connectToHost(host, port);
    if (!socket->waitForConnected(waitMs)) {
        socket->abort();
        socket->deleteLater();
        return false;
    }
    m_socket = socket;
    return true;
}

void TcpClientChannel::close()
{
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    // Let the frames already written go out; the socket goes once the connection has ended.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

bool TcpClientChannel::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClientChannel::send(const QByteArray& frame)
{
    if (isConnected())
        m_socket->write(frame);
}
