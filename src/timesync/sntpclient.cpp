#include "timesync/sntpclient.h"

#include "platform/localclock.h"
#include "timesync/calibration.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace {

constexpr qint64 kMaxDatagram = 65536; // longer ones are cut (an answer has 48 bytes)

SntpExchange failure(const QString& text)
{
    SntpExchange e;
    e.outcome = SntpExchange::Outcome::Failed;
    e.error = text;
    return e;
}

} // namespace

std::optional<QHostAddress> ResolveSntpServer(const QString& host, QString* error)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError) {
        *error = info.errorString();
        return std::nullopt;
    }
    const QList<QHostAddress> all = info.addresses();
    for (const QHostAddress& a : all)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    if (!all.isEmpty())
        return all.first();
    *error = QStringLiteral("Host not found: %1").arg(host);
    return std::nullopt;
}

SntpClient::SntpClient(LocalClock& clock) : m_clock(clock) {}

SntpExchange SntpClient::query()
{
    if (m_port < 1 || m_port > 65535)
        return failure(QStringLiteral("Invalid port number %1").arg(m_port));
    QString lookupError;
    const auto server = !m_address.isNull() ? std::optional<QHostAddress>(m_address)
                                            : ResolveSntpServer(m_host, &lookupError);
    if (!server)
        return failure(lookupError);
    const quint16 port = static_cast<quint16>(m_port);

    QUdpSocket socket;
    // No proxy: its look-up of the system's settings starts a thread, which aborts the program
    // when no descriptor is left; without a descriptor the bind below fails with its own text.
    socket.setProxy(QNetworkProxy::NoProxy);
    const bool v6 = server->protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket.bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0))
        return failure(socket.errorString());

    // T1: the local clock to the millisecond, the bits below at random. The steady clock is read
    // right with it, as T4 is measured from here.
    const qint64 t1UnixMs = m_clock.now().toMSecsSinceEpoch();
    const qint64 sentSteadyUs = m_clock.steadyMicroseconds();
    const NtpTimestamp t1 = NtpFromUnixMs(t1UnixMs, QRandomGenerator::system()->generate());
    const QByteArray request = BuildSntpRequest(t1);
    if (socket.writeDatagram(request, *server, port) != request.size())
        return failure(socket.errorString());

    SntpExchange result;
    const QDeadlineTimer deadline(m_timeoutMs);
    // The deadline is looked at after every datagram, so a stream of stray ones cannot hold the
    // window past the time-out; but a datagram that is there is read first, so an answer that
    // came in time is taken however long the look at the socket took.
    for (bool more = true; more; more = !deadline.hasExpired()) {
        if (!socket.hasPendingDatagrams()) {
            if (deadline.hasExpired())
                break;
            if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                if (socket.error() != QAbstractSocket::SocketTimeoutError &&
                    socket.error() != QAbstractSocket::UnknownSocketError)
                    return failure(socket.errorString());
                continue;
            }
        }
        const QNetworkDatagram datagram = socket.receiveDatagram(kMaxDatagram);
        // T4 as the datagram is taken: T1 plus the time elapsed on the steady clock, finer than
        // the wall clock's milliseconds and untouched if the clock is set meanwhile.
        const qint64 elapsedUs = m_clock.steadyMicroseconds() - sentSteadyUs;
        if (!datagram.isValid())
            continue;
        const bool fromServer = datagram.senderAddress().isEqual(*server, QHostAddress::TolerantConversion) &&
                                datagram.senderPort() == port;
        const QByteArray data = datagram.data();
        const ReplyVerdict verdict = fromServer ? CheckSntpReply(data, t1) : ReplyVerdict::WrongSender;
        if (verdict != ReplyVerdict::Accepted) {
            result.discarded.append(verdict);
            continue;
        }
        const SntpReply reply = *ParseSntpReply(data);
        const NtpTimestamp t4 = t1 + static_cast<NtpTimestamp>(MicrosecondsToNtpUnits(elapsedUs));
        const SntpMeasurement m = MeasureSntpExchange(t1, reply.receive, reply.transmit, t4);
        result.outcome = SntpExchange::Outcome::Answered;
        result.offsetUs = m.offsetUs;
        result.delayUs = m.delayUs;
        result.serverUnixUs = NtpToUnixMicroseconds(reply.transmit, t1UnixMs);
        result.serverTime = ServerLocalTime(result.serverUnixUs, m_clock.now());
        return result;
    }
    return result;
}

SyncResult SntpClient::sync(SntpExchange* exchange)
{
    SntpExchange e = query();
    SyncResult result;
    if (e.answered()) {
        // The offset to the nearest millisecond, the resolution the clock is set with.
        const qint64 offsetMs = (e.offsetUs >= 0 ? e.offsetUs + 500 : e.offsetUs - 500) / 1000;
        result.answered = true;
        result.clock = m_clock.setSystemTime(m_clock.now().addMSecs(offsetMs));
    }
    if (exchange)
        *exchange = std::move(e);
    return result;
}
