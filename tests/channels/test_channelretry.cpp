// The retry of an opening without a click (ChannelRetry, through the controller): the last
// channel reopened at start, a serial device that went away, a TCP clock that closed the
// connection; each tried every 5 s until it opens, and ended by the operator or a standby.
#include "channels/channelretry.h"
#include "controllerfixture.h"

class TestChannelRetry : public QObject {
    Q_OBJECT
private slots:
    void retryAlone_data();
    void retryAlone();
    void tcpClientClockComesBack_data();
    void tcpClientClockComesBack();
    void serialDeviceLost_data();
    void serialDeviceLost();
    void reopenLastChannel_data();
    void reopenLastChannel();
    void reopenRetriesUntilItOpens_data();
    void reopenRetriesUntilItOpens();
    void reopenLooksNamesUpOffTheWindow_data();
    void reopenLooksNamesUpOffTheWindow();
    void reopenThatCannotOpen_data();
    void reopenThatCannotOpen();
    void operatorEndsTheRetry_data();
    void operatorEndsTheRetry();
    void closeQuietlyEndsAReopening();
};

// The clock of the TCP client closes or resets the connection (a reboot, a power cut): one box
// and one log line, the lamp red, the button still the one that closes, and a connection tried
// every 5 s in the background until the clock listens again; then a log line, the lamp green and
// the last frame at once, without waiting for the next second.
void TestChannelRetry::tcpClientClockComesBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed") << "close";
    QTest::newRow("reset") << "reset";
    QTest::newRow("operator closes while it is away") << "operator";
    // As the standby and --open-channel open it.
    QTest::newRow("opened without a click, closed") << "unattended";
    // The clock goes while the operator still reads "连接成功可以传输了。".
    QTest::newRow("closed while its message is open") << "during message";
}

