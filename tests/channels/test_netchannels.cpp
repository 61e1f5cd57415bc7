// The transports over real loopback sockets: UDP sends and name look-up, the TCP server that
// keeps its clocks, the TCP client, and clocks that leave or reset their connections.
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"
#include "expectedtexts.h"
#include "fakeresolver.h"
#include "loglines.h"
#include "platform/numbers.h"
#include "resulttext.h"
#include "tcppeers.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/ioctl.h>
#endif

namespace {

// Drives the UDP channel, the TCP server channel and the TCP client channel against plain Qt
// sockets on this machine, and checks how a typed port is parsed. Each test builds its own
// channels and peers, mostly on ports the system picks, so no state passes from one test to the
// next. Much of the work finishes in the event loop, so such outcomes are polled for up to kWait
// milliseconds, while results that must be ready on return are compared directly. FailureText
// turns a result into an optional text, and nullopt there means success. Where the moment of a
// name's answer matters, a fake resolver holds it back until the test gives it.
constexpr int kWait = 10000;
// Four rows of 9 bytes, 36 bytes in all. The tests compare the bytes whole, so a lost, repeated or
// reordered part shows up as a mismatch.
const QByteArray kFrame = QByteArray::fromHex("AA00A4070203190000"
                                              "AA00A4070203185930"
                                              "AA00A4070203000030"
                                              "AA00A4070203003000");

// A test clock: a socket connected to the server under test.
struct Clock {
    QTcpSocket socket;
    // Grows with each readyRead, because TCP keeps no frame boundaries: two frames may come in one
    // read, or one frame in several.
    QByteArray received;
    // Only starts the connection. It completes in the event loop, so a test must wait for the
    // server's clientCount() before it counts on this clock getting frames.
    explicit Clock(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress("127.0.0.1"), port);
    }
};

} // namespace

class TestNetChannels : public QObject {
    Q_OBJECT
private slots:
    void udpSendResolves_data();
    void udpSendResolves();
    void udpSendOpensAClosedSocket();
    void udpSendNeverWaitsForTheResolver();
    void tcpPort_data();
    void tcpPort();
    void tcpServerSendsToEveryClock();
    void tcpServerDropsAClockThatLeaves();
    void tcpServerSurvivesAReset();
    void tcpServerOpenFailure_data();
    void tcpServerOpenFailure();
    void tcpServerCloseEndsConnections();
    void tcpServerLogsClocksComingAndGoing_data();
    void tcpServerLogsClocksComingAndGoing();
    void tcpServerLogOfAReconnectingClockIsBounded();
    void tcpServerHearsClocksThatTalkAndEnd_data();
    void tcpServerHearsClocksThatTalkAndEnd();
    void tcpClientConnectsAndSends();
    void tcpClientRefused();
    void tcpClientSurvivesAReset();
    void tcpClientInBackground_data();
    void tcpClientInBackground();
};

void TestNetChannels::udpSendResolves_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("error"); // empty: delivered
    QTest::newRow("address") << "127.0.0.1"
                             << "";
    QTest::newRow("name from the hosts file") << "localhost"
                                              << "";
    // The expected text is built from the same template as the real one, with the host name first
    // and the reason second, so here the name part is empty.
    QTest::newRow("empty item") << "" << ExpectedText::kNameNotResolved.arg("", "No host name given");
    QTest::newRow("invalid name") << "a..b" << ExpectedText::kNameNotResolved.arg("a..b", "Invalid hostname");
}

