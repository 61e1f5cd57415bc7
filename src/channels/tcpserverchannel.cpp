#include "channels/tcpserverchannel.h"

#include "channels/quietsockets.h"
#include "channels/sendqueue.h"
#include "platform/descriptors.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One address per host: an IPv4 peer of a socket listening on both protocols comes as an
// IPv4-mapped IPv6 address.
QHostAddress hostOf(const QHostAddress& peer)
{
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(ipv4) : peer;
}

} // namespace

TcpServerChannel::TcpServerChannel(QObject* parent)
    : ClockTransport(parent), m_server(new QTcpServer(this)), m_quiet(new QuietSockets(this)), m_now(steadyMs)
{
    m_server->setListenBacklogSize(listenBacklog());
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

int TcpServerChannel::maxClients()
{
    const long limit = Descriptors::SoftLimit();
    if (limit < 0)
        return kMaxClients;
    const long spared = qMin<long>(kSparedDescriptors, limit / 2);
    return int(qBound(1L, limit - spared, long(kMaxClients)));
}

int TcpServerChannel::listenBacklog()
{
#ifdef Q_OS_LINUX
    // The system caps what listen() asks for at this; asking for it is asking for the maximum.
    QFile f(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (f.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int n = f.readAll().trimmed().toInt(&ok);
        if (ok && n > 0)
            return n;
    }
#endif
    return SOMAXCONN;
}

const ClockTransport::Traits& TcpServerChannel::traits() const
{
    static const Traits traits{
        .code = OutputChannelCode::TcpServer,
        .portRule = PortRule::Tcp,
        .address = AddressUse::FirstClockOrAny,
        .opened = ChannelText::Opened::None,
        .failure = ChannelText::Failed::TcpListen,
        .sendsWhileTold = false,
        .connectsToClock = false,
    };
    return traits;
}

Result<> TcpServerChannel::open(const QHostAddress& address, quint16 port)
{
    close();
    m_bound = maxClients();
    if (!m_server->listen(address, port))
        return Failure(m_server->errorString());
    return Done();
}

void TcpServerChannel::close()
{
    m_server->close();
    const QList<Client> clients = m_clients;
    m_clients.clear();
    for (const Client& c : clients)
        if (c.socket) {
            m_quiet->remove(c.socket);
            c.socket->disconnect(this);
            c.socket->abort();
            c.socket->deleteLater();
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
    const qint64 now = m_now();
    QList<QTcpSocket*> stuck;
    QList<QTcpSocket*> failed;
    for (Client& c : m_clients) {
        QTcpSocket* s = c.socket;
        if (!s || s->state() != QAbstractSocket::ConnectedState)
            continue;
        if (c.written) {
            // The frame before, still in our buffer or the system's: this one is skipped, so
            // that the clock shows the current second once it reads again, not a backlog.
            const qint64 held =
                s->bytesToWrite() + qMax<qint64>(0, UnacknowledgedBytes(s->socketDescriptor()));
            if (held > 0) {
                if (now - c.lastWriteMs >= kStuckMs)
                    stuck << s; // it would show an old time when it comes through
                continue;
            }
        }
        c.written = true;
        c.lastWriteMs = now;
        // Straight to the socket: one system call, and the event loop is not woken up for it.
        // Only what the socket cannot take now waits in the socket object's buffer, whose write
        // notifier then sends it; nothing is in that buffer here (the check above).
        qint64 taken = 0;
        switch (WriteDirect(s->socketDescriptor(), frame.constData(), frame.size(), &taken)) {
        case DirectWrite::Taken:
            continue;
        case DirectWrite::Partly:
            s->write(frame.constData() + taken, frame.size() - taken);
            continue;
        case DirectWrite::Failed:
            // A clock that reset the connection is noticed at this frame.
            failed << s;
            continue;
        case DirectWrite::Unsupported:
            break;
        }
        s->write(frame);
        // Out now rather than when the system next says the socket can take more: a clock that
        // reset the connection is then noticed at this frame (under Wine that notice may never come).
        s->flush();
    }
    for (QTcpSocket* s : stuck + failed) {
        s->disconnect(this);
        s->abort();
        drop(s);
    }
}

void TcpServerChannel::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Gone before we saw it: a connection that ended while waiting in the queue.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A few per address: the oldest of this address makes room.
        const QHostAddress peer = hostOf(socket->peerAddress());
        QTcpSocket* oldest = nullptr;
        int sameHost = 0;
        for (const Client& c : std::as_const(m_clients))
            if (c.peer == peer && sameHost++ == 0)
                oldest = c.socket;
        if (sameHost >= kMaxPerAddress && oldest) {
            oldest->disconnect(this);
            oldest->abort();
            drop(oldest);
        }
        if (clientCount() >= m_bound) {
            // Refused: closed at once, so the clock knows, and its descriptor goes back.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // Room for about one frame in the system's buffer, so the frame test above sees a clock
        // that does not take its frames.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The clocks have nothing to say; what they send is read and dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // A reset may end the connection with an error alone.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                drop(socket);
        });
        // Read through one watch for all the clocks, so the event loop stays as quick to wake
        // with a thousand of them as with one.
        m_quiet->add(socket);
        m_clients.append({socket, peer, 0, false});
        emit clientCountChanged(clientCount());
    }
}

void TcpServerChannel::drop(QTcpSocket* socket)
{
    const qsizetype before = m_clients.size();
    m_clients.removeIf([socket](const Client& c) { return !c.socket || c.socket == socket; });
    m_quiet->remove(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (m_clients.size() != before)
        emit clientCountChanged(clientCount());
}