void TestChannelRetry::tcpClientClockComesBack()
{
    QFETCH(QString, how);
    auto clock = std::make_unique<QTcpServer>();
    QVERIFY(clock->listen(QHostAddress("127.0.0.1"), 0));
    const quint16 port = clock->serverPort();
    Controller f;
    f.aim("127.0.0.1", port, "TCP_Client");
    if (how == "unattended") {
        f.settings.seed(SettingName::LastChannel, QStringLiteral("network"));
        f->reopenLastChannel();
        f.settle();
    } else if (how == "during message") {
        CapturedLog log("subclock.channels");
        f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString& text) {
            if (text != ExpectedText::kConnected)
                return;
            QTRY_VERIFY_WITH_TIMEOUT(clock->hasPendingConnections(), kWait);
            std::unique_ptr<QTcpSocket> peer(clock->nextPendingConnection());
            peer->setParent(nullptr);
            clock.reset();
            peer->disconnectFromHost();
            QTRY_VERIFY_WITH_TIMEOUT(!log.matching("went away").isEmpty(), kWait);
        };
        f.prompter.expectInformation(ExpectedText::kConnected);
        f.prompter.expectInformation();
        f->toggleNetworkChannel();
        QVERIFY(f.prompter.verifyDone());
        QVERIFY2(f.prompter.texts().value(1).startsWith(ExpectedText::kClockConnectionLost),
                 qPrintable(f.prompter.texts().join('|')));
        QVERIFY(f->networkLost() && f.retryRunning());
        QVERIFY(!f.shown.networkLamp);
        QCOMPARE(f.shown.networkCaption, ExpectedText::kNetworkCloseCaption);
        QCOMPARE(log.matching("warning: the TCP_Client connection").size(), 1);
        QTcpServer back;
        QVERIFY(back.listen(QHostAddress("127.0.0.1"), port));
        f.retryTick();
        verifyNetworkOpen(f);
        QTRY_VERIFY_WITH_TIMEOUT(back.hasPendingConnections(), kWait);
        return;
    } else {
        f.prompter.expectInformation(ExpectedText::kConnected);
        f->toggleNetworkChannel();
    }
    QVERIFY(f.prompter.verifyDone());
    verifyNetworkOpen(f);
    QTRY_VERIFY_WITH_TIMEOUT(clock->hasPendingConnections(), kWait);
    QTcpSocket* peer = clock->nextPendingConnection();
    QCOMPARE(f.send(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(36), kWait);
    f.prompter.clear();

    CapturedLog log("subclock.channels");
    WhileBoxOpen duringBox;
    duringBox.watch(f, &Shown::networkLamp);
    f.prompter.expectInformation();
    // The clock goes: nobody listens at its port, and its end of the connection is closed, or
    // reset (no linger: the system answers with a reset).
    peer->setParent(nullptr);
    clock.reset();
    if (how == "reset") {
        QVERIFY(resetWhenClosed(*peer));
        peer->abort();
    } else {
        peer->disconnectFromHost();
    }
    delete peer;
    // Noticed by the connection's end, or at the latest by a frame's write.
    QTRY_VERIFY_WITH_TIMEOUT((f.send(), !f.prompter.shown.isEmpty()), kWait);
    QVERIFY(f.prompter.verifyDone());
    f.prompter.whileOpen = nullptr;
    const QString box = f.prompter.texts().value(0);
    QVERIFY2(box.startsWith(ExpectedText::kClockConnectionLost) &&
                 box.size() > ExpectedText::kClockConnectionLost.size(),
             qPrintable(box));
    QVERIFY(duringBox.retrying);
    QVERIFY(!duringBox.lamp);
    QVERIFY(f->networkLost());
    QVERIFY(!f->state().networkLampOn && !f.shown.networkLamp);
    QCOMPARE(f.shown.networkCaption, ExpectedText::kNetworkCloseCaption);
    QCOMPARE(f->state().outputChannel, OutputChannelCode::TcpClient);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.send(), std::nullopt);
    const QStringList lost = log.matching("went away");
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0], QStringLiteral("warning: the TCP_Client connection to 127.0.0.1 port %1 went away: %2 "
                                     "(connecting again every 5 s)")
                          .arg(port)
                          .arg(box.mid(ExpectedText::kClockConnectionLost.size())));

    // Not back yet: refused, and tried again 5 s later, without a word.
    f.retryTick();
    QVERIFY(f->networkLost() && f.retryRunning());
    QVERIFY(!f.shown.networkLamp);

    if (how == "operator") {
        f.prompter.expectInformation(ExpectedText::kNetworkClosed);
        f->toggleNetworkChannel();
        verifyNetworkClosed(f);
        QVERIFY(!f->networkLost() && !f.retryRunning());
        return;
    }

    // Back at the same port.
    QTcpServer back;
    QVERIFY(back.listen(QHostAddress("127.0.0.1"), port));
    f.retryTick();
    QVERIFY(f.prompter.verifyDone()); // no box for the attempts nor for the return
    QVERIFY(!f->networkLost() && !f.retryRunning());
    verifyNetworkOpen(f);
    QCOMPARE(
        log.matching("is back"),
        QStringList{QStringLiteral("info: the TCP_Client connection to 127.0.0.1 port %1 is back after 1 "
                                   "failed attempts")
                        .arg(port)});
    QTRY_VERIFY_WITH_TIMEOUT(back.hasPendingConnections(), kWait);
    QTcpSocket* again = back.nextPendingConnection();
    // The current second at once, then the next ones.
    QTRY_COMPARE_WITH_TIMEOUT(again->bytesAvailable(), qint64(36), kWait);
    QCOMPARE(f.send(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(again->bytesAvailable(), qint64(72), kWait);
    QCOMPARE(again->readAll(), bytes(exampleFrame()).repeated(2));

    // Lost once more, a minute later: one more box.
    f.clock.advanceMs(BoxGate::kDefaultIntervalMs);
    f.prompter.expectInformation();
    again->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT((f.send(), f->networkLost()), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(f.prompter.verifyDone(), kWait);
}

// The device of an open serial channel goes away: one box and a log line, the lamp red, and
// the same device name opened again every 5 s until it is back, when the frames go on. The
// device is a link to a pseudo-terminal, so that a new one comes back under the same name.
void TestChannelRetry::serialDeviceLost_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("far side closed") << "far side";
    QTest::newRow("both ends gone") << "both ends";
    QTest::newRow("operator closes while it is away") << "operator closes";
}

void TestChannelRetry::serialDeviceLost()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal stands in for a port here");
#else
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath("ttyRS485");
    auto pty = std::make_unique<PseudoTerminal>();
    QVERIFY(pty->ok());
    QVERIFY(QFile::link(pty->slaveName, device));
    Controller f;
    f.chooseSerial(2, device);
    f.prompter.expectInformation(ExpectedText::kSerialOpened);
    f->toggleSerialChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.send(rawBytes(), "1"), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty->read(), QByteArray("1"), kWait);
    f.prompter.clear();

    CapturedLog log("subclock.channels");
    WhileBoxOpen duringBox;
    duringBox.watch(f, &Shown::serialLamp);
    f.prompter.expectInformation();
    if (how == "both ends")
        pty.reset();
    else
        pty->closeMaster();
    // Noticed by the port's error, or at the latest by the next frame's write.
    QTRY_VERIFY_WITH_TIMEOUT((f.send(rawBytes(), "2"), !f.prompter.shown.isEmpty()), kWait);
    QVERIFY(f.prompter.verifyDone());
    f.prompter.whileOpen = nullptr;
    const QString box = f.prompter.texts().value(0);
    QVERIFY2(box.startsWith(ExpectedText::kSerialLost) && box.size() > ExpectedText::kSerialLost.size(),
             qPrintable(box));
    QVERIFY(duringBox.retrying);
    QVERIFY(!duringBox.lamp);
    QVERIFY(f->serialLost());
    QVERIFY(!f->state().serialLampOn && !f.shown.serialLamp);
    // Still the open channel: the operator may close it; the frames are lost meanwhile.
    QCOMPARE(f->state().outputChannel, OutputChannelCode::Serial);
    QCOMPARE(f.shown.serialCaption, ExpectedText::kSerialCloseCaption);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.send(rawBytes(), "3"), std::nullopt);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines[0],
             QStringLiteral("warning: serial channel lost on %1: %2 (opening it again every 5 s)")
                 .arg(device, box.mid(box.indexOf(QStringLiteral("：")) + 1)));

    // Not back yet: the name leads nowhere, or to the dead line.
    QFile::remove(device);
    f.retryTick();
    QVERIFY(f->serialLost() && f.retryRunning());
    QVERIFY(!f.shown.serialLamp);

    if (how == "operator closes") {
        f->toggleSerialChannel();
        verifySerialClosed(f);
        QVERIFY(!f->serialLost() && !f.retryRunning());
    }

    // Back under the same name.
    PseudoTerminal next;
    QVERIFY(next.ok());
    QVERIFY(QFile::link(next.slaveName, device));
    f.retryTick();
    QVERIFY(f.prompter.verifyDone()); // no box for the attempts nor for the return
    if (how == "operator closes") {
        QVERIFY(!f.shown.serialLamp);
        QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
        QCOMPARE(log.lines.value(1),
                 QStringLiteral("info: the serial channel is no longer retried after 1 failed "
                                "attempts: the serial channel button"));
        return;
    }
    QVERIFY(!f->serialLost() && !f.retryRunning());
    verifySerialOpen(f);
    QCOMPARE(log.lines.value(1),
             QStringLiteral("info: serial channel reopened on %1 after 1 failed attempts").arg(device));
    QCOMPARE(f.send(rawBytes(), kSerialText), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(next.read(), kSerialText.toLatin1(), kWait);

    // Lost once more, a minute later: one more box, and back again.
    f.clock.advanceMs(BoxGate::kDefaultIntervalMs);
    f.prompter.expectInformation();
    next.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT((f.send(rawBytes(), "4"), f->serialLost()), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(f.prompter.verifyDone(), kWait);
#endif
}

// At the next start the channel of the last click opens from the stored entries with the
// click's steps, without a box, and the frames flow; the log says so.
void TestChannelRetry::reopenLastChannel_data()
{
    QTest::addColumn<QString>("protocol"); // "serial" for the serial channel
    QTest::addColumn<OutputChannelCode>("code");
    QTest::newRow("UDP_Server") << "UDP_Server" << OutputChannelCode::UdpServer;
    QTest::newRow("UDP_Client") << "UDP_Client" << OutputChannelCode::UdpClient;
    QTest::newRow("TCP_Server") << "TCP_Server" << OutputChannelCode::TcpServer;
    QTest::newRow("TCP_Client") << "TCP_Client" << OutputChannelCode::TcpClient;
#ifndef Q_OS_WIN
    QTest::newRow("serial") << "serial" << OutputChannelCode::Serial;
#endif
}

void TestChannelRetry::reopenLastChannel()
{
    QFETCH(QString, protocol);
    QFETCH(OutputChannelCode, code);
    UdpClocks clocks;
    QTcpServer tcpClock;
    QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), 0));
    const quint16 port = protocol == "TCP_Client"   ? tcpClock.serverPort()
                         : protocol == "TCP_Server" ? unusedTcpPort()
                                                    : clocks.port();
