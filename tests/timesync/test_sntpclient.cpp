// The SNTP client against a scripted server on loopback: the request it sends, the offset it
// measures, the datagrams it must not take for an answer, the time-out and setting the clock.
#include "fakes.h"
#include "scriptedsntpserver.h"
#include "timesync/sntpclient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

using Fault = ScriptedSntpServer::Fault;
using Reply = ScriptedSntpServer::Reply;

Q_DECLARE_METATYPE(Fault)

namespace {

// A clock whose steady count moves on by a fixed step at every reading, so the client's T4
// lies that far after T1.
class SteppingClock final : public LocalClock {
public:
    SteppingClock(const QDateTime& now, qint64 stepUs) : m_now(now), m_stepUs(stepUs) {}
    QDateTime now() const override { return m_now; }
    qint64 steadyMicroseconds() const override { return m_steadyUs += m_stepUs; }
    ClockSetResult setSystemTime(const QDateTime&) override { return FakeClock::noRight(); }

private:
    QDateTime m_now;
    qint64 m_stepUs;
    mutable qint64 m_steadyUs = 5'000'000;
};

const QDateTime kNow(QDate(2024, 7, 2), QTime(18, 59, 30, 250), Qt::UTC);
// 2036-02-07 06:28:16 UTC starts the second NTP era.
const QDateTime kEraEdge(QDate(2036, 2, 7), QTime(6, 28, 16), Qt::UTC);

SntpClient clientFor(LocalClock& clock, const ScriptedSntpServer& server, int timeoutMs = 3000)
{
    SntpClient c(clock);
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(server.port());
    c.setReceiveTimeout(timeoutMs);
    return c;
}

} // namespace

class TestSntpClient : public QObject {
    Q_OBJECT
private slots:
    void requestOnTheWire();
    void knownOffset_data();
    void knownOffset();
    void strayDatagramsAreDropped_data();
    void strayDatagramsAreDropped();
    void noAnswer_data();
    void noAnswer();
    void replyAfterTheTimeOut();
    void failures_data();
    void failures();
    void sync_data();
    void sync();
};

void TestSntpClient::requestOnTheWire()
{
    ScriptedSntpServer server;
    server.setReplies({Reply{}});
    FakeClock clock(kNow);
    SntpClient client = clientFor(clock, server);
    QVERIFY(client.query().answered());
    QVERIFY(client.query().answered());

    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    for (const QByteArray& r : requests) {
        QCOMPARE(r.size(), 48);
        QCOMPARE(quint8(r[0]), quint8(0x1B));
        QCOMPARE(r.mid(1, 39), QByteArray(39, '\0'));
        // The transmit timestamp is the clock's millisecond...
        const NtpTimestamp transmit = ParseSntpReply(r)->transmit;
        QCOMPARE(NtpToUnixMicroseconds(transmit, kNow.toMSecsSinceEpoch()) / 1000, kNow.toMSecsSinceEpoch());
    }
    // ...with the bits below it at random: the same clock reading gives another timestamp.
    QVERIFY(requests[0].mid(40) != requests[1].mid(40));
}

void TestSntpClient::knownOffset_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("serverAheadUs");
    QTest::addColumn<qint64>("stepUs"); // steady time from sending to the answer
    QTest::newRow("server 1.234567 s ahead") << kNow << qint64(1234567) << qint64(0);
    QTest::newRow("server 5 s behind") << kNow << qint64(-5000000) << qint64(0);
    QTest::newRow("answer 40 ms on the way, counted at its arrival")
        << kNow << qint64(1000000) << qint64(40000);
    QTest::newRow("request in era 0, answer in era 1")
        << kEraEdge.addMSecs(-800) << qint64(2000000) << qint64(0);
    QTest::newRow("request in era 1, answer in era 0")
        << kEraEdge.addMSecs(300) << qint64(-2000000) << qint64(0);
}

