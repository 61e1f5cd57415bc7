// Where an opening of the network channel sends, by transport: the clocks and the port of the
// endpoint (the UDP datagrams to every or to the first clock, their names looked up ahead), the
// TCP client's clock and the TCP server's admission, over loopback sockets.
#include "controllerfixture.h"

class TestChannelEndpoint : public QObject {
    Q_OBJECT
private slots:
    void udpServerSendsToEveryTargetInOrder();
    void udpServerReadsThePortAtEachSend();
    void namesAreLookedUpWithoutHoldingTheSends();
    void emptyAddressTextSendsNothing();
    void udpClientSendsToTheFirstOnly();
    void tcpClientToAListeningClock();
    void tcpClientRefused();
    void tcpServerAdmission_data();
    void tcpServerAdmission();
    void tcpServerWithTwoClocks();
    void tcpServerBindFailure();
    void tcpNamesAreLookedUpOffTheWindow_data();
    void tcpNamesAreLookedUpOffTheWindow();
};

void TestChannelEndpoint::udpServerSendsToEveryTargetInOrder()
{
    UdpClocks clocks;
    Controller f;
    f.aim(" 127.0.0.2 ; 127.0.0.1;127.0.0.3 ", clocks.port(), "UDP_Server");
    f.prompter.expectInformation(ExpectedText::kConnectedToList + "  127.0.0.2  127.0.0.1  127.0.0.3");
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());

    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(clocks.drain(),
             expected({"127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.2", "127.0.0.1", "127.0.0.3"},
                      bytes(exampleFrame())));

    // Closed: nothing more goes out.
    f.prompter.expectInformation(ExpectedText::kNetworkClosed);
    f->toggleNetworkChannel();
    QCOMPARE(f.send(), std::nullopt);
    QVERIFY(clocks.drain().isEmpty());
}

void TestChannelEndpoint::udpServerReadsThePortAtEachSend()
{
    UdpClocks first;
    UdpClocks second;
    Controller f;
    f.aim("127.0.0.1", first.port(), "UDP_Server");
    f.prompter.expectInformation();
    f->toggleNetworkChannel();
    QCOMPARE(f.send(), std::nullopt);

    f->setClockPortText(QString::number(second.port()));
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(first.drain(), expected({"127.0.0.1"}, bytes(exampleFrame())));
    QCOMPARE(second.drain(), expected({"127.0.0.1"}, bytes(exampleFrame())));

    f->setClockPortText("port");
    QCOMPARE(f.send(), std::optional<QString>(InvalidIntegerText("port")));
    QVERIFY(first.drain().isEmpty());
    QVERIFY(second.drain().isEmpty());
}

