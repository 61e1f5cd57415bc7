/*
 * A worker thread owns the sockets and answers each datagram with the packets scripted for it,
 * built from the request's own transmit timestamp. The test's thread changes the script and the
 * hold flag and reads the requests, all under one mutex. One wait condition serves both the
 * start-up handshake and the release of held replies.
 */
#include "scriptedsntpserver.h"

#include "timesync/sntpcodec.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// Timestamps are big-endian on the wire, so the first byte ends up highest. The caller must make
// sure that eight bytes follow at.
NtpTimestamp timestampAt(const QByteArray& d, int at)
{
    NtpTimestamp v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<quint8>(d[at + i]);
    return v;
}

void putTimestamp(QByteArray& d, int at, NtpTimestamp v)
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        d[at + i] = static_cast<char>(v & 0xFF);
}

} // namespace

// Waits until run() has bound its sockets, so port() is valid as soon as the object exists and
// needs no lock afterwards.
ScriptedSntpServer::ScriptedSntpServer()
{
    m_thread = std::thread([this] { run(); });
    QMutexLocker lock(&m_mutex);
    while (!m_ready)
        m_changed.wait(&m_mutex);
}

ScriptedSntpServer::~ScriptedSntpServer()
{
    m_stop = true;
    // A thread waiting on held replies does not poll m_stop; without this wake-up join() would
    // never return.
    release();
    m_thread.join();
}

void ScriptedSntpServer::setScript(const QList<QList<Reply>>& perRequest)
{
    QMutexLocker lock(&m_mutex);
    m_script = perRequest;
}

void ScriptedSntpServer::holdReplies()
{
    QMutexLocker lock(&m_mutex);
    m_hold = true;
}

void ScriptedSntpServer::release()
{
    QMutexLocker lock(&m_mutex);
    m_hold = false;
    m_changed.wakeAll();
}

QList<QByteArray> ScriptedSntpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QByteArray ScriptedSntpServer::replyTo(const QByteArray& request, const Reply& reply)
{
    const NtpTimestamp t1 = timestampAt(request, 40);
    // Counted from the request's timestamp rather than a real clock, so the offset does not depend
    // on when the test runs.
    const NtpTimestamp serverNow = t1 + static_cast<NtpTimestamp>(MicrosecondsToNtpUnits(reply.offsetUs));
    quint8 leap = 0, mode = 4, stratum = 2;
    NtpTimestamp originate = t1, transmit = serverNow;
    switch (reply.fault) {
    case Fault::Unsynchronised:
        leap = 3;
        break;
    case Fault::Stratum0:
        stratum = 0;
        break;
    case Fault::Stratum16:
        stratum = 16;
        break;
    case Fault::ClientMode:
        mode = 3;
        break;
    case Fault::BroadcastMode:
        mode = 5;
        break;
    case Fault::WrongOriginate:
        originate = t1 + 1;
        break;
    case Fault::ZeroTransmit:
        transmit = 0;
        break;
    // The other faults start from a correct packet: Short is cut at the end, and the two foreign
    // senders are chosen in run().
    default:
        break;
    }
    QByteArray d(48, '\0');
    // Two bits of leap indicator, three of version, three of mode: a normal reply is 0, 3, 4,
    // which gives 0x1C; an unsynchronised one gives 0xDC.
    d[0] = static_cast<char>((leap << 6) | (3 << 3) | mode);
    d[1] = static_cast<char>(stratum);
    d[12] = 'L', d[13] = 'O', d[14] = 'C', d[15] = 'L';
    putTimestamp(d, 16, serverNow); // reference time
    putTimestamp(d, 24, originate);
    putTimestamp(d, 32, serverNow); // receive
    putTimestamp(d, 40, transmit);
    if (reply.fault == Fault::Short)
        d.chop(1);
    return d;
}

void ScriptedSntpServer::run()
{
    QUdpSocket server, otherPort, otherAddress;
    server.bind(QHostAddress::LocalHost, 0);
    otherPort.bind(QHostAddress::LocalHost, 0);
    // Same port number as the server, so that only the address gives this sender away.
    const bool otherAddressBound =
        otherAddress.bind(QHostAddress(QStringLiteral("127.0.0.2")), server.localPort());
    {
        QMutexLocker lock(&m_mutex);
        m_port = server.localPort();
        m_otherAddressBound = otherAddressBound;
        m_ready = true;
        m_changed.wakeAll();
    }
    while (!m_stop) {
        // Short waits only so that the destructor is noticed.
        if (!server.hasPendingDatagrams() && !server.waitForReadyRead(50))
            continue;
        const QNetworkDatagram request = server.receiveDatagram();
        if (!request.isValid())
            continue;
        QList<Reply> replies;
        {
            QMutexLocker lock(&m_mutex);
            const qsizetype n = m_requests.size();
            m_requests.append(request.data());
            // n is the count before this request. With two entries, the third request has n = 2
            // and gets entry 1, the last.
            if (!m_script.isEmpty())
                replies = m_script.at(qMin(n, m_script.size() - 1));
            // Waiting gives up the mutex, so the test can still count requests and call release().
            // The replies are already chosen: a script set during the hold applies from the next
            // request on.
            while (m_hold && !m_stop)
                m_changed.wait(&m_mutex);
        }
        for (const Reply& r : replies) {
            QUdpSocket& from = r.fault == Fault::FromOtherPort      ? otherPort
                               : r.fault == Fault::FromOtherAddress ? otherAddress
                                                                    : server;
            from.writeDatagram(replyTo(request.data(), r), request.senderAddress(), request.senderPort());
        }
    }
}