#ifndef Q_OS_WIN
    PseudoTerminal pty;
    QVERIFY(pty.ok());
#endif
    // The last run: the operator opened the channel and the program ended.
    Controller f;
    f.prompter.strict = false;
    if (protocol == "serial") {
#ifndef Q_OS_WIN
        f.chooseSerial(7, pty.slaveName);
        f->toggleSerialChannel();
#endif
    } else {
        f.aim("127.0.0.1;127.0.0.2", port, protocol);
        f->toggleNetworkChannel();
    }
    QCOMPARE(f->state().outputChannel, code);
    if (protocol == "TCP_Client") {
        QTRY_VERIFY_WITH_TIMEOUT(tcpClock.hasPendingConnections(), kWait);
        delete tcpClock.nextPendingConnection(); // the last run's connection
    }
    f.prompter.clear();
    f.prompter.strict = true;

    f.restart();
    CapturedLog log("subclock.channels");
    f->reopenLastChannel();
    // The window is not held while a TCP clock answers: that comes from the event loop.
    QCOMPARE(f->state().networkOpen, protocol != "TCP_Client" && protocol != "serial");
    f.settle();
    QVERIFY2(f.prompter.verifyDone() && f.prompter.shown.isEmpty(), qPrintable(f.prompter.texts().join('|')));
    QCOMPARE(f->state().outputChannel, code);
    QVERIFY(!f->retrying());