void TestChannelEndpoint::namesAreLookedUpWithoutHoldingTheSends()
{
    UdpClocks clocks;
    FakeHostResolver resolver;
    Controller f(&resolver);
    f.aim("slow.clock;127.0.0.1;a..b;127.0.0.3", clocks.port(), "UDP_Server");
    // The names are asked for when the channel opens; the addresses need no look-up.
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        QCOMPARE(resolver.pending(), QStringList({"slow.clock", "a..b"}));
    };
    f.prompter.expectInformation();
    f->toggleNetworkChannel();
    f.prompter.whileOpen = nullptr;
    QCOMPARE(f->state().outputChannel, OutputChannelCode::UdpServer);
    const QByteArray frame = bytes(exampleFrame());

    // The resolver has not answered: the addresses get their frames, in order, without waiting.
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(clocks.drain(), expected({"127.0.0.1", "127.0.0.3"}, frame));

    // A name that does not resolve: its error is the tick's, the others get their frames still,
    // and it is asked for again, one look-up at a time. The failed tick is sent again at every
    // tick, to the failing name alone: the others have that frame once.
    QVERIFY(resolver.answer("slow.clock", FakeHostResolver::fail("slow.clock")));
    for (int tick = 0; tick < 3; ++tick)
        QCOMPARE(f.send(), std::optional<QString>(FakeHostResolver::fail("slow.clock").error()));
    QCOMPARE(clocks.drain(), expected({"127.0.0.1", "127.0.0.3"}, frame));
    QCOMPARE(resolver.pending(), QStringList({"a..b", "slow.clock"}));

    // The first unresolved name in the list is the one told, whichever failed first. A new frame
    // (the next second) goes to every clock that can have it.
    ClockFrameBytes next = exampleFrame();
    next[8] = 0x01;
    QVERIFY(resolver.answer("a..b", FakeHostResolver::fail("a..b")));
    QVERIFY(resolver.answer("slow.clock", FakeHostResolver::fail("slow.clock")));
    QCOMPARE(f.send(next), std::optional<QString>(FakeHostResolver::fail("slow.clock").error()));
    QCOMPARE(clocks.drain(), expected({"127.0.0.1", "127.0.0.3"}, bytes(next)));

    // The name resolves at last: the frame it missed goes to it alone, and from then on it gets
    // its frames in its place in the list.
    QVERIFY(resolver.answer("slow.clock", FakeHostResolver::address("127.0.0.2")));
    QCOMPARE(f.send(next), std::optional<QString>(FakeHostResolver::fail("a..b").error()));
    QCOMPARE(clocks.drain(), expected({"127.0.0.2"}, bytes(next)));
    QCOMPARE(f.send(), std::optional<QString>(FakeHostResolver::fail("a..b").error()));
    QCOMPARE(clocks.drain(), expected({"127.0.0.2", "127.0.0.1", "127.0.0.3"}, frame));
    QVERIFY(resolver.heldCallers.isEmpty()); // no send waited for an answer
    QCOMPARE(f->state().outputChannel, OutputChannelCode::UdpServer);
}

void TestChannelEndpoint::emptyAddressTextSendsNothing()
{
    UdpClocks clocks;
    Controller f;
    f.aim("", clocks.port(), "UDP_Server");
    f.prompter.expectInformation(ExpectedText::kConnectedToList);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->targets().count, 0);
    QCOMPARE(f->state().outputChannel, OutputChannelCode::UdpServer);
    QCOMPARE(f.send(), std::nullopt);
    QVERIFY(clocks.drain().isEmpty());
}

void TestChannelEndpoint::udpClientSendsToTheFirstOnly()
{
    UdpClocks clocks;
    Controller f;
    f.aim(kThree, clocks.port(), "UDP_Client");
    // Frames already flow while the message is open.
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) { QCOMPARE(f.send(), std::nullopt); };
    f.prompter.expectInformation(ExpectedText::kConnected);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    f.prompter.whileOpen = nullptr;
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(clocks.drain(), expected({"127.0.0.1"}, bytes(exampleFrame()), 2));
}