// Sends to the same host in two ways, after a look-up in the background and with one that blocks,
// and expects the same delivery or the same error text from both.
void TestNetChannels::udpSendResolves()
{
    QFETCH(QString, host);
    QFETCH(QString, error);
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress("127.0.0.1"), 0));

    // Looked up ahead by the system's resolver: the sends take nothing until the answer is in.
    SystemHostResolver system;
    UdpChannel ahead(system);
    ahead.resolveAhead({host});
    std::optional<QString> result;
    // Each poll sends again, because a send made while the look-up is pending returns success
    // without sending. Success alone therefore proves nothing: the wait ends on an error text or
    // on a datagram that really arrived. Several copies may be queued by then, all with the same
    // bytes, so reading one is enough.
    QTRY_VERIFY_WITH_TIMEOUT((result = FailureText(ahead.send(kFrame, host, receiver.localPort())),
                              result.has_value() || receiver.hasPendingDatagrams()),
                             kWait);
    if (!error.isEmpty()) {
        QCOMPARE(result, std::optional<QString>(error));
    } else {
        QCOMPARE(result, std::nullopt);
        QCOMPARE(receiver.receiveDatagram().data(), kFrame);
    }

    // Looked up at once, holding the caller.
    UdpChannel now(system);
    // A fresh channel, so nothing learned by the first one can help. The outcome is final on
    // return and needs no polling.
    result = FailureText(now.sendResolvingNow(kFrame, host, receiver.localPort()));
    if (!error.isEmpty()) {
        QCOMPARE(result, std::optional<QString>(error));
        return;
    }
    QCOMPARE(result, std::nullopt);
    QVERIFY(receiver.waitForReadyRead(kWait));
    QCOMPARE(receiver.receiveDatagram().data(), kFrame);
}

// A send on a closed channel must open the socket by itself. The target is a literal address, so
// the first send can go out without waiting for a look-up.
void TestNetChannels::udpSendOpensAClosedSocket()
{
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress("127.0.0.1"), 0));
    SystemHostResolver system;
    UdpChannel channel(system);
    QCOMPARE(FailureText(channel.open()), std::nullopt);
    QVERIFY(channel.isActive());
    // A port other than zero shows that open() really bound the socket.
    QVERIFY(channel.localPort() != 0);
    channel.close();
    QVERIFY(!channel.isActive());

    QCOMPARE(FailureText(channel.send(kFrame, "127.0.0.1", receiver.localPort())), std::nullopt);
    QVERIFY(channel.isActive());
    QVERIFY(receiver.waitForReadyRead(kWait));
    QCOMPARE(receiver.receiveDatagram().data(), kFrame);
}

// Walks one channel through the states of a name: pending, resolved, failed, asked again, and
// replaced by a new list. The steps build on each other, so their order matters. The one-letter
// payloads tell which send a datagram came from.
void TestNetChannels::udpSendNeverWaitsForTheResolver()
{
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress("127.0.0.1"), 0));
    const quint16 port = receiver.localPort();
    // Each step sends at least one frame: wait for the first as long as a loaded machine needs,
    // then every other one that follows within 200 ms.
    const auto arrived = [&] {
        QByteArrayList out;
        // Goes on until 200 ms pass with nothing new, so a datagram that should not have been sent
        // is also collected and spoils the comparison.
        while (receiver.hasPendingDatagrams() || receiver.waitForReadyRead(out.isEmpty() ? kWait : 200))
            while (receiver.hasPendingDatagrams())
                out << receiver.receiveDatagram().data();
        return out;
    };
    FakeHostResolver resolver;
    UdpChannel channel(resolver);
    channel.resolveAhead({"clock-a", "127.0.0.1", "clock-a"});
    QCOMPARE(resolver.pending(), QStringList({"clock-a"})); // once, and no address looked up

    // No answer yet: nothing for the name, no error, no wait.
    QCOMPARE(FailureText(channel.send("a", "clock-a", port)), std::nullopt);
    QCOMPARE(FailureText(channel.send("1", "127.0.0.1", port)), std::nullopt);
    // Only "1" arrives: the "a" sent while clock-a was pending is dropped, not kept for later.
    QCOMPARE(arrived(), QByteArrayList({"1"}));

    // A name first seen at a send is looked up from then on.
    QCOMPARE(FailureText(channel.send("b", "clock-b", port)), std::nullopt);
    QCOMPARE(resolver.pending(), QStringList({"clock-a", "clock-b"}));

    QVERIFY(resolver.answer("clock-a", FakeHostResolver::address("127.0.0.1")));
    QVERIFY(resolver.answer("clock-b", FakeHostResolver::fail("clock-b")));
    QCOMPARE(FailureText(channel.send("a", "clock-a", port)), std::nullopt);
    // The first send after the failed answer reports the error and asks for the name again. The
    // second finds that request still pending, reports the same error and adds no further request,
    // so clock-b is listed once.
    QCOMPARE(FailureText(channel.send("b", "clock-b", port)),
             std::optional<QString>(FakeHostResolver::fail("clock-b").error()));
    QCOMPARE(FailureText(channel.send("b", "clock-b", port)),
             std::optional<QString>(FakeHostResolver::fail("clock-b").error()));
    QCOMPARE(resolver.pending(), QStringList({"clock-b"})); // asked again, once
    QCOMPARE(arrived(), QByteArrayList({"a"}));

    // Looked up anew: answers to the earlier list are dropped.
    channel.resolveAhead({"clock-b"});
    QVERIFY(resolver.answer("clock-b", FakeHostResolver::address("127.0.0.1"))); // the earlier one
    // Success with nothing sent means the name counts as pending again: neither the old failure
    // nor the dropped answer is used. Had that answer been taken, two "b" datagrams would arrive
    // below instead of one.
    QCOMPARE(FailureText(channel.send("b", "clock-b", port)), std::nullopt);
    QVERIFY(resolver.answer("clock-b", FakeHostResolver::address("127.0.0.1")));
    QCOMPARE(FailureText(channel.send("b", "clock-b", port)), std::nullopt);
    QCOMPARE(arrived(), QByteArrayList({"b"}));

    // What was looked up stays after a close; the shutdown's sends hold only for the others.
    channel.close();
    QCOMPARE(FailureText(channel.sendResolvingNow("s", "clock-b", port)), std::nullopt);
    // An empty list shows that the address found before the close was used without a blocking
    // look-up. The unknown clock-c is the one that gets recorded as holding its caller.
    QVERIFY(resolver.heldCallers.isEmpty());
    QCOMPARE(FailureText(channel.sendResolvingNow("s", "clock-c", port)),
             std::optional<QString>(FakeHostResolver::fail("clock-c").error()));
    QCOMPARE(resolver.heldCallers, QStringList({"clock-c"}));
    QCOMPARE(arrived(), QByteArrayList({"s"}));
}

