#include "channels/udpchannel.h"

#include "channels/channeltexts.h"
#include "channels/hostresolver.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <cerrno>

UdpChannel::UdpChannel(HostResolver& resolver, QObject* parent)
    : QObject(parent), m_socket(new QUdpSocket(this)), m_resolver(resolver)
{
    // The clocks are on the LAN: no proxy, and no look-up of the system's proxy settings, which
    // starts a thread of its own and aborts the program when no descriptor is left for it.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpChannel::drop);
}

UdpChannel::~UdpChannel() = default;

Result<> UdpChannel::open()
{
    if (isActive())
        return Done();
    if (!m_socket->bind(QHostAddress::Any, 0)) {
        const QString why = m_socket->errorString();
        m_socket->abort();
        return Failure(why);
    }
    return Done();
}

Result<> UdpChannel::openForSend()
{
    const Result<> opened = open();
    if (!opened)
        return Failure(ChannelText::UdpSocketRefused(opened.error()));
    return Done();
}

void UdpChannel::close()
{
    m_socket->abort();
    m_sendErrors.endAll(QStringLiteral("the channel closed"));
}

bool UdpChannel::isActive() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

quint16 UdpChannel::localPort() const
{
    return m_socket->localPort();
}

void UdpChannel::resolveAhead(const QStringList& hosts)
{
    m_targets.clear();
    m_answers.abandon();
    for (const QString& host : hosts)
        target(host);
}

UdpChannel::Target& UdpChannel::target(const QString& host)
{
    const auto known = m_targets.find(host);
    if (known != m_targets.end())
        return *known;
    Target& t = m_targets[host];
    // An address as typed needs no look-up.
    if (!t.address.setAddress(host))
        lookUp(host);
    return t;
}

void UdpChannel::lookUp(const QString& host)
{
    m_targets[host].looking = true;
    m_resolver.lookup(host, this, m_answers.guard([this, host](const AddressOrError& answer) {
        Target& t = m_targets[host];
        t.looking = false;
        if (answer.ok()) {
            t.address = *answer;
            t.error.clear();
        } else {
            t.address.clear();
            t.error = answer.error();
        }
    }));
}

Result<> UdpChannel::send(const QByteArray& datagram, const QString& host, quint16 port)
{
    if (Result<> opened = openForSend(); !opened)
        return opened;
    Target& t = target(host);
    if (!t.address.isNull()) {
        write(datagram, t.address, port);
        return Done();
    }
    if (t.error.isEmpty())
        return Done(); // the first answer is not in yet
    if (!t.looking)
        lookUp(host);
    return Failure(t.error);
}

Result<> UdpChannel::sendResolvingNow(const QByteArray& datagram, const QString& host, quint16 port)
{
    if (Result<> opened = openForSend(); !opened)
        return opened;
    auto known = m_targets.find(host);
    QHostAddress address = known != m_targets.end() ? known->address : QHostAddress();
    if (address.isNull() && !address.setAddress(host)) {
        const AddressOrError answer = m_resolver.resolveNow(host);
        if (!answer.ok())
            return Failure(answer.error());
        address = *answer;
    }
    write(datagram, address, port);
    return Done();
}

Result<> UdpChannel::sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port)
{
    if (Result<> opened = openForSend(); !opened)
        return opened;
    write(datagram, address, port);
    return Done();
}

std::optional<QHostAddress> UdpChannel::knownAddress(const QString& host) const
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    const auto known = m_targets.constFind(host);
    if (known != m_targets.constEnd() && !known->address.isNull())
        return known->address;
    return std::nullopt;
}

void UdpChannel::write(const QByteArray& datagram, const QHostAddress& address, quint16 port)
{
    // Not sent again: the next second's frame follows. The system's refusal (no route yet, the
    // interface down) is logged once per run and counted.
    const QString to = QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
    errno = 0;
    if (m_socket->writeDatagram(datagram, address, port) >= 0)
        return m_sendErrors.sent(to);
        // Qt's text is a general one ("Unable to send a message"); the system's says why.
#ifdef Q_OS_WIN
    const QString system = qt_error_string(); // the thread's last error, the socket's among them
#else
    const int code = errno;
    const QString system = code != 0 ? qt_error_string(code) : QString();
#endif
    const QString why = m_socket->errorString();
    m_sendErrors.failed(to, system.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, system));
}

void UdpChannel::drop()
{
    // A few datagrams per turn of the event loop: a stream of them must not hold the ticks. What
    // is left keeps the socket readable, so the next turn comes back here; what the receive
    // buffer cannot hold meanwhile the system drops. The first read is made even when
    // hasPendingDatagrams() says there is nothing (a readiness that finds nothing, as a datagram
    // with a bad checksum gives): only a read turns the socket's notifier back on.
    for (int i = 0; i < kDropPerTurn; ++i) {
        if (i > 0 && !m_socket->hasPendingDatagrams())
            break;
        if (m_socket->readDatagram(nullptr, 0) < 0)
            break; // nothing there, or a pending socket error
    }
}
