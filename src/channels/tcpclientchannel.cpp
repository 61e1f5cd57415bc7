#include "channels/tcpclientchannel.h"

#include "channels/sendqueue.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

TcpClientChannel::TcpClientChannel(QObject* parent) : ClockTransport(parent) {}

const ClockTransport::Traits& TcpClientChannel::traits() const
{
    static const Traits traits{
        .code = OutputChannelCode::TcpClient,
        .portRule = PortRule::Tcp,
        .address = AddressUse::FirstClock,
        .opened = ChannelText::Opened::Message,
        .failure = ChannelText::Failed::TcpConnect,
        .sendsWhileTold = false,
        .connectsToClock = true,
    };
    return traits;
}

Result<> TcpClientChannel::open(const ChannelEndpoint& at)
{
    if (!connectTo(at.address, at.port)) {
        close();
        return Failure(QStringLiteral("no connection to %1 port %2").arg(at.address.toString()).arg(at.port));
    }
    return Done();
}

void TcpClientChannel::openInBackground(const ChannelEndpoint& at, std::function<void(Result<>)> done)
{
    const QString to = QStringLiteral("%1 port %2").arg(at.address.toString()).arg(at.port);
    connectInBackground(at.address, at.port, [done = std::move(done), to](bool connected) {
        done(connected ? Done() : Result<>(Failure(QStringLiteral("no connection to ") + to)));
    });
}

TcpClientChannel::~TcpClientChannel() = default;

QTcpSocket* TcpClientChannel::newSocket()
{
    auto* socket = new QTcpSocket(this);
    // No proxy: its look-up of the system's settings starts a thread, which aborts the program
    // when no descriptor is left.
    socket->setProxy(QNetworkProxy::NoProxy);
    // The clocks have nothing to say; what they send is read and dropped.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    return socket;
}

void TcpClientChannel::keepOneFrame(QTcpSocket* socket)
{
    // Room for about one frame in the system's buffer, so that send() sees a clock that does not
    // take its frames.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool TcpClientChannel::connectTo(const QHostAddress& address, quint16 port, int waitMs)
{
    close();
    // Nowhere to go; the socket would take the empty text for a name and look it up on a pool
    // thread.
    if (address.isNull())
        return false;
    QTcpSocket* socket = newSocket();
    socket->connectToHost(address, port);
    if (!socket->waitForConnected(waitMs)) {
        socket->abort();
        socket->deleteLater();
        return false;
    }
    keepOneFrame(socket);
    take(socket, QStringLiteral("%1 port %2").arg(address.toString()).arg(port));
    return true;
}

void TcpClientChannel::connectInBackground(const QHostAddress& address, quint16 port,
                                           std::function<void(bool)> done, int waitMs)
{
    close();
    QTcpSocket* socket = newSocket();
    m_attempt = socket;
    const QString to = QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
    // Ends the attempt once, whichever comes first: connected, an error, the wait over.
    const auto finish = [this, socket, to, done = std::move(done)](bool connected) {
        if (m_attempt != socket)
            return; // abandoned, or already ended
        m_attempt = nullptr;
        if (connected) {
            keepOneFrame(socket);
            take(socket, to);
        } else {
            socket->abort();
            socket->deleteLater();
        }
        done(connected);
    };
    connect(socket, &QTcpSocket::connected, this, [finish] { finish(true); });
    connect(
        socket, &QTcpSocket::errorOccurred, this, [finish] { finish(false); }, Qt::QueuedConnection);
    QTimer::singleShot(waitMs, socket, [finish] { finish(false); });
    if (address.isNull()) {
        QTimer::singleShot(0, socket, [finish] { finish(false); });
        return;
    }
    socket->connectToHost(address, port);
}

void TcpClientChannel::take(QTcpSocket* socket, const QString& peer)
{
    m_socket = socket;
    m_peer = peer;
    // The clock closed or reset the connection (a reboot, a power cut, a cable): the transport
    // closes itself and says so, once. A reset may end the connection with an error alone.
    const auto gone = [this, socket] {
        if (m_socket != socket)
            return; // closed by us, or already told
        // The system does not tell a reset from a close here: both read as the end.
        const QString reason = socket->error() == QAbstractSocket::RemoteHostClosedError ||
                                       socket->error() == QAbstractSocket::UnknownSocketError
                                   ? QStringLiteral("closed or reset by the clock")
                                   : socket->errorString();
        m_socket = nullptr;
        m_sendErrors.endAll(QStringLiteral("the connection went away"));
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        emit lost(reason);
    };
    connect(socket, &QTcpSocket::disconnected, this, gone);
    connect(socket, &QTcpSocket::errorOccurred, this, [socket, gone] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            gone();
    });
}

void TcpClientChannel::abandonAttempt()
{
    if (QTcpSocket* socket = m_attempt) {
        m_attempt = nullptr;
        socket->abort();
        socket->deleteLater();
    }
}

void TcpClientChannel::close()
{
    abandonAttempt();
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    m_sendErrors.endAll(QStringLiteral("the channel closed"));
    // Let the frames already written go out; the socket goes once the connection has ended,
    // or is aborted when a clock that no longer reads keeps it from ending.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseWaitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

bool TcpClientChannel::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClientChannel::send(const QByteArray& frame)
{
    if (!isConnected())
        return; // a connection lost was told by lost()
    const qint64 held =
        m_socket->bytesToWrite() + qMax<qint64>(0, UnacknowledgedBytes(m_socket->socketDescriptor()));
    if (held > 0) {
        m_sendErrors.failed(
            m_peer, QStringLiteral("the clock has not taken the frame before (%1 bytes held)").arg(held));
        return;
    }
    QTcpSocket* socket = m_socket;
    if (socket->write(frame) < 0) {
        m_sendErrors.failed(m_peer, socket->errorString());
        return;
    }
    // Out now rather than when the system next says the socket can take more: a reset by the
    // clock is then noticed at this frame (under Wine that notice may never come).
    socket->flush();
    if (m_socket == socket)
        m_sendErrors.sent(m_peer);
}