// A port of -1 marks a row that must fail. The dollar sign introduces hexadecimal, so "$50" is 5 *
// 16 + 0 = 80.
void TestNetChannels::tcpPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    QTest::newRow("number") << "5000" << 5000 << "";
    QTest::newRow("hexadecimal") << "$50" << 80 << "";
    QTest::newRow("out of range") << "70000" << -1 << ExpectedText::kPortOutOfRange.arg("70000");
    QTest::newRow("unknown name") << "no-such-service" << -1 << InvalidIntegerText("no-such-service");
    QTest::newRow("empty") << "" << -1 << InvalidIntegerText("");
}

void TestNetChannels::tcpPort()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, error);
    const Result<quint16> p = ParseTcpPort(text);
    QCOMPARE(p.error(), error);
    QCOMPARE(p.ok(), port >= 0);
    // The value is read only on success, as a failed result holds no port to compare.
    if (port >= 0)
        QCOMPARE(int(*p), port);
}

void TestNetChannels::tcpServerSendsToEveryClock()
{
    TcpServerChannel server;
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, 0)), std::nullopt);
    QVERIFY(server.isListening());
    Clock a(server.serverPort());
    Clock b(server.serverPort());
    // Both connections must be accepted before the first send, since the server can send only to
    // clocks it already has.
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 2, kWait);

    server.send(kFrame);
    server.send(kFrame);
    // The two sends may arrive joined or split, so the total is compared with both frames in a
    // row.
    QTRY_COMPARE_WITH_TIMEOUT(a.received, kFrame + kFrame, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.received, kFrame + kFrame, kWait);
}

