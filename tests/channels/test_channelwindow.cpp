// The network channel and the remote shutdown as the window drives them, over real loopback
// sockets. The window's default addresses are on the LAN: every test puts 127.0.0.x addresses
// into targetListEdit before anything opens.
#include "fakeresolver.h"
#include "platform/numbers.h"
#include "platform/statuslamp.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

constexpr int kWait = 10000;
const QString kOpenCaption = QStringLiteral("打开协议端口");
const QString kCloseCaption = QStringLiteral("关闭协议端口");
const QString kClosedMessage = QStringLiteral("已关闭协议端口，不再进行传输数据。");
const QString kConnected = QStringLiteral("连接成功可以传输了。");
const QString kUdpServerMessage = QStringLiteral("连接成功可以传输了。向以下IP地址发送数据");
const QString kThree = QStringLiteral("127.0.0.1;127.0.0.2;127.0.0.3");
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

ClockFrameBytes exampleFrame()
{
    const QByteArray hex = QByteArray::fromHex("AA00A4070203190000AA00A4070203185930"
                                               "AA00A4070203000030AA00A4070203003000");
    ClockFrameBytes f{};
    std::copy(hex.begin(), hex.end(), f.begin());
    return f;
}

QByteArray bytes(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

QByteArray shutdownBytes()
{
    QByteArray group = QByteArray::fromHex("AA00") + QByteArray(7, char(0xFF));
    return group.repeated(4);
}

// The clocks at 127.0.0.x: one socket on every local address at one port, which keeps the
// datagrams for all of them in the order they were sent and tells which address each was for.
// Only datagrams from and to loopback are counted.
struct UdpClocks {
    QUdpSocket socket;
    QList<QPair<QString, QByteArray>> received; // target address, bytes

    UdpClocks() { QVERIFY(socket.bind(QHostAddress::AnyIPv4, 0)); }
    quint16 port() const { return socket.localPort(); }

    // Sends a marker datagram of our own and returns everything that arrived before it, so
    // that "nothing more was sent" needs no waiting on a clock.
    QList<QPair<QString, QByteArray>> drain()
    {
        QUdpSocket marker;
        marker.writeDatagram("marker", QHostAddress("127.0.0.9"), port());
        bool seen = false;
        QElapsedTimer deadline;
        deadline.start();
        while (!seen && deadline.elapsed() < kWait) {
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(kWait))
                break;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                if (!d.senderAddress().isLoopback() || !d.destinationAddress().isLoopback())
                    continue;
                if (d.data() == "marker") {
                    seen = true;
                    break;
                }
                received.append({d.destinationAddress().toString(), d.data()});
            }
        }
        [&] { QVERIFY2(seen, "the marker datagram did not come back"); }();
        auto out = received;
        received.clear();
        return out;
    }
};

QList<QPair<QString, QByteArray>> expected(const QStringList& targets, const QByteArray& data, int copies = 1)
{
    QList<QPair<QString, QByteArray>> out;
    for (const QString& t : targets)
        for (int i = 0; i < copies; ++i)
            out.append({t, data});
    return out;
}

quint16 unusedTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress("127.0.0.1"), 0);
    return probe.serverPort();
}

void aim(MainWindow& form, const QString& addresses, quint16 port, const QString& protocol)
{
    form.targetListEdit->setText(addresses);
    form.clockPortEdit->setText(QString::number(port));
    form.protocolBox->setCurrentText(protocol);
    QCOMPARE(form.protocolBox->currentText(), protocol);
}

void verifyClosed(MainWindow& form)
{
    QCOMPARE(form.networkChannelButton->text(), kOpenCaption);
    QCOMPARE(form.networkLamp->penColor(), kRed);
    QCOMPARE(form.networkLamp->brushColor(), kRed);
    QVERIFY(form.targetListEdit->isEnabled());
    QVERIFY(form.clockPortEdit->isEnabled());
    QVERIFY(form.serialGroup->isEnabled());
}

void verifyOpen(MainWindow& form)
{
    QCOMPARE(form.networkChannelButton->text(), kCloseCaption);
    QCOMPARE(form.networkLamp->penColor(), kGreen);
    QCOMPARE(form.networkLamp->brushColor(), kGreen);
    QVERIFY(!form.targetListEdit->isEnabled());
    QVERIFY(!form.clockPortEdit->isEnabled());
    QVERIFY(!form.protocolBox->isEnabled());
    QVERIFY(!form.serialGroup->isEnabled());
}

} // namespace

