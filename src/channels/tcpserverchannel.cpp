#include "channels/tcpserverchannel.h"

#include "channels/quietsockets.h"
#include "channels/sendqueue.h"
#include "platform/descriptors.h"
#include "platform/logcategories.h"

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

// The address a peer counts under: an IPv4 peer of a socket listening on both protocols comes
// as an IPv4-mapped IPv6 address; an IPv6 host may take any address of its /64, which is one.
QHostAddress hostOf(const QHostAddress& peer)
{
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ipv4);
    Q_IPV6ADDR six = peer.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        six[i] = 0;
    return QHostAddress(six);
}

QString nameOf(const QHostAddress& address, quint16 port)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    return QStringLiteral("%1 port %2")
        .arg(v4 ? QHostAddress(ipv4).toString() : address.toString())
        .arg(port);
}

// The frame to one clock's socket whose buffer is empty; false when the connection failed.
bool writeFrame(QTcpSocket* s, const QByteArray& frame)
{
    // Straight to the socket: one system call, and the event loop is not woken up for it.
    // Only what the socket cannot take now waits in the socket object's buffer, whose write
    // notifier then sends it; nothing is in that buffer here (the check of send()).
    qint64 taken = 0;
    switch (WriteDirect(s->socketDescriptor(), frame.constData(), frame.size(), &taken)) {
    case DirectWrite::Taken:
        return true;
    case DirectWrite::Partly:
        s->write(frame.constData() + taken, frame.size() - taken);
        return true;
    case DirectWrite::Failed:
        // A clock that reset the connection is noticed at this frame.
        return false;
    case DirectWrite::Unsupported:
        break;
    }
    s->write(frame);
    // Out now rather than when the system next says the socket can take more: a clock that
    // reset the connection is then noticed at this frame (under Wine that notice may never come).
    s->flush();
    return true;
}

// A connection not kept: closed at once, and its descriptor goes back.
void closeAtOnce(QTcpSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

TcpServerChannel::TcpServerChannel(QObject* parent)
    : ClockTransport(parent), m_server(new QTcpServer(this)), m_quiet(new QuietSockets(this)),
      m_logTimer(new QTimer(this)), m_now(steadyMs)
{
    m_logTimer->setSingleShot(true);
    m_logTimer->setInterval(int(kLogQuietMs));
    connect(m_logTimer, &QTimer::timeout, this, [this] { logLeftOut(false); });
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

Result<> TcpServerChannel::open(const QHostAddress& address, quint16 port, const TcpAdmission& admission)
{
    close();
    m_bound = maxClients();
    m_admission = admission;
    m_admission.perAddress = qBound(1, admission.perAddress, TcpAdmission::kMaxPerAddress);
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
    if (!clients.isEmpty()) {
        qCInfo(lcChannels).noquote()
            << QStringLiteral("TCP server closed: %1 clocks disconnected").arg(clients.size());
        emit clientCountChanged(0);
    }
    logLeftOut(true);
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
        if (!writeFrame(s, frame))
            failed << s;
    }
    for (QTcpSocket* s : stuck)
        abortAndDrop(s, QStringLiteral("dropped: its frame has not left for %1 s").arg(kStuckMs / 1000));
    for (QTcpSocket* s : failed)
        abortAndDrop(s, QStringLiteral("closed or reset by the clock"));
}

void TcpServerChannel::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Gone before we saw it: a connection that ended while waiting in the queue.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            closeAtOnce(socket);
            continue;
        }
        const QHostAddress peer = hostOf(socket->peerAddress());
        const QString name = nameOf(socket->peerAddress(), socket->peerPort());
        if (admit(socket, peer, name))
            keep(socket, peer, name);
    }
}

bool TcpServerChannel::admit(QTcpSocket* socket, const QHostAddress& peer, const QString& name)
{
    if (!admitted(peer)) {
        refuse(socket, peer, QStringLiteral("TCP peer %1 refused: not in the clocks' networks").arg(name));
        return false;
    }
    makeRoomFor(peer);
    if (clientCount() >= m_bound) {
        // Refused: closed at once, so the clock knows, and its descriptor goes back.
        refuse(socket, peer,
               QStringLiteral("TCP clock %1 refused: %2 connections already").arg(name).arg(m_bound));
        return false;
    }
    return true;
}

void TcpServerChannel::refuse(QTcpSocket* socket, const QHostAddress& peer, const QString& line)
{
    closeAtOnce(socket);
    logClock(peer, Event::Refuse, line);
}

void TcpServerChannel::makeRoomFor(const QHostAddress& peer)
{
    // A few per address: the oldest of this address makes room.
    QTcpSocket* oldest = nullptr;
    int sameHost = 0;
    for (const Client& c : std::as_const(m_clients))
        if (c.peer == peer && sameHost++ == 0)
            oldest = c.socket;
    if (sameHost >= m_admission.perAddress && oldest)
        abortAndDrop(oldest,
                     QStringLiteral("evicted: a newer connection from its address (at most %1 per address)")
                         .arg(m_admission.perAddress));
}