void TestNetChannels::tcpServerDropsAClockThatLeaves()
{
    TcpServerChannel server;
    QCOMPARE(FailureText(server.open(QHostAddress::Any, 0)), std::nullopt); // every local address
    Clock a(server.serverPort());
    {
        Clock leaving(server.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 2, kWait);
        leaving.socket.disconnectFromHost();
        // Waited for inside the block, so the count falls from 2 to 1 because of the disconnect
        // and not because the clock object is destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    }
    server.send(kFrame);
    QTRY_COMPARE_WITH_TIMEOUT(a.received, kFrame, kWait);
}

// A reset can be noticed in the middle of a write, unlike an orderly close. The server has to drop
// that clock, go on listening and serve the next one.
void TestNetChannels::tcpServerSurvivesAReset()
{
    TcpServerChannel server;
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, 0)), std::nullopt);
    {
        Clock resetting(server.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
        resetConnection(resetting.socket);
    }
    // Frames handed over before and after the server has noticed the reset.
    for (int i = 0; i < 20; ++i) {
        // Sending and event handling alternate, so some frames may meet a connection that is dead
        // but still counted and others come after its removal.
        server.send(kFrame);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 0, kWait);
    // With no clock left, a send has nobody to reach and must do no harm.
    server.send(kFrame);

    Clock next(server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    server.send(kFrame);
    QTRY_COMPARE_WITH_TIMEOUT(next.received, kFrame, kWait);
}

void TestNetChannels::tcpServerOpenFailure_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("takePort");
    QTest::addColumn<QString>("error"); // a part of the reason
    QTest::newRow("port taken") << "127.0.0.1" << true << "in use";
    // binding only: nothing is sent anywhere
    QTest::newRow("not an address of this machine") << "192.0.2.1" << false << "not available";
}

void TestNetChannels::tcpServerOpenFailure()
{
    QFETCH(QString, host);
    QFETCH(bool, takePort);
    QFETCH(QString, error);
    QTcpServer holder;
    // Stays 0 unless the row takes a port. With 0 the system would pick a free one, so the failure
    // can then come only from the address.
    quint16 port = 0;
    if (takePort) {
        QVERIFY(holder.listen(QHostAddress("127.0.0.1"), 0));
        port = holder.serverPort();
    }
    TcpServerChannel server;
    const Result<> result = server.open(QHostAddress(host), port);
    QVERIFY(!result);
    // Only a part is compared, as the rest of the message may differ; the full text is printed on
    // a mismatch.
    QVERIFY2(result.error().contains(error), qPrintable(result.error()));
    QVERIFY(!server.isListening());
}

// The server reads its clocks through one watch rather than a notifier per socket (Linux): a
// clock that talks is read all the same, and one that leaves or resets is dropped, while the
// others keep their frames.
void TestNetChannels::tcpServerHearsClocksThatTalkAndEnd_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("talks, then leaves") << false;
    QTest::newRow("talks, then resets") << true;
}

void TestNetChannels::tcpServerHearsClocksThatTalkAndEnd()
{
    QFETCH(bool, reset);
    TcpServerChannel server;
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, 0)), std::nullopt);
    Clock quiet(server.serverPort());
    auto talking = std::make_unique<Clock>(server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 2, kWait);
#ifdef Q_OS_LINUX
    // Qt's read notifiers of the clocks' sockets that are on.
    const auto notifiersOn = [&server] {
        int n = 0;
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
            for (QSocketNotifier* notifier : s->findChildren<QSocketNotifier*>())
                n += notifier->type() == QSocketNotifier::Read && notifier->isEnabled();
        return n;
    };
    QCOMPARE(notifiersOn(), 0);
    // What waits unread at the server's end of the talking clock.
    const auto unread = [&server, &talking] {
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
            if (s->peerPort() == talking->socket.localPort()) {
                int n = 0;
                ::ioctl(int(s->socketDescriptor()), FIONREAD, &n);
                return n + int(s->bytesAvailable());
            }
        return -1;
    };
#endif
    for (int round = 0; round < 3; ++round) {
        talking->socket.write(QByteArray(100, 'x'));
        QVERIFY(talking->socket.waitForBytesWritten(kWait));
#ifdef Q_OS_LINUX
        QTRY_VERIFY_WITH_TIMEOUT(unread() == 0 && notifiersOn() == 0, kWait);
#endif
        server.send(kFrame);
        QTRY_COMPARE_WITH_TIMEOUT(talking->received.size(), qsizetype(round + 1) * kFrame.size(), kWait);
    }
    if (reset)
        resetConnection(talking->socket);
    else
        talking->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    talking.reset();
    server.send(kFrame);
    QTRY_COMPARE_WITH_TIMEOUT(quiet.received, kFrame + kFrame + kFrame + kFrame, kWait);
#ifdef Q_OS_LINUX
    QCOMPARE(notifiersOn(), 0);
#endif
}