class TestChannelWindow : public QObject {
    Q_OBJECT
private slots:
    void openAndClose_data();
    void openAndClose();
    void limitOfTenAddresses_data();
    void limitOfTenAddresses();
    void portNotANumber_data();
    void portNotANumber();
    void udpServerSendsToEveryTargetInOrder();
    void udpServerReadsThePortAtEachSend();
    void namesAreLookedUpWithoutHoldingTheSends();
    void emptyAddressTextSendsNothing();
    void udpClientSendsToTheFirstOnly();
    void tcpClientToAListeningClock();
    void tcpClientRefused();
    void tcpServerWithTwoClocks();
    void tcpServerBindFailure();
    void remoteShutdown_data();
    void remoteShutdown();
    void remoteShutdownErrors_data();
    void remoteShutdownErrors();
};

// Every protocol opens and closes with its texts, and sets the code at the moment the
// operator's message allows: no frame leaves while the UDP server or TCP client message is open.
void TestChannelWindow::openAndClose_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<qint32>("codeDuringMessage");
    QTest::addColumn<QString>("captionDuringMessage");

    QTest::newRow("TCP_Server") << "TCP_Server" << 2 << "" << 0 << "";
    QTest::newRow("TCP_Client") << "TCP_Client" << 3 << kConnected << 0 << kOpenCaption;
    QTest::newRow("UDP_Server") << "UDP_Server" << 4 << kUdpServerMessage + "  127.0.0.1" << 0
                                << kOpenCaption;
    QTest::newRow("UDP_Client") << "UDP_Client" << 5 << kConnected << 5 << kOpenCaption;
}

void TestChannelWindow::openAndClose()
{
    QFETCH(QString, protocol);
    QFETCH(qint32, code);
    QFETCH(QString, message);
    QFETCH(qint32, codeDuringMessage);
    QFETCH(QString, captionDuringMessage);

    QTcpServer tcpClock; // for the TCP client
    QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), 0));
    const quint16 port = protocol == "TCP_Client" ? tcpClock.serverPort() : unusedTcpPort();

    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "127.0.0.1", port, protocol);
    qint32 codeSeen = -1;
    QString captionSeen;
    f.prompter.onBox = [&](const QString&) {
        codeSeen = form.outputChannel;
        captionSeen = form.networkChannelButton->text();
    };

    if (!message.isEmpty())
        f.scripted.expectInformation(message);
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, code);
    verifyOpen(form);
    if (!message.isEmpty()) {
        QCOMPARE(codeSeen, codeDuringMessage);
        QCOMPARE(captionSeen, captionDuringMessage);
    }
    QCOMPARE(f.settings.readString("mbip"), std::optional<QString>("127.0.0.1"));
    QCOMPARE(f.settings.readString("mbdkh"), std::optional<QString>(QString::number(port)));
    QCOMPARE(f.settings.readString("RJ45xylx"), std::optional<QString>(protocol));
    QCOMPARE(form.targets.count, 1);

    f.scripted.expectInformation(kClosedMessage);
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
    QVERIFY(form.protocolBox->isEnabled()); // the protocol may be changed once closed
    QCOMPARE(form.targets.count, 1);
    QCOMPARE(form.targets.addresses[0], QString("127.0.0.1"));
}

void TestChannelWindow::limitOfTenAddresses_data()
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("127.0.0.%1").arg(i);
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ten") << ten.join(';') << true;
    QTest::newRow("eleven") << (ten + QStringList{"127.0.0.11"}).join(';') << false;
    QTest::newRow("ten and a trailing semicolon") << ten.join(';') + ';' << false;
}

void TestChannelWindow::limitOfTenAddresses()
{
    QFETCH(QString, addresses);
    QFETCH(bool, accepted);
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, addresses, 5000, "UDP_Server");
    if (accepted)
        f.scripted.expectInformation(kUdpServerMessage + "  " + addresses.split(';').join("  "));
    else
        f.scripted.expectInformation(QStringLiteral("子钟数量超出范围请检查"));
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    // Recorded before the check, whatever it found.
    QCOMPARE(f.settings.readString("mbip"), std::optional<QString>(addresses));
    QCOMPARE(f.settings.readString("mbdkh"), std::optional<QString>("5000"));
    QCOMPARE(f.settings.readString("RJ45xylx"), std::optional<QString>("UDP_Server"));
    if (accepted) {
        QCOMPARE(form.targets.count, 10);
        QCOMPARE(form.outputChannel, 4);
        verifyOpen(form);
    } else {
        QCOMPARE(form.targets.count, 0);
        QCOMPARE(form.targets.addresses[0], QString());
        QCOMPARE(form.outputChannel, 0);
        verifyClosed(form);
        QVERIFY(!form.protocolBox->isEnabled()); // as it was: never closed yet
    }
}