#ifndef Q_OS_WIN
    if (protocol == "serial") {
        verifySerialOpen(f);
        QCOMPARE(log.lines,
                 QStringList{QStringLiteral("info: serial channel opened: Com7 on %1 (without a click)")
                                 .arg(pty.slaveName)});
        QCOMPARE(f.send(rawBytes(), kSerialText), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(pty.read(), kSerialText.toLatin1(), kWait);
        return;
    }
#endif
    verifyNetworkOpen(f);
    QCOMPARE(log.lines, QStringList{QStringLiteral("info: network channel opened: %1, port %2, clocks "
                                                   "\"127.0.0.1;127.0.0.2\" (without a click)")
                                        .arg(protocol)
                                        .arg(port)});
    QCOMPARE(f.shown.clientConnected, protocol == "TCP_Client" ? 1 : 0);
    if (protocol.startsWith("UDP")) {
        QCOMPARE(f.send(), std::nullopt);
        const QStringList reached =
            protocol == "UDP_Server" ? QStringList{"127.0.0.1", "127.0.0.2"} : QStringList{"127.0.0.1"};
        QCOMPARE(clocks.drain(), expected(reached, bytes(exampleFrame())));
    } else if (protocol == "TCP_Client") {
        QTRY_VERIFY_WITH_TIMEOUT(tcpClock.hasPendingConnections(), kWait);
        QTcpSocket* clock = tcpClock.nextPendingConnection();
        QCOMPARE(f.send(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(clock->bytesAvailable(), qint64(36), kWait);
    }
}

// A channel that does not open yet: one box, the click's, then an attempt every 5 s without a
// box until the clock or the device is there, and one line when it opens. The attempts go on
// while the box is open: nobody may be there to close it.
void TestChannelRetry::reopenRetriesUntilItOpens_data()
{
    QTest::addColumn<QString>("channel");   // "tcp" (a TCP clock not listening) or "serial" (no device)
    QTest::addColumn<bool>("whileBoxOpen"); // the clock comes while the first box is still open
    QTest::addColumn<QString>("box");
    QTest::newRow("TCP clock absent") << "tcp" << false << ExpectedText::kConnectFailed;
    QTest::newRow("TCP clock comes while the box is open") << "tcp" << true << ExpectedText::kConnectFailed;
#ifndef Q_OS_WIN
    QTest::newRow("serial device missing") << "serial" << false << kSerialFailed;
    QTest::newRow("serial device comes while the box is open") << "serial" << true << kSerialFailed;
#endif
}

void TestChannelRetry::reopenRetriesUntilItOpens()
{
    QFETCH(QString, channel);
    QFETCH(bool, whileBoxOpen);
    QFETCH(QString, box);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath("ttyClock"); // no device under this name yet
    const quint16 port = unusedTcpPort();
    Controller f;
    if (channel == "tcp")
        for (auto [name, value] : {std::pair{"mbip", QStringLiteral("127.0.0.1")},
                                   {"mbdkh", QString::number(port)},
                                   {"RJ45xylx", QStringLiteral("TCP_Client")},
                                   {"lastchannel", QStringLiteral("network")}})
            f.settings.seed(name, value);
    else {
        f.settings.seed("485dkh", 2);
        f.settings.seed(SerialDeviceSettingName(2), device);
        f.settings.seed("lastchannel", "serial");
    }
    f.restart();

    QTcpServer tcpClock;
#ifndef Q_OS_WIN
    PseudoTerminal pty;
    QVERIFY(pty.ok());
#endif
    const auto clockArrives = [&] {
        if (channel == "tcp")
            QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), port));
#ifndef Q_OS_WIN
        else
            QVERIFY(QFile::link(pty.slaveName, device));
#endif
    };

    CapturedLog log("subclock.channels");
    bool openDuringBox = false;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        QVERIFY(f.retryRunning());
        QCOMPARE(f.retryTimer()->interval(), 5000);
        f.retryTick(); // still not there: no box of its own
        if (whileBoxOpen) {
            clockArrives();
            f.retryTick();
            openDuringBox = f->state().outputChannel != OutputChannelCode::None;
        }
    };
    f.prompter.expectInformation(box);
    f->reopenLastChannel();
    f.settle();
    QVERIFY(f.prompter.verifyDone());
    f.prompter.whileOpen = nullptr;
    QCOMPARE(openDuringBox, whileBoxOpen);
    if (!whileBoxOpen) {
        QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
        channel == "tcp" ? verifyNetworkClosed(f) : verifySerialClosed(f);
        for (int i = 0; i < 3; ++i)
            f.retryTick();
        QVERIFY(f.retryRunning());
        QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
        clockArrives();
        f.retryTick();
    }
    QVERIFY(f.prompter.verifyDone()); // one box for all the attempts
    QVERIFY(!f.retryRunning());
    QVERIFY(!f->retrying());
    if (channel == "tcp") {
        QCOMPARE(f->state().outputChannel, OutputChannelCode::TcpClient);
        verifyNetworkOpen(f);
        QCOMPARE(f.shown.clientConnected, 1);
    } else {
        QCOMPARE(f->state().outputChannel, OutputChannelCode::Serial);
        verifySerialOpen(f);
#ifndef Q_OS_WIN
        QCOMPARE(f.send(rawBytes(), kSerialText), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(pty.read(), kSerialText.toLatin1(), kWait);
#endif
    }
    const QString name = channel == "tcp" ? "network" : "serial";
    const int failures = whileBoxOpen ? 2 : 5;
    QCOMPARE(log.lines.size(), 3);
    QCOMPARE(
        log.lines[0],
        QStringLiteral("warning: the %1 channel did not open: %2 (trying again every 5 s)").arg(name, box));
    QVERIFY2(log.lines[1].startsWith(QStringLiteral("info: %1 channel opened").arg(name)),
             qPrintable(log.lines[1]));
    QVERIFY2(log.lines[1].endsWith("(without a click)"), qPrintable(log.lines[1]));
    QCOMPARE(log.lines[2], QStringLiteral("info: the %1 channel opened at last, after %2 failed attempts")
                               .arg(name)
                               .arg(failures));
    // No more attempts once open.
    f.retryTick();
    QCOMPARE(log.lines.size(), 3);
    QVERIFY(f.prompter.verifyDone());
}