void TestSntpClient::knownOffset()
{
    QFETCH(QDateTime, now);
    QFETCH(qint64, serverAheadUs);
    QFETCH(qint64, stepUs);
    ScriptedSntpServer server;
    // The server's clock reads our transmit time plus the offset, at receipt and at sending.
    server.setReplies({Reply{serverAheadUs}});
    SteppingClock clock(now, stepUs);
    const SntpExchange e = clientFor(clock, server).query();
    QVERIFY(e.answered());
    QVERIFY(e.discarded.isEmpty());
    // ((T2 - T1) + (T3 - T4)) / 2 with T2 = T3 = T1 + offset and T4 = T1 + step
    QVERIFY2(qAbs(e.offsetUs - (serverAheadUs - stepUs / 2)) <= 1, qPrintable(QString::number(e.offsetUs)));
    QVERIFY2(qAbs(e.delayUs - stepUs) <= 1, qPrintable(QString::number(e.delayUs)));
    // The server time is T3: our millisecond plus the offset, somewhere within that millisecond.
    const qint64 fromNowUs = e.serverUnixUs - now.toMSecsSinceEpoch() * 1000;
    QVERIFY2(fromNowUs >= serverAheadUs - 1 && fromNowUs < serverAheadUs + 1000,
             qPrintable(QString::number(fromNowUs)));
    QCOMPARE(e.serverTime.toMSecsSinceEpoch(), e.serverUnixUs / 1000);
}

void TestSntpClient::strayDatagramsAreDropped_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("verdict");
    QTest::newRow("47 bytes") << Fault::Short << int(ReplyVerdict::TooShort);
    QTest::newRow("leap indicator 3") << Fault::Unsynchronised << int(ReplyVerdict::Unsynchronised);
    QTest::newRow("stratum 0") << Fault::Stratum0 << int(ReplyVerdict::BadStratum);
    QTest::newRow("stratum 16") << Fault::Stratum16 << int(ReplyVerdict::BadStratum);
    QTest::newRow("client mode") << Fault::ClientMode << int(ReplyVerdict::NotServerMode);
    QTest::newRow("broadcast mode") << Fault::BroadcastMode << int(ReplyVerdict::NotServerMode);
    QTest::newRow("wrong originate timestamp") << Fault::WrongOriginate << int(ReplyVerdict::WrongOriginate);
    QTest::newRow("zero transmit timestamp") << Fault::ZeroTransmit << int(ReplyVerdict::ZeroTransmit);
    QTest::newRow("from another port of the server's address")
        << Fault::FromOtherPort << int(ReplyVerdict::WrongSender);
    QTest::newRow("from another address, the server's port")
        << Fault::FromOtherAddress << int(ReplyVerdict::WrongSender);
}

void TestSntpClient::strayDatagramsAreDropped()
{
    QFETCH(Fault, fault);
    QFETCH(int, verdict);
    ScriptedSntpServer server;
    if (fault == Fault::FromOtherAddress && !server.canSendFromOtherAddress())
        QSKIP("no UDP socket on 127.0.0.2 beside the server's port on this system");
    // The stray datagram claims 7 s and comes first; the real answer says 1.25 s.
    server.setReplies({Reply{7000000, fault}, Reply{1250000}});
    FakeClock clock(kNow);
    const SntpExchange e = clientFor(clock, server).query();
    QVERIFY(e.answered());
    QVERIFY2(qAbs(e.offsetUs - 1250000) <= 1, qPrintable(QString::number(e.offsetUs)));
    QCOMPARE(e.discarded.size(), 1);
    QCOMPARE(ReplyVerdictName(e.discarded.first()), ReplyVerdictName(ReplyVerdict(verdict)));
}

void TestSntpClient::noAnswer_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<int>("discarded");
    QTest::newRow("silent server") << QList<Reply>{} << 0;
    QTest::newRow("only an unsynchronised answer") << QList<Reply>{Reply{0, Fault::Unsynchronised}} << 1;
    QTest::newRow("only a forged answer from another port")
        << QList<Reply>{Reply{0, Fault::FromOtherPort}, Reply{0, Fault::WrongOriginate}} << 2;
}

void TestSntpClient::noAnswer()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(int, discarded);
    ScriptedSntpServer server;
    server.setReplies(replies);
    FakeClock clock(kNow);
    QElapsedTimer waited;
    waited.start();
    const SntpExchange e = clientFor(clock, server, 300).query();
    QCOMPARE(int(e.outcome), int(SntpExchange::Outcome::NoAnswer));
    QCOMPARE(e.discarded.size(), discarded);
    // A dropped datagram does not end the wait before the time-out.
    QVERIFY(waited.elapsed() >= 290);
    QVERIFY(clock.setRequests.isEmpty());
}