void TestChannelEndpoint::tcpClientToAListeningClock()
{
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    Controller f;
    f.aim("127.0.0.1;127.0.0.2", clock.serverPort(), "TCP_Client");
    // The schedule's add button goes before the operator reads the message.
    int connectedDuringMessage = -1;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        connectedDuringMessage = f.shown.clientConnected;
    };
    f.prompter.expectInformation(ExpectedText::kConnected);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(connectedDuringMessage, 1);
    QVERIFY(clock.waitForNewConnection(kWait));
    QTcpSocket* peer = clock.nextPendingConnection();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll(); });

    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(f.send(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(received, bytes(exampleFrame()).repeated(2), kWait);

    f.prompter.expectInformation(ExpectedText::kNetworkClosed);
    f->toggleNetworkChannel();
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
    QCOMPARE(f.shown.clientConnected, 1);
}

void TestChannelEndpoint::tcpClientRefused()
{
    Controller f;
    f.aim("127.0.0.1;127.0.0.2", unusedTcpPort(), "TCP_Client");
    f.prompter.expectInformation(ExpectedText::kConnectFailed);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    QCOMPARE(f.shown.clientConnected, 0);
    QCOMPARE(f->targets().count, 2);
}

// Which clocks the TCP server lets in: the settings "tcpallow" and "tcpperaddress", read at the
// opening, and the command line's options above them. A setting that cannot be read opens
// nothing: a server meant for the clocks alone must not open to every peer.
void TestChannelEndpoint::tcpServerAdmission_data()
{
    QTest::addColumn<QString>("allowSetting"); // null: absent
    QTest::addColumn<QString>("perAddressSetting");
    QTest::addColumn<QStringList>("allowOption");
    QTest::addColumn<int>("perAddressOption"); // 0: none
    QTest::addColumn<QString>("outcome");      // "in", "out", "one kept", or the reason of the box
    QTest::newRow("no settings: every peer") << QString() << QString() << QStringList() << 0 << "in";
    QTest::newRow("the clock's network allowed")
        << "10.0.0.0/8; 127.0.0.0/8" << QString() << QStringList() << 0 << "in";
    QTest::newRow("other networks only")
        << "10.0.0.0/8;192.168.0.0/16" << QString() << QStringList() << 0 << "out";
    QTest::newRow("the option above the setting")
        << "10.0.0.0/8" << QString() << QStringList{"127.0.0.1"} << 0 << "in";
    QTest::newRow("one per address") << QString() << "1" << QStringList() << 0 << "one kept";
    QTest::newRow("the option's bound above the setting")
        << QString() << "4" << QStringList() << 1 << "one kept";
    QTest::newRow("an allow-list that is no list")
        << "clocks" << QString() << QStringList() << 0
        << "the clocks' networks (tcpallow): 'clocks' is no network such as 192.168.0.0/24";
    QTest::newRow("a bound that is no number") << QString() << "many" << QStringList() << 0
                                               << "the setting tcpperaddress is no number from 1 to 256";
}

void TestChannelEndpoint::tcpServerAdmission()
{
    QFETCH(QString, allowSetting);
    QFETCH(QString, perAddressSetting);
    QFETCH(QStringList, allowOption);
    QFETCH(int, perAddressOption);
    QFETCH(QString, outcome);
    Controller f;
    if (!allowSetting.isNull())
        f.settings.seed(SettingName::TcpAllow, allowSetting);
    if (!perAddressSetting.isNull())
        f.settings.seed(SettingName::TcpPerAddress, perAddressSetting);
    TcpServerOptions options;
    options.allowed = allowOption;
    if (perAddressOption > 0)
        options.perAddress = perAddressOption;
    f->setTcpServerOptions(options);
    const quint16 port = unusedTcpPort();
    f.aim("127.0.0.1", port, "TCP_Server");
    const bool opens = outcome == "in" || outcome == "out" || outcome == "one kept";
    if (!opens)
        f.prompter.expectError(ExpectedText::kTcpServerFailed + outcome);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    if (!opens) {
        verifyNetworkClosed(f);
        QVERIFY(!f->findChild<TcpServerChannel*>()->isListening());
        return;
    }
    verifyNetworkOpen(f);
    QTcpSocket first, second;
    first.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(first.waitForConnected(kWait));
    if (outcome == "one kept") {
        QTRY_COMPARE_WITH_TIMEOUT(f->findChild<TcpServerChannel*>()->clientCount(), 1, kWait);
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(kWait));
    }
    QTcpSocket& kept = outcome == "one kept" ? second : first;
    if (outcome == "out") {
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, kWait);
        QCOMPARE(f->findChild<TcpServerChannel*>()->clientCount(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT((f.send(), kept.bytesAvailable() >= 36), kWait);
    if (outcome == "one kept")
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, kWait);
    QCOMPARE(f->findChild<TcpServerChannel*>()->clientCount(), 1);
}

void TestChannelEndpoint::tcpServerWithTwoClocks()
{
    Controller f;
    const quint16 port = unusedTcpPort();
    f.aim("127.0.0.1", port, "TCP_Server");
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::TcpServer);

    QTcpSocket a, b;
    QByteArray toA, toB;
    connect(&a, &QTcpSocket::readyRead, &a, [&] { toA += a.readAll(); });
    connect(&b, &QTcpSocket::readyRead, &b, [&] { toB += b.readAll(); });
    a.connectToHost(QHostAddress("127.0.0.1"), port);
    b.connectToHost(QHostAddress("127.0.0.1"), port);
    const QByteArray frame = bytes(exampleFrame());
    // A clock gets the frames sent once the server has taken its connection.
    QTRY_VERIFY_WITH_TIMEOUT((f.send(), !toA.isEmpty() && !toB.isEmpty()), kWait);
    for (const QByteArray* got : {&toA, &toB}) {
        QCOMPARE(got->size() % 36, 0);
        QCOMPARE(*got, frame.repeated(got->size() / 36));
    }

    // One clock leaves; the other goes on receiving.
    b.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(b.state(), QAbstractSocket::UnconnectedState, kWait);
    ClockFrameBytes last = exampleFrame();
    last[8] = 0x01;
    QCOMPARE(f.send(last), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(toA.endsWith(bytes(last)), kWait);
    QCOMPARE(toA, frame.repeated(toA.size() / 36 - 1) + bytes(last));

    // Closing ends the connections.
    f.prompter.expectInformation(ExpectedText::kNetworkClosed);
    f->toggleNetworkChannel();
    QTRY_COMPARE_WITH_TIMEOUT(a.state(), QAbstractSocket::UnconnectedState, kWait);
}

void TestChannelEndpoint::tcpServerBindFailure()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress("127.0.0.1"), 0));
    Controller f;
    f.aim("127.0.0.1", holder.serverPort(), "TCP_Server");
    f.prompter.expectInformation();
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    const QString shown = f.prompter.texts().value(0);
    QVERIFY2(shown.startsWith(ExpectedText::kTcpServerFailed), qPrintable(shown));
    QVERIFY2(shown.size() > ExpectedText::kTcpServerFailed.size(), "the system's reason");
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
}