void TcpServerChannel::keep(QTcpSocket* socket, const QHostAddress& peer, const QString& name)
{
    socket->setParent(this);
    // Room for about one frame in the system's buffer, so the frame test above sees a clock
    // that does not take its frames.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    watch(socket);
    // Read through one watch for all the clocks, so the event loop stays as quick to wake
    // with a thousand of them as with one.
    m_quiet->add(socket);
    m_clients.append({socket, peer, 0, false, name});
    logClock(peer, Event::Connect,
             QStringLiteral("TCP clock %1 connected (%2 clocks)").arg(name).arg(clientCount()));
    emit clientCountChanged(clientCount());
}

void TcpServerChannel::watch(QTcpSocket* socket)
{
    // The clocks have nothing to say; what they send is read and dropped.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    // The system does not tell a reset from a close here: both read as the end.
    connect(socket, &QTcpSocket::disconnected, this,
            [this, socket] { drop(socket, QStringLiteral("closed or reset by the clock")); });
    // A reset may end the connection with an error alone.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            drop(socket, socket->error() == QAbstractSocket::RemoteHostClosedError
                             ? QStringLiteral("closed or reset by the clock")
                             : socket->errorString());
    });
}

bool TcpServerChannel::admitted(const QHostAddress& host) const
{
    if (m_admission.allowed.isEmpty())
        return true;
    for (const QPair<QHostAddress, int>& network : m_admission.allowed)
        if (host.isInSubnet(network))
            return true;
    return false;
}

void TcpServerChannel::logClock(const QHostAddress& host, Event event, const QString& line)
{
    const qint64 now = m_now();
    // The address's quiet time is over: what was left out, then this line.
    if (const auto known = m_log.find(host); known != m_log.end() && now - known->lastMs >= kLogQuietMs) {
        if (known->unlogged() > 0)
            logSummary(known.key(), *known, now);
        m_log.erase(known);
    }
    logLeftOut(false);
    const auto known = m_log.find(host);
    if (known == m_log.end()) {
        if (logWithinBound(now, line, 1))
            m_log.insert(host, AddressLog{now, {0, 0, 0}});
        return;
    }
    ++known->left[int(event)];
    if (!m_logTimer->isActive())
        m_logTimer->start();
}

void TcpServerChannel::logSummary(const QHostAddress& host, const AddressLog& left, qint64 now)
{
    int connected = 0;
    for (const Client& c : std::as_const(m_clients))
        connected += c.peer == host;
    logWithinBound(now,
                   QStringLiteral("TCP clocks from %1: %2 connects, %3 leaves and %4 refusals more in %5 s, "
                                  "not logged one by one; %6 connected now")
                       .arg(host.toString())
                       .arg(left.left[int(Event::Connect)])
                       .arg(left.left[int(Event::Leave)])
                       .arg(left.left[int(Event::Refuse)])
                       .arg((now - left.lastMs + 999) / 1000)
                       .arg(connected),
                   left.unlogged());
}

void TcpServerChannel::logLeftOut(bool all)
{
    const qint64 now = m_now();
    bool waiting = false;
    for (auto it = m_log.begin(); it != m_log.end();) {
        const bool quiet = now - it->lastMs >= kLogQuietMs;
        if (it->unlogged() > 0 && (quiet || all)) {
            logSummary(it.key(), *it, now);
            *it = AddressLog{now, {0, 0, 0}}; // the summary counts as the address's line
            if (!all) {
                ++it;
                continue;
            }
        }
        if (it->unlogged() == 0 && (all || quiet)) {
            it = m_log.erase(it);
            continue;
        }
        waiting = waiting || it->unlogged() > 0;
        ++it;
    }
    if (m_logOverflow > 0 && (all || now - m_logWindowMs >= kLogQuietMs)) {
        qCInfo(lcChannels).noquote()
            << QStringLiteral("TCP server: %1 more connects, leaves and refusals not logged (more than %2 "
                              "lines in %3 s)")
                   .arg(m_logOverflow)
                   .arg(kLogLinesPerQuiet)
                   .arg(kLogQuietMs / 1000);
        m_logOverflow = 0;
        m_logWindowMs = now;
        m_logWindowLines = 0;
    }
    if ((waiting || m_logOverflow > 0) && !m_logTimer->isActive())
        m_logTimer->start();
}

bool TcpServerChannel::logWithinBound(qint64 now, const QString& line, int events)
{
    if (now - m_logWindowMs >= kLogQuietMs && m_logOverflow == 0) {
        m_logWindowMs = now;
        m_logWindowLines = 0;
    }
    if (m_logWindowLines >= kLogLinesPerQuiet) {
        m_logOverflow += events;
        if (!m_logTimer->isActive())
            m_logTimer->start();
        return false;
    }
    ++m_logWindowLines;
    qCInfo(lcChannels).noquote() << line;
    return true;
}

void TcpServerChannel::abortAndDrop(QTcpSocket* socket, const QString& why)
{
    socket->disconnect(this);
    socket->abort();
    drop(socket, why);
}

void TcpServerChannel::drop(QTcpSocket* socket, const QString& why)
{
    const qsizetype before = m_clients.size();
    for (const Client& c : std::as_const(m_clients))
        if (c.socket == socket)
            logClock(c.peer, Event::Leave,
                     QStringLiteral("TCP clock %1 left: %2 (%3 clocks)").arg(c.name, why).arg(before - 1));
    m_clients.removeIf([socket](const Client& c) { return !c.socket || c.socket == socket; });
    m_quiet->remove(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (m_clients.size() != before)
        emit clientCountChanged(clientCount());
}