// Reopened without a click, a TCP clock given by its name is looked up off the window's thread,
// as a click's is: nothing holds the event loop while the name server thinks. A name that does
// not resolve is a failed attempt like a clock that does not answer: one box, then the retries.
void TestChannelRetry::reopenLooksNamesUpOffTheWindow_data()
{
    QTest::addColumn<bool>("resolves");
    QTest::newRow("resolves") << true;
    QTest::newRow("does not resolve") << false;
}

void TestChannelRetry::reopenLooksNamesUpOffTheWindow()
{
    QFETCH(bool, resolves);
    const QString name = QStringLiteral("clock.station.lan");
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    FakeHostResolver resolver;
    Controller f(&resolver);
    // The last run opened the TCP client on the clock's name.
    f.settings.seed(SettingName::TargetList, name);
    f.settings.seed(SettingName::ClockPort, QString::number(clock.serverPort()));
    f.settings.seed(SettingName::Protocol, QStringLiteral("TCP_Client"));
    f.settings.seed(SettingName::LastChannel, ChannelController::kLastChannelNetwork);
    f.restart();

    f->reopenLastChannel();
    QCOMPARE(resolver.pending(), QStringList{name});
    QVERIFY(resolver.heldCallers.isEmpty());
    QVERIFY(!f->state().networkOpen);
    QVERIFY(f->retrying());

    if (!resolves) {
        f.prompter.expectInformation(ExpectedText::kConnectFailed);
        QVERIFY(resolver.answer(name, FakeHostResolver::fail(name)));
        QVERIFY(f.prompter.verifyDone());
        QVERIFY(!f->state().networkOpen);
        QVERIFY(f.retryRunning());
        // The next attempt asks again, still without holding anybody.
        f.retryTimer()->fire();
        QCOMPARE(resolver.pending(), QStringList{name});
        QVERIFY(resolver.heldCallers.isEmpty());
        return;
    }
    QVERIFY(resolver.answer(name, FakeHostResolver::address("127.0.0.1")));
    f.settle();
    QVERIFY(f.prompter.verifyDone() && f.prompter.shown.isEmpty());
    verifyNetworkOpen(f);
    QCOMPARE(f->state().outputChannel, OutputChannelCode::TcpClient);
    QVERIFY(!f->retrying());
    QTRY_VERIFY_WITH_TIMEOUT(clock.hasPendingConnections(), kWait);
    QTcpSocket* peer = clock.nextPendingConnection();
    QCOMPARE(f.send(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(36), kWait);
}

// Entries that no retry could make work, and a store that names no channel: the click's box
// once (none for the store), a log line, and no retry.
void TestChannelRetry::reopenThatCannotOpen_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("box"); // "error:" prefix for an error box; empty: none
    QTest::addColumn<QString>("logged");
    const QVariantMap udp{
        {"mbip", "127.0.0.1"}, {"mbdkh", "5000"}, {"RJ45xylx", "UDP_Server"}, {"lastchannel", "network"}};
    const auto with = [](QVariantMap m, const QString& key, const QVariant& v) {
        m.insert(key, v);
        return m;
    };
    QTest::newRow("nothing stored")
        << QVariantMap() << ""
        << "warning: no channel opened at start: the settings name no last channel";
    QTest::newRow("a channel of no name") << with(udp, "lastchannel", "modem") << ""
                                          << "warning: no channel opened at start: the settings name no last "
                                             "channel (\"modem\")";
    QTest::newRow("eleven clocks") << with(udp, "mbip", "1;2;3;4;5;6;7;8;9;10;11")
                                   << ExpectedText::kTooManyClocks
                                   << "warning: the network channel cannot be opened from its settings, not "
                                      "retried: " +
                                          ExpectedText::kTooManyClocks;
    QTest::newRow("port no number") << with(udp, "mbdkh", "50o0") << "error:" + InvalidIntegerText("50o0")
                                    << "warning: the network channel cannot be opened from its settings, not "
                                       "retried: " +
                                           InvalidIntegerText("50o0");
    QTest::newRow("protocol of no name") << with(udp, "RJ45xylx", "udp") << ""
                                         << "warning: network channel not opened: no protocol \"\"";
    QTest::newRow("no serial port chosen")
        << QVariantMap{{"lastchannel", "serial"}} << ExpectedText::kNoSerialPortChosen
        << "warning: the serial channel cannot be opened from its settings, not retried: " +
               ExpectedText::kNoSerialPortChosen;
}