// The TCP server's address and the TCP client's clock given as names: the button returns at
// once, nothing opens and no box shows until the resolver answers; then the channel opens on the
// address, or the operator is told what he always was.
void TestChannelEndpoint::tcpNamesAreLookedUpOffTheWindow_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("resolves");
    QTest::newRow("TCP_Server, resolves") << "TCP_Server" << true;
    QTest::newRow("TCP_Server, does not resolve") << "TCP_Server" << false;
    QTest::newRow("TCP_Client, resolves") << "TCP_Client" << true;
    QTest::newRow("TCP_Client, does not resolve") << "TCP_Client" << false;
}

void TestChannelEndpoint::tcpNamesAreLookedUpOffTheWindow()
{
    QFETCH(QString, protocol);
    QFETCH(bool, resolves);
    const QString name = QStringLiteral("clock.station.lan");
    const bool server = protocol == "TCP_Server";
    QTcpServer clock; // for the client
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    const quint16 port = server ? unusedTcpPort() : clock.serverPort();
    FakeHostResolver resolver;
    Controller f(&resolver);
    f.aim(name, port, protocol);

    f->toggleNetworkChannel();
    QVERIFY(f.prompter.shown.isEmpty());
    QCOMPARE(resolver.pending(), QStringList{name});
    QVERIFY(resolver.heldCallers.isEmpty());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    QCOMPARE(f.send(), std::nullopt);

    if (!resolves) {
        f.prompter.expectInformation(server ? ExpectedText::kTcpServerFailed +
                                                  FakeHostResolver::fail(name).error()
                                            : ExpectedText::kConnectFailed);
        QVERIFY(resolver.answer(name, FakeHostResolver::fail(name)));
        QVERIFY(f.prompter.verifyDone());
        QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
        verifyNetworkClosed(f);
        return;
    }
    if (!server)
        f.prompter.expectInformation(ExpectedText::kConnected);
    QVERIFY(resolver.answer(name, FakeHostResolver::address("127.0.0.1")));
    QVERIFY(f.prompter.verifyDone());
    verifyNetworkOpen(f);
    QCOMPARE(f->state().outputChannel, server ? OutputChannelCode::TcpServer : OutputChannelCode::TcpClient);
    // The frames reach the clock at the address.
    QTcpSocket client;
    QTcpSocket* peer = &client;
    if (server) {
        client.connectToHost(QHostAddress("127.0.0.1"), port);
        QVERIFY(client.waitForConnected(kWait));
    } else {
        QVERIFY(clock.waitForNewConnection(kWait));
        peer = clock.nextPendingConnection();
    }
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT((f.send(), received.size() >= 36), kWait);
    QCOMPARE(received.left(36), bytes(exampleFrame()));
}

QTEST_GUILESS_MAIN(TestChannelEndpoint)
#include "test_channelendpoint.moc"