void TestNetChannels::tcpServerCloseEndsConnections()
{
    TcpServerChannel server;
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, 0)), std::nullopt);
    const quint16 port = server.serverPort();
    Clock a(port);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    server.close();
    QVERIFY(!server.isListening());
    // The server's own count is zero as soon as close() returns. The clock learns of it through
    // the event loop, so its state is polled.
    QCOMPARE(server.clientCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a.socket.state(), QAbstractSocket::UnconnectedState, kWait);

    // The same port opens again at once.
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, port)), std::nullopt);
}

// One line when a clock connects (its address) and one when it leaves or is dropped, with why.
void TestNetChannels::tcpServerLogsClocksComingAndGoing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("why"); // the end of the line of its leaving; empty: refused
    QTest::newRow("closed") << "close"
                            << "closed or reset by the clock (0 clocks)";
    QTest::newRow("reset") << "reset"
                           << "closed or reset by the clock (0 clocks)";
    QTest::newRow("evicted by the per-address bound")
        << "evict"
        << "evicted: a newer connection from its address (at most 1 per address) (0 clocks)";
    QTest::newRow("not in the clocks' networks") << "refuse" << QString();
}

void TestNetChannels::tcpServerLogsClocksComingAndGoing()
{
    QFETCH(QString, how);
    QFETCH(QString, why);
    qint64 now = 100000;
    TcpServerChannel server;
    server.setSteadyClock([&] { return now; });
    TcpAdmission admission;
    if (how == "evict")
        admission.perAddress = 1;
    if (how == "refuse")
        admission.allowed = {QHostAddress::parseSubnet("10.0.0.0/8")};
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, 0, admission)), std::nullopt);
    CapturedLog log("subclock.channels");
    Clock a(server.serverPort());
    QVERIFY(a.socket.waitForConnected(kWait));
    const QString name = QStringLiteral("127.0.0.1 port %1").arg(a.socket.localPort());
    if (how == "refuse") {
        QTRY_COMPARE_WITH_TIMEOUT(a.socket.state(), QAbstractSocket::UnconnectedState, kWait);
        QCOMPARE(server.clientCount(), 0);
        QCOMPARE(
            log.lines,
            QStringList{QStringLiteral("info: TCP peer %1 refused: not in the clocks' networks").arg(name)});
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    QCOMPARE(log.lines, QStringList{QStringLiteral("info: TCP clock %1 connected (1 clocks)").arg(name)});
    now += TcpServerChannel::kLogQuietMs;
    std::unique_ptr<Clock> newer;
    if (how == "close") {
        a.socket.disconnectFromHost();
    } else if (how == "reset") {
        resetConnection(a.socket);
    } else {
        newer = std::make_unique<Clock>(server.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(a.socket.state(), QAbstractSocket::UnconnectedState, kWait);
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.lines.size(), 2, kWait);
    QCOMPARE(log.lines[1], QStringLiteral("info: TCP clock %1 left: %2").arg(name, why));
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), newer ? 1 : 0, kWait);
}

// A clock that connects and leaves again and again has one line every few seconds: the first,
// then the count of what was left out once its quiet time is over.
void TestNetChannels::tcpServerLogOfAReconnectingClockIsBounded()
{
    qint64 now = 100000;
    TcpServerChannel server;
    server.setSteadyClock([&] { return now; });
    QCOMPARE(FailureText(server.open(QHostAddress::LocalHost, 0)), std::nullopt);
    CapturedLog log("subclock.channels");
    for (int round = 0; round < 20; ++round) {
        Clock c(server.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
        c.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 0, kWait);
    }
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].endsWith(" connected (1 clocks)"), qPrintable(log.lines[0]));
    // The quiet time passes; the count comes without another event.
    now += TcpServerChannel::kLogQuietMs;
    QTRY_COMPARE_WITH_TIMEOUT(log.lines.size(), 2, 3 * TcpServerChannel::kLogQuietMs);
    QCOMPARE(log.lines[1],
             QStringLiteral("info: TCP clocks from 127.0.0.1: 19 connects, 20 leaves and 0 refusals "
                            "more in 5 s, not logged one by one; 0 connected now"));
    // Another clock of another address is told at once.
    now += 1000;
    QTcpSocket other;
    other.bind(QHostAddress("127.0.0.2"));
    other.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    QCOMPARE(log.lines.size(), 3);
    QVERIFY2(log.lines[2].startsWith("info: TCP clock 127.0.0.2 port "), qPrintable(log.lines[2]));
}