void TestChannelRetry::reopenThatCannotOpen()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, box);
    QFETCH(QString, logged);
    Controller f;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        f.settings.seed(it.key(), it.value().toString());
    f.restart();
    f->setSerialPortText(""); // the serial box's empty entry
    if (box.startsWith("error:"))
        f.prompter.expectError(box.mid(6));
    else if (!box.isEmpty())
        f.prompter.expectInformation(box);
    CapturedLog log("subclock.channels");
    f->reopenLastChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(log.lines.value(0), logged);
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    verifySerialClosed(f);
    QVERIFY(!f->retrying() && !f.retryRunning());
}

// Any click on a channel button, or the remote shutdown, ends the retry: the operator decides.
void TestChannelRetry::operatorEndsTheRetry_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("duringAttempt"); // while a connection of the retry is under way
    QTest::newRow("network button") << "network" << false;
    QTest::newRow("serial button") << "serial" << false;
    QTest::newRow("remote shutdown") << "shutdown" << false;
    QTest::newRow("serial button during an attempt") << "serial" << true;
    QTest::newRow("remote shutdown during an attempt") << "shutdown" << true;
}

void TestChannelRetry::operatorEndsTheRetry()
{
    QFETCH(QString, step);
    QFETCH(bool, duringAttempt);
    QTcpServer tcpClock;
    const quint16 port = unusedTcpPort();
    Controller f;
    f.aim("127.0.0.1", port, "TCP_Client");
    f.settings.seed("lastchannel", "network");
    f.prompter.strict = false;
    f->reopenLastChannel();
    f.settle();
    QVERIFY(f.retryRunning());
    if (duringAttempt) {
        // An attempt under way when the operator acts is abandoned, though the clock is there.
        QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), port));
        f.retryTimer()->fire();
        QVERIFY(f->retrying());
    }

    CapturedLog log("subclock.channels");
    if (step == "network") {
        f->toggleNetworkChannel(); // refused: the click's own box
        QCOMPARE(f.prompter.texts().size(), 2);
    } else if (step == "serial") {
        f->setSerialPortText("");
        f->toggleSerialChannel();
    } else {
        f->remoteShutdown();
    }
    QVERIFY(!f.retryRunning() && !f->retrying());
    QCOMPARE(log.lines.value(0),
             QStringLiteral("info: the network channel is no longer retried after 1 failed "
                            "attempts: the %1")
                 .arg(step == "network"  ? "network channel button"
                      : step == "serial" ? "serial channel button"
                                         : "remote shutdown"));
    // The clock comes: nothing opens by itself any more.
    if (!duringAttempt)
        QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), port));
    f.retryTick();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(); // an attempt not abandoned would end now
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    QVERIFY(!f->state().networkOpen);
    QCOMPARE(f.shown.clientConnected, 0);
}

