#include "standby/clockportlistener.h"

#include "standby/standbywatch.h"

#include <optional>
#include <vector>

#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <linux/filter.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

constexpr int kBufferSize = 37; // a frame and one byte: a longer datagram still reads as too long

#ifdef Q_OS_LINUX
// A classic socket filter: the IPv4 source address (the network header, before the UDP header
// the filter starts at) compared with each of the chain's; anything else is dropped before it
// takes room in the queue. The system's reason when it refuses the filter.
std::optional<QString> attachSourceFilter(qintptr descriptor, const QStringList& chain)
{
    const int n = int(chain.size());
    if (n == 0 || n > 200)
        return QStringLiteral("%1 addresses").arg(n);
    std::vector<sock_filter> code;
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_NET_OFF + 12)));
    for (int i = 0; i < n; ++i) {
        const quint32 a = QHostAddress(chain[i]).toIPv4Address();
        // jump to the accepting return, past the other comparisons and the dropping return
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, a, quint8(n - i), 0));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));
    sock_fprog program{quint16(code.size()), code.data()};
    if (setsockopt(int(descriptor), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    return std::nullopt;
}
#endif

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

Result<> ClockPortListener::listen(const QHostAddress& address, quint16 port, const QStringList& chain)
{
    close();
    m_filtered = false;
    if (!m_socket->bind(address, port)) {
        const QString why = m_socket->errorString();
        m_socket->abort();
        return Failure(why);
    }
    // Room for bursts: the chain's frames wait there while a turn of the event loop is busy.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    const QString buffer =
        QStringLiteral("receive buffer %1 KiB")
            .arg(m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() / 1024);
#ifdef Q_OS_LINUX
    if (!chain.isEmpty()) {
        if (const auto refused = attachSourceFilter(m_socket->socketDescriptor(), chain))
            m_description = QStringLiteral("%1; the system refused the filter of senders (%2): every "
                                           "datagram is read and judged")
                                .arg(buffer, *refused);
        else {
            m_filtered = true;
            m_description = QStringLiteral("%1; datagrams from other addresses than %2 dropped by the system")
                                .arg(buffer, chain.join(QStringLiteral(", ")));
        }
        return Done();
    }
#else
    Q_UNUSED(chain);
#endif
    m_description =
        QStringLiteral("%1; every datagram read and judged, %2 a turn").arg(buffer).arg(kReadPerTurn);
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