void TestChannelWindow::portNotANumber_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("TCP_Server") << "TCP_Server";
    QTest::newRow("TCP_Client") << "TCP_Client";
    QTest::newRow("UDP_Server") << "UDP_Server";
    QTest::newRow("UDP_Client") << "UDP_Client";
}

void TestChannelWindow::portNotANumber()
{
    QFETCH(QString, protocol);
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "127.0.0.1;127.0.0.2", 0, protocol);
    form.clockPortEdit->setText("50o0");
    f.scripted.expectError(InvalidIntegerText("50o0"));
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(f.settings.readString("mbdkh"), std::optional<QString>("50o0"));
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
    QCOMPARE(form.targets.count, 2); // the list was taken before the port was read
}

void TestChannelWindow::udpServerSendsToEveryTargetInOrder()
{
    UdpClocks clocks;
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, " 127.0.0.2 ; 127.0.0.1;127.0.0.3 ", clocks.port(), "UDP_Server");
    f.scripted.expectInformation(kUdpServerMessage + "  127.0.0.2  127.0.0.1  127.0.0.3");
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());

    form.clockFrame = exampleFrame();
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QCOMPARE(clocks.drain(),
             expected({"127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.2", "127.0.0.1", "127.0.0.3"},
                      bytes(exampleFrame())));

    // Closed: nothing more goes out.
    f.scripted.expectInformation(kClosedMessage);
    form.onNetworkChannelClicked();
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QVERIFY(clocks.drain().isEmpty());
}

void TestChannelWindow::udpServerReadsThePortAtEachSend()
{
    UdpClocks first;
    UdpClocks second;
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "127.0.0.1", first.port(), "UDP_Server");
    f.scripted.expectInformation();
    form.onNetworkChannelClicked();
    form.clockFrame = exampleFrame();
    QCOMPARE(form.sendClockFrame(), std::nullopt);

    form.clockPortEdit->setText(QString::number(second.port()));
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QCOMPARE(first.drain(), expected({"127.0.0.1"}, bytes(exampleFrame())));
    QCOMPARE(second.drain(), expected({"127.0.0.1"}, bytes(exampleFrame())));

    form.clockPortEdit->setText("port");
    QCOMPARE(form.sendClockFrame(), std::optional<QString>(InvalidIntegerText("port")));
    QVERIFY(first.drain().isEmpty());
    QVERIFY(second.drain().isEmpty());
}

void TestChannelWindow::namesAreLookedUpWithoutHoldingTheSends()
{
    UdpClocks clocks;
    FakeHostResolver resolver;
    WindowFixture f;
    f.resolver = &resolver;
    f.start();
    MainWindow& form = *f.form;
    aim(form, "slow.clock;127.0.0.1;a..b;127.0.0.3", clocks.port(), "UDP_Server");
    // The names are asked for when the channel opens; the addresses need no look-up.
    f.prompter.onBox = [&](const QString&) {
        QCOMPARE(resolver.pending(), QStringList({"slow.clock", "a..b"}));
    };
    f.scripted.expectInformation();
    form.onNetworkChannelClicked();
    f.prompter.onBox = nullptr;
    QCOMPARE(form.outputChannel, 4);
    form.clockFrame = exampleFrame();
    const QByteArray frame = bytes(exampleFrame());

    // The resolver has not answered: the addresses get their frames, in order, without waiting.
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QCOMPARE(clocks.drain(), expected({"127.0.0.1", "127.0.0.3"}, frame));

    // A name that does not resolve: its error is the tick's, the others get their frames still,
    // and it is asked for again, one look-up at a time.
    QVERIFY(resolver.answer("slow.clock", FakeHostResolver::fail("slow.clock")));
    for (int tick = 0; tick < 3; ++tick) {
        const auto error = form.sendClockFrame();
        QCOMPARE(error, std::optional<QString>(FakeHostResolver::fail("slow.clock").error));
    }
    QCOMPARE(clocks.drain(),
             expected({"127.0.0.1", "127.0.0.3", "127.0.0.1", "127.0.0.3", "127.0.0.1", "127.0.0.3"}, frame));
    QCOMPARE(resolver.pending(), QStringList({"a..b", "slow.clock"}));

    // The first unresolved name in the list is the one told, whichever failed first.
    QVERIFY(resolver.answer("a..b", FakeHostResolver::fail("a..b")));
    QVERIFY(resolver.answer("slow.clock", FakeHostResolver::fail("slow.clock")));
    QCOMPARE(form.sendClockFrame(), std::optional<QString>(FakeHostResolver::fail("slow.clock").error));
    QCOMPARE(clocks.drain(), expected({"127.0.0.1", "127.0.0.3"}, frame));

    // The name resolves at last: from then on it gets its frames in its place in the list.
    QVERIFY(resolver.answer("slow.clock", FakeHostResolver::address("127.0.0.2")));
    QCOMPARE(form.sendClockFrame(), std::optional<QString>(FakeHostResolver::fail("a..b").error));
    QCOMPARE(clocks.drain(), expected({"127.0.0.2", "127.0.0.1", "127.0.0.3"}, frame));
    QVERIFY(resolver.heldCallers.isEmpty()); // no send waited for an answer
    QCOMPARE(form.outputChannel, 4);
}