// Given back while the reopening still waits for its clock: no later attempt opens anything.
void TestChannelRetry::closeQuietlyEndsAReopening()
{
    Controller f;
    f.prompter.strict = false; // the first failure's box
    f.settings.seed("lastchannel", "network");
    const quint16 port = unusedTcpPort();
    f.aim("127.0.0.1", port, "TCP_Client");
    f->reopenLastChannel();
    f.settle();
    QVERIFY(f->retrying());
    f->closeChannelQuietly();
    QVERIFY(!f->retrying());
    QVERIFY(!f.retryRunning());
    QTcpServer tcpClock; // the clock is there now; the 5 s would pass: nobody connects
    QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), port));
    f.retryTimer()->fire();
    QCoreApplication::processEvents();
    QVERIFY(!f->retrying());
    QVERIFY(!tcpClock.hasPendingConnections());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
}

// The retry without the controller: the attempts made (now or after 5 s, the next one timed from
// the end of the last), counted, ended by an opening, by entries that can never open or by the
// operator; an attempt that reports after its retry was ended or replaced changes nothing.
void TestChannelRetry::retryAlone_data()
{
    QTest::addColumn<QString>("script"); // steps, one letter each
    QTest::addColumn<int>("attempts");   // attempts made in all
    QTest::addColumn<int>("failed");     // failedAttempts() at the end
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("timerActive");
    QTest::addColumn<int>("abandoned");
    // f: the attempt under way fails; o: it opens; g: it gives up; t: the timer fires;
    // c: the operator ends the retry; r: a new retry starts (its first attempt after 5 s);
    // l: the attempt that was under way before the last c or r reports a failure, late.
    QTest::newRow("fails, then opens") << "ftfto" << 3 << 2 << false << false << 0;
    QTest::newRow("gives up at once") << "g" << 1 << 1 << false << false << 0;
    QTest::newRow("ended while an attempt is under way") << "ftc" << 2 << 1 << false << false << 1;
    QTest::newRow("ended between attempts") << "fc" << 1 << 1 << false << false << 0;
    QTest::newRow("a late failure after the end") << "ftcl" << 2 << 1 << false << false << 1;
    QTest::newRow("a late failure after a new retry") << "rl" << 1 << 0 << true << true << 0;
    QTest::newRow("a tick while an attempt is under way") << "ftt" << 2 << 1 << true << false << 0;
}