void TestNetChannels::tcpClientConnectsAndSends()
{
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    TcpClientChannel client;
    // connectTo() returns with the outcome known, so isConnected() is checked with no event
    // handling in between. The system completes the connection from the listening queue, before
    // the test's server accepts it.
    QVERIFY(client.connectTo(QHostAddress::LocalHost, clock.serverPort()));
    QVERIFY(client.isConnected());
    QVERIFY(clock.waitForNewConnection(kWait));
    QTcpSocket* peer = clock.nextPendingConnection();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll(); });

    client.send(kFrame);
    QTRY_COMPARE_WITH_TIMEOUT(received, kFrame, kWait);

    client.close();
    QVERIFY(!client.isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
    client.send(kFrame); // closed: takes nothing
}

void TestNetChannels::tcpClientRefused()
{
    TcpClientChannel client;
    QVERIFY(!client.connectTo(QHostAddress::LocalHost, unusedTcpPort()));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.connectTo(QHostAddress(), 5000));
    client.send(kFrame);
}

void TestNetChannels::tcpClientSurvivesAReset()
{
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    TcpClientChannel client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost, clock.serverPort()));
    QVERIFY(clock.waitForNewConnection(kWait));
    QTcpSocket* peer = clock.nextPendingConnection();
    resetConnection(*peer);
    for (int i = 0; i < 20; ++i) {
        client.send(kFrame);
        QCoreApplication::processEvents();
    }
    // The loss is noticed in the event loop, not at the reset itself. The send and the close after
    // it check that a client whose connection is already gone accepts both calls.
    QTRY_VERIFY_WITH_TIMEOUT(!client.isConnected(), kWait);
    client.send(kFrame);
    client.close();
}

// The connection that holds nobody: its outcome comes from the event loop, once, and an attempt
// given up by close() or by a new attempt never reports.
void TestNetChannels::tcpClientInBackground_data()
{
    QTest::addColumn<QString>("host"); // an address
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("then"); // "", "close" or "again" (a new attempt at once)
    QTest::addColumn<QList<bool>>("outcomes");
    QTest::newRow("clock listening") << "127.0.0.1" << true << "" << QList<bool>{true};
    QTest::newRow("refused") << "127.0.0.1" << false << "" << QList<bool>{false};
    QTest::newRow("no address") << "" << false << "" << QList<bool>{false};
    QTest::newRow("closed before it ends") << "127.0.0.1" << true << "close" << QList<bool>{};
    QTest::newRow("a new attempt before it ends") << "127.0.0.1" << true << "again" << QList<bool>{true};
}

void TestNetChannels::tcpClientInBackground()
{
    QFETCH(QString, host);
    QFETCH(bool, listening);
    QFETCH(QString, then);
    QFETCH(QList<bool>, outcomes);
    QTcpServer clock;
    const quint16 port =
        listening ? (clock.listen(QHostAddress("127.0.0.1"), 0), clock.serverPort()) : unusedTcpPort();
    TcpClientChannel client;
    QList<bool> seen;
    client.connectInBackground(QHostAddress(host), port, [&](bool connected) { seen << connected; });
    QVERIFY(seen.isEmpty()); // never from within the call
    if (then == "close")
        client.close();
    else if (then == "again")
        client.connectInBackground(QHostAddress(host), port, [&](bool connected) { seen << connected; });
    if (outcomes.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(clock.hasPendingConnections(), kWait); // it would have ended by now
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), outcomes.size(), kWait);
    }
    QCOMPARE(seen, outcomes);
    QCOMPARE(client.isConnected(), outcomes.value(0, false));
    if (!client.isConnected())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(clock.hasPendingConnections(), kWait);
    QTcpSocket* peer = nullptr;
    while (clock.hasPendingConnections())
        peer = clock.nextPendingConnection(); // the last: an abandoned attempt may have come first
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll(); });
    client.send(kFrame);
    QTRY_COMPARE_WITH_TIMEOUT(received, kFrame, kWait);
}

// Sets up an application object without a GUI, which gives the sockets their event loop and needs
// no display.
QTEST_GUILESS_MAIN(TestNetChannels)
#include "test_netchannels.moc"