void TestChannelWindow::emptyAddressTextSendsNothing()
{
    UdpClocks clocks;
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "", clocks.port(), "UDP_Server");
    f.scripted.expectInformation(kUdpServerMessage);
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.targets.count, 0);
    QCOMPARE(form.outputChannel, 4);
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QVERIFY(clocks.drain().isEmpty());
}

void TestChannelWindow::udpClientSendsToTheFirstOnly()
{
    UdpClocks clocks;
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, kThree, clocks.port(), "UDP_Client");
    // Frames already flow while the message is open.
    f.prompter.onBox = [&](const QString&) { QCOMPARE(form.sendClockFrame(), std::nullopt); };
    form.clockFrame = exampleFrame();
    f.scripted.expectInformation(kConnected);
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    f.prompter.onBox = nullptr;
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QCOMPARE(clocks.drain(), expected({"127.0.0.1"}, bytes(exampleFrame()), 2));
}

void TestChannelWindow::tcpClientToAListeningClock()
{
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "127.0.0.1;127.0.0.2", clock.serverPort(), "TCP_Client");
    bool addDisabledDuringMessage = false;
    f.prompter.onBox = [&](const QString&) { addDisabledDuringMessage = !form.addOrModifyButton->isEnabled(); };
    f.scripted.expectInformation(kConnected);
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QVERIFY(addDisabledDuringMessage);
    QVERIFY(!form.addOrModifyButton->isEnabled());
    QVERIFY(clock.waitForNewConnection(kWait));
    QTcpSocket* peer = clock.nextPendingConnection();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll(); });

    form.clockFrame = exampleFrame();
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(received, bytes(exampleFrame()).repeated(2), kWait);

    f.scripted.expectInformation(kClosedMessage);
    form.onNetworkChannelClicked();
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
    QVERIFY(!form.addOrModifyButton->isEnabled()); // for good
}

void TestChannelWindow::tcpClientRefused()
{
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "127.0.0.1;127.0.0.2", unusedTcpPort(), "TCP_Client");
    f.scripted.expectInformation(QStringLiteral("连接失败。。。。"));
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
    QVERIFY(form.addOrModifyButton->isEnabled());
    QCOMPARE(form.targets.count, 2);
}

void TestChannelWindow::tcpServerWithTwoClocks()
{
    WindowFixture f;
    MainWindow& form = *f.form;
    const quint16 port = unusedTcpPort();
    aim(form, "127.0.0.1", port, "TCP_Server");
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, 2);

    QTcpSocket a, b;
    QByteArray toA, toB;
    connect(&a, &QTcpSocket::readyRead, &a, [&] { toA += a.readAll(); });
    connect(&b, &QTcpSocket::readyRead, &b, [&] { toB += b.readAll(); });
    a.connectToHost(QHostAddress("127.0.0.1"), port);
    b.connectToHost(QHostAddress("127.0.0.1"), port);
    form.clockFrame = exampleFrame();
    const QByteArray frame = bytes(exampleFrame());
    // A clock gets the frames sent once the window has taken its connection.
    QTRY_VERIFY_WITH_TIMEOUT((form.sendClockFrame(), !toA.isEmpty() && !toB.isEmpty()), kWait);
    for (const QByteArray* got : {&toA, &toB}) {
        QCOMPARE(got->size() % 36, 0);
        QCOMPARE(*got, frame.repeated(got->size() / 36));
    }

    // One clock leaves; the other goes on receiving.
    b.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(b.state(), QAbstractSocket::UnconnectedState, kWait);
    ClockFrameBytes last = exampleFrame();
    last[8] = 0x01;
    form.clockFrame = last;
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(toA.endsWith(bytes(last)), kWait);
    QCOMPARE(toA, frame.repeated(toA.size() / 36 - 1) + bytes(last));

    // Closing ends the connections.
    f.scripted.expectInformation(kClosedMessage);
    form.onNetworkChannelClicked();
    QTRY_COMPARE_WITH_TIMEOUT(a.state(), QAbstractSocket::UnconnectedState, kWait);
}