void TestChannelRetry::retryAlone()
{
    QFETCH(QString, script);
    QFETCH(int, attempts);
    QFETCH(int, failed);
    QFETCH(bool, running);
    QFETCH(bool, timerActive);
    QFETCH(int, abandoned);
    FakeTimerFactory timers;
    ChannelRetry retry(timers);
    int made = 0;
    int abandonedCount = 0;
    ChannelRetry::Report underWay;
    ChannelRetry::Report late;
    const ChannelRetry::Attempt attempt{[&](const ChannelRetry::Report& report) {
                                            ++made;
                                            underWay = report;
                                        },
                                        [&] { ++abandonedCount; }};
    CapturedLog log("subclock.channels");
    retry.start(ChannelRetry::Kind::LastChannel, "network", attempt, ChannelRetry::First::Now);
    const auto timer = [&] { return qobject_cast<FakeTimer*>(retry.timer()); };
    for (const QChar step : script) {
        const auto report = [&](ChannelRetry::Outcome outcome) {
            QVERIFY(underWay);
            std::exchange(underWay, nullptr)(outcome);
        };
        switch (step.toLatin1()) {
        case 'f':
            report(ChannelRetry::Outcome::Failed);
            break;
        case 'o':
            report(ChannelRetry::Outcome::Opened);
            break;
        case 'g':
            report(ChannelRetry::Outcome::GaveUp);
            break;
        case 't':
            QVERIFY(timer());
            QCOMPARE(timer()->interval(), ChannelRetry::kIntervalMs);
            timer()->fire();
            break;
        case 'c':
            late = underWay;
            retry.cancel("the test");
            break;
        case 'r':
            late = underWay;
            retry.start(ChannelRetry::Kind::LostClient, "network", attempt,
                        ChannelRetry::First::AfterInterval);
            break;
        case 'l':
            QVERIFY(late);
            late(ChannelRetry::Outcome::Failed);
            break;
        }
    }
    QCOMPARE(made, attempts);
    QCOMPARE(retry.failedAttempts(), failed);
    QCOMPARE(retry.running(), running);
    QCOMPARE(timer() && timer()->isActive(), timerActive);
    QCOMPARE(abandonedCount, abandoned);
    // The operator's end is one line, with the attempts that failed.
    const QStringList ended = log.matching("no longer retried");
    QCOMPARE(ended.size(), script.contains('c') ? 1 : 0);
    if (!ended.isEmpty())
        QCOMPARE(ended[0], QStringLiteral("info: the network channel is no longer retried after %1 failed "
                                          "attempts: the test")
                               .arg(failed));
}

QTEST_GUILESS_MAIN(TestChannelRetry)
#include "test_channelretry.moc"
