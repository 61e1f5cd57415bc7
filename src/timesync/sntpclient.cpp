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

Result<QHostAddress> ResolveSntpServer(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError)
        return Failure(info.errorString());
    const QList<QHostAddress> all = info.addresses();
    for (const QHostAddress& a : all)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    if (!all.isEmpty())
        return all.first();
    return Failure(QStringLiteral("Host not found: %1").arg(host));
}

SntpClient::SntpClient(LocalClock& clock) : m_clock(clock) {}

// What the wait for the answer needs of the request: T1 as sent and as read from the clocks.
struct SntpClient::Request {
    NtpTimestamp t1 = 0;
    qint64 t1UnixMs = 0;     // the local clock to the millisecond
    qint64 sentSteadyUs = 0; // the steady clock read right with it, as T4 is measured from here
};

Result<QHostAddress> SntpClient::serverAddress() const
{
    if (m_port < 1 || m_port > 65535)
        return Failure(QStringLiteral("Invalid port number %1").arg(m_port));
    if (!m_address.isNull())
        return m_address;
    return ResolveSntpServer(m_host);
}

Result<SntpClient::Request> SntpClient::sendRequest(QUdpSocket& socket, const QHostAddress& server) const
{
    // No proxy: its look-up of the system's settings starts a thread, which aborts the program
    // when no descriptor is left; without a descriptor the bind below fails with its own text.
    socket.setProxy(QNetworkProxy::NoProxy);
    const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket.bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0))
        return Failure(socket.errorString());

    // T1: the local clock to the millisecond, the bits below at random.
    Request r;
    r.t1UnixMs = m_clock.now().toMSecsSinceEpoch();
    r.sentSteadyUs = m_clock.steadyMicroseconds();
    r.t1 = NtpFromUnixMs(r.t1UnixMs, QRandomGenerator::system()->generate());
    const QByteArray datagram = BuildSntpRequest(r.t1);
    if (socket.writeDatagram(datagram, server, static_cast<quint16>(m_port)) != datagram.size())
        return Failure(socket.errorString());
    return r;
}

SntpExchange SntpClient::awaitAnswer(QUdpSocket& socket, const QHostAddress& server,
                                     const Request& request) const
{
    const quint16 port = static_cast<quint16>(m_port);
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
        const qint64 elapsedUs = m_clock.steadyMicroseconds() - request.sentSteadyUs;
        if (!datagram.isValid())
            continue;
        const bool fromServer = datagram.senderAddress().isEqual(server, QHostAddress::TolerantConversion) &&
                                datagram.senderPort() == port;
        const QByteArray data = datagram.data();
        const ReplyVerdict verdict =
            fromServer ? CheckSntpReply(data, request.t1) : ReplyVerdict::WrongSender;
        if (verdict != ReplyVerdict::Accepted) {
            result.discarded.append(verdict);
            continue;
        }
        const SntpReply reply = *ParseSntpReply(data);
        const NtpTimestamp t4 = request.t1 + static_cast<NtpTimestamp>(MicrosecondsToNtpUnits(elapsedUs));
        const SntpMeasurement m = MeasureSntpExchange(request.t1, reply.receive, reply.transmit, t4);
        result.outcome = SntpExchange::Outcome::Answered;
        result.offsetUs = m.offsetUs;
        result.delayUs = m.delayUs;
        result.serverUnixUs = NtpToUnixMicroseconds(reply.transmit, request.t1UnixMs);
        result.serverTime = ServerLocalTime(result.serverUnixUs, m_clock.now());
        return result;
    }
    return result;
}

SntpExchange SntpClient::query()
{
    const Result<QHostAddress> server = serverAddress();
    if (!server)
        return failure(server.error());
    QUdpSocket socket;
    const Result<Request> request = sendRequest(socket, *server);
    if (!request)
        return failure(request.error());
    return awaitAnswer(socket, *server, *request);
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