void TestSntpClient::replyAfterTheTimeOut()
{
    ScriptedSntpServer server;
    server.setReplies({Reply{1000000}});
    server.holdReplies();
    FakeClock clock(kNow);
    SntpClient client = clientFor(clock, server, 300);
    const SntpExchange late = client.query();
    // Only now, after the client gave up, does the answer go out.
    server.release();
    QCOMPARE(int(late.outcome), int(SntpExchange::Outcome::NoAnswer));
    QCOMPARE(server.requestCount(), 1);
    // The next exchange is not answered by the late datagram of the one before: it measures anew.
    server.setReplies({Reply{2000000}});
    const SntpExchange next = client.query();
    QVERIFY(next.answered());
    QVERIFY(qAbs(next.offsetUs - 2000000) <= 1);
}

void TestSntpClient::failures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    // Names that the resolver turns down without asking a name server.
    QTest::newRow("no host name") << QString() << 123 << QString("No host name given");
    QTest::newRow("a name with a blank") << QString("bad host") << 123 << QString("Invalid hostname");
    QTest::newRow("port 0") << QString("127.0.0.1") << 0 << QString("Invalid port number 0");
    QTest::newRow("port above 65535")
        << QString("127.0.0.1") << 65659 << QString("Invalid port number 65659");
    QTest::newRow("negative port") << QString("127.0.0.1") << -1 << QString("Invalid port number -1");
}

void TestSntpClient::failures()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);
    FakeClock clock(kNow);
    SntpClient client(clock);
    client.setHost(host);
    client.setPort(port);
    const SntpExchange e = client.query();
    QVERIFY(e.failed());
    QCOMPARE(e.error, error);
    QVERIFY(!client.sync());
    QVERIFY(clock.setRequests.isEmpty());
}

void TestSntpClient::sync_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<std::optional<qint64>>("setToMs"); // from the clock's time; none: no attempt
    QTest::newRow("1.2344 s ahead: set to the nearest millisecond")
        << QList<Reply>{Reply{1234400}} << false << true << std::optional<qint64>(1234);
    QTest::newRow("1.2346 s ahead") << QList<Reply>{Reply{1234600}} << false << true
                                    << std::optional<qint64>(1235);
    QTest::newRow("3 s behind") << QList<Reply>{Reply{-3000000}} << false << true
                                << std::optional<qint64>(-3000);
    QTest::newRow("no right to set the clock")
        << QList<Reply>{Reply{1000000}} << true << false << std::optional<qint64>(1000);
    QTest::newRow("no answer") << QList<Reply>{Reply{1000000, Fault::Stratum0}} << false << false
                               << std::optional<qint64>();
}

void TestSntpClient::sync()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(bool, refuse);
    QFETCH(bool, expected);
    QFETCH(std::optional<qint64>, setToMs);
    ScriptedSntpServer server;
    server.setReplies(replies);
    FakeClock clock(kNow);
    if (refuse)
        clock.failSet = FakeClock::noRight();
    SntpClient client = clientFor(clock, server, setToMs ? 3000 : 300);
    const SyncResult synced = client.sync();
    QCOMPARE(synced.set(), expected);
    // Answered but refused: the system's reason comes back.
    QCOMPARE(synced.answered, setToMs.has_value());
    QCOMPARE(synced.answered && !synced.clock.set && synced.clock.noRight, refuse);
    QCOMPARE(synced.clock.systemText, refuse ? QString("Operation not permitted") : QString());
    // A sync is an exchange of its own.
    QCOMPARE(server.requestCount(), 1);
    if (!setToMs) {
        QVERIFY(clock.setRequests.isEmpty());
        return;
    }
    QCOMPARE(clock.setRequests.size(), 1);
    QCOMPARE(kNow.msecsTo(clock.setRequests.first()), *setToMs);
    QCOMPARE(clock.now(), refuse ? kNow : kNow.addMSecs(*setToMs));
}

QTEST_MAIN(TestSntpClient)
#include "test_sntpclient.moc"