void TestChannelWindow::tcpServerBindFailure()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress("127.0.0.1"), 0));
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, "127.0.0.1", holder.serverPort(), "TCP_Server");
    QString shown;
    f.prompter.onBox = [&](const QString& text) { shown = text; };
    f.scripted.expectInformation();
    form.onNetworkChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QVERIFY2(shown.startsWith(QStringLiteral("TCP服务端口打开失败，协议端口未打开：")), qPrintable(shown));
    QVERIFY2(shown.size() > QStringLiteral("TCP服务端口打开失败，协议端口未打开：").size(),
             "the system's reason");
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
}

// Four shutdown datagrams to each clock, in list order, whatever was open before.
void TestChannelWindow::remoteShutdown_data()
{
    QTest::addColumn<QString>("openBefore"); // empty: nothing ever opened
    QTest::newRow("UDP_Server open") << "UDP_Server";
    QTest::newRow("UDP_Client open") << "UDP_Client";
    QTest::newRow("TCP_Server open") << "TCP_Server";
    QTest::newRow("opened and closed") << "closed";
    QTest::newRow("never opened") << "";
}

void TestChannelWindow::remoteShutdown()
{
    QFETCH(QString, openBefore);
    UdpClocks clocks;
    WindowFixture f;
    MainWindow& form = *f.form;
    QStringList targets;
    if (!openBefore.isEmpty()) {
        targets = kThree.split(';');
        aim(form, kThree, clocks.port(), openBefore == "closed" ? "UDP_Server" : openBefore);
        if (openBefore != "TCP_Server")
            f.scripted.expectInformation();
        form.onNetworkChannelClicked();
        if (openBefore == "closed") {
            f.scripted.expectInformation(kClosedMessage);
            form.onNetworkChannelClicked();
        }
        QVERIFY(f.scripted.verifyDone());
        // A later text in the address box is not what the shutdown uses.
        form.targetListEdit->setText("127.0.0.7");
    }
    form.clockPortEdit->setText(QString::number(clocks.port()));

    form.onRemoteShutdownClicked(); // no box
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
    QVERIFY(form.protocolBox->isEnabled());
    QCOMPARE(bytes(form.clockFrame), shutdownBytes());
    QCOMPARE(clocks.drain(), expected(targets, shutdownBytes(), 4));

    // No time frames afterwards.
    form.clockFrame = exampleFrame();
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QVERIFY(clocks.drain().isEmpty());
}

void TestChannelWindow::remoteShutdownErrors_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QStringList>("reached"); // each four times
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("port not a number") << kThree << "abc" << QStringList() << InvalidIntegerText("abc");
    QTest::newRow("second unresolvable") << "127.0.0.1;a..b;127.0.0.3"
                                         << "" << QStringList{"127.0.0.1"} << "a..b";
    QTest::newRow("empty item") << "127.0.0.2;;127.0.0.3"
                                << "" << QStringList{"127.0.0.2"} << "“”";
}

void TestChannelWindow::remoteShutdownErrors()
{
    QFETCH(QString, addresses);
    QFETCH(QString, portText);
    QFETCH(QStringList, reached);
    QFETCH(QString, errorPart);
    UdpClocks clocks;
    WindowFixture f;
    MainWindow& form = *f.form;
    aim(form, addresses, clocks.port(), "UDP_Server");
    f.scripted.expectInformation();
    form.onNetworkChannelClicked();
    if (!portText.isEmpty())
        form.clockPortEdit->setText(portText);

    QString shown;
    f.prompter.onBox = [&](const QString& text) { shown = text; };
    f.scripted.expectError();
    form.onRemoteShutdownClicked();
    QVERIFY(f.scripted.verifyDone());
    QVERIFY2(shown.contains(errorPart), qPrintable(shown));
    verifyClosed(form); // closed before the sends
    QCOMPARE(clocks.drain(), expected(reached, shutdownBytes(), 4));
}

QTEST_MAIN(TestChannelWindow)
#include "test_channelwindow.moc"
