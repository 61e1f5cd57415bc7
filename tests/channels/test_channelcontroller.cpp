// The channel controller opens and closes the channels and tells their state: the steps of the
// operator, their boxes and settings, the entries kept from the last run, the frames on the
// channel open and their send errors, and the quiet close of a standby.
#include "controllerfixture.h"

class TestChannelController : public QObject {
    Q_OBJECT
private slots:
    void startsClosed();
    void stateToldOncePerStep_data();
    void stateToldOncePerStep();
    void openAndClose_data();
    void openAndClose();
    void limitOfTenAddresses_data();
    void limitOfTenAddresses();
    void portNotANumber_data();
    void portNotANumber();
    void entriesThatCannotBeStored();
    void unknownProtocolOpensNothing_data();
    void unknownProtocolOpensNothing();
    void restoredEntries_data();
    void restoredEntries();
    void serialOpenSendCloseOpenAgain();
    void serialRefusedOpen_data();
    void serialRefusedOpen();
    void lastChannelOpenedByAClick_data();
    void lastChannelOpenedByAClick();
    void sendErrorsAreLoggedOncePerRun();
    void closeQuietly_data();
    void closeQuietly();
};

// Before any step: nothing open, the lamps off, and the protocol fixed until a first close.
void TestChannelController::startsClosed()
{
    Controller f;
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    verifySerialClosed(f);
    QVERIFY(!f->state().protocolEntryEnabled);
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(f.settings.writes, 0);
}

// The window hears of the state once per step, and before a box of the step as far as the step
// went: a step that changes nothing says nothing.
void TestChannelController::stateToldOncePerStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("box"); // empty: none
    QTest::addColumn<int>("changes");
    QTest::newRow("TCP server opens") << "open TCP_Server"
                                      << "" << 1;
    QTest::newRow("UDP server opens after its message")
        << "open UDP_Server" << ExpectedText::kConnectedToList + "  127.0.0.1" << 1;
    // Chosen before the message, so that its frames go out meanwhile; shown open after it.
    QTest::newRow("UDP client sends during its message")
        << "open UDP_Client" << ExpectedText::kConnected << 2;
    QTest::newRow("too many clocks") << "open eleven" << ExpectedText::kTooManyClocks << 0;
    QTest::newRow("no serial port chosen") << "open serial" << ExpectedText::kNoSerialPortChosen << 0;
    // The entries given back before the message, the caption and the lamp after it.
    QTest::newRow("closing") << "close" << ExpectedText::kNetworkClosed << 2;
}

void TestChannelController::stateToldOncePerStep()
{
    QFETCH(QString, step);
    QFETCH(QString, box);
    QFETCH(int, changes);
    Controller f;
    const quint16 port = unusedTcpPort();
    if (step == "close") {
        f.aim("127.0.0.1", port, "TCP_Server");
        f->toggleNetworkChannel();
        verifyNetworkOpen(f);
    } else if (step == "open eleven") {
        f.aim("1;2;3;4;5;6;7;8;9;10;11", port, "UDP_Server");
    } else if (step.startsWith("open ")) {
        f.aim("127.0.0.1", port, step.mid(5));
    }
    f.shown.changes = 0;
    if (!box.isEmpty())
        f.prompter.expectInformation(box);
    step == "open serial" ? f->toggleSerialChannel() : f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.shown.changes, changes);
    if (step == "close")
        verifyNetworkClosed(f);
    else if (changes > 0)
        verifyNetworkOpen(f);
}

// Every protocol opens and closes with its texts, and is chosen at the moment the operator's
// message allows: no frame leaves while the UDP server or TCP client message is open.
void TestChannelController::openAndClose_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<OutputChannelCode>("code");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<OutputChannelCode>("codeDuringMessage");
    QTest::addColumn<QString>("captionDuringMessage");

    QTest::newRow("TCP_Server") << "TCP_Server" << OutputChannelCode::TcpServer << ""
                                << OutputChannelCode::None << "";
    QTest::newRow("TCP_Client") << "TCP_Client" << OutputChannelCode::TcpClient << ExpectedText::kConnected
                                << OutputChannelCode::None << ExpectedText::kNetworkOpenCaption;
    QTest::newRow("UDP_Server") << "UDP_Server" << OutputChannelCode::UdpServer
                                << ExpectedText::kConnectedToList + "  127.0.0.1" << OutputChannelCode::None
                                << ExpectedText::kNetworkOpenCaption;
    QTest::newRow("UDP_Client") << "UDP_Client" << OutputChannelCode::UdpClient << ExpectedText::kConnected
                                << OutputChannelCode::UdpClient << ExpectedText::kNetworkOpenCaption;
    QTest::newRow("name with blanks around")
        << " UDP_Client\t" << OutputChannelCode::UdpClient << ExpectedText::kConnected
        << OutputChannelCode::UdpClient << ExpectedText::kNetworkOpenCaption;
}

void TestChannelController::openAndClose()
{
    QFETCH(QString, protocol);
    QFETCH(OutputChannelCode, code);
    QFETCH(QString, message);
    QFETCH(OutputChannelCode, codeDuringMessage);
    QFETCH(QString, captionDuringMessage);

    QTcpServer tcpClock; // for the TCP client
    QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), 0));
    const quint16 port = protocol == "TCP_Client" ? tcpClock.serverPort() : unusedTcpPort();

    Controller f;
    f.aim("127.0.0.1", port, protocol);
    auto codeSeen = OutputChannelCode(-1);
    QString captionSeen;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        codeSeen = f->state().outputChannel;
        captionSeen = f.shown.networkCaption;
    };

    if (!message.isEmpty())
        f.prompter.expectInformation(message);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, code);
    verifyNetworkOpen(f);
    if (!message.isEmpty()) {
        QCOMPARE(codeSeen, codeDuringMessage);
        QCOMPARE(captionSeen, captionDuringMessage);
    }
    QCOMPARE(f.settings.readString("mbip"), std::optional<QString>("127.0.0.1"));
    QCOMPARE(f.settings.readString("mbdkh"), std::optional<QString>(QString::number(port)));
    QCOMPARE(f.settings.readString("RJ45xylx"), std::optional<QString>(protocol.trimmed()));
    QCOMPARE(f->targets().count, 1);

    f.prompter.expectInformation(ExpectedText::kNetworkClosed);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    QVERIFY(f->state().protocolEntryEnabled &&
            f.shown.protocolEntry); // the protocol may be changed once closed
    QCOMPARE(f->targets().count, 1);
    QCOMPARE(f->targets().addresses[0], QString("127.0.0.1"));
    QCOMPARE(f.shown.clientConnected, protocol == "TCP_Client" ? 1 : 0);
}

void TestChannelController::limitOfTenAddresses_data()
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

void TestChannelController::limitOfTenAddresses()
{
    QFETCH(QString, addresses);
    QFETCH(bool, accepted);
    Controller f;
    f.aim(addresses, 5000, "UDP_Server");
    if (accepted)
        f.prompter.expectInformation(ExpectedText::kConnectedToList + "  " + addresses.split(';').join("  "));
    else
        f.prompter.expectInformation(ExpectedText::kTooManyClocks);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    // Recorded before the check, whatever it found.
    QCOMPARE(f.settings.readString("mbip"), std::optional<QString>(addresses));
    QCOMPARE(f.settings.readString("mbdkh"), std::optional<QString>("5000"));
    QCOMPARE(f.settings.readString("RJ45xylx"), std::optional<QString>("UDP_Server"));
    if (accepted) {
        QCOMPARE(f->targets().count, 10);
        QCOMPARE(f->state().outputChannel, OutputChannelCode::UdpServer);
        verifyNetworkOpen(f);
    } else {
        QCOMPARE(f->targets().count, 0);
        QCOMPARE(f->targets().addresses[0], QString());
        QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
        verifyNetworkClosed(f);
        QVERIFY(!f->state().protocolEntryEnabled); // as it was: never closed yet
    }
}

void TestChannelController::portNotANumber_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("TCP_Server") << "TCP_Server";
    QTest::newRow("TCP_Client") << "TCP_Client";
    QTest::newRow("UDP_Server") << "UDP_Server";
    QTest::newRow("UDP_Client") << "UDP_Client";
}

void TestChannelController::portNotANumber()
{
    QFETCH(QString, protocol);
    Controller f;
    f.aim("127.0.0.1;127.0.0.2", 0, protocol);
    f->setClockPortText("50o0");
    f.prompter.expectError(InvalidIntegerText("50o0"));
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.settings.readString("mbdkh"), std::optional<QString>("50o0"));
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    QCOMPARE(f->targets().count, 2); // the list was taken before the port was read
}

// A store that takes nothing: one error box before anything is checked, and the channel opens
// all the same; the serial channel likewise, its box after the success message.
void TestChannelController::entriesThatCannotBeStored()
{
    UdpClocks clocks;
    Controller f;
    f.settings.failWrites = true;
    f.aim("127.0.0.1", clocks.port(), "UDP_Client");
    f.prompter.expectError(ExpectedText::kSettingsNotSaved).expectInformation(ExpectedText::kConnected);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::UdpClient);
    QVERIFY(f.settings.values().isEmpty());

#ifndef Q_OS_WIN
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    f.prompter.expectInformation(ExpectedText::kNetworkClosed);
    f->toggleNetworkChannel();
    f.settings.failWrites = false;
    f.chooseSerial(5, pty.slaveName);
    f.settings.failWrites = true;
    f.prompter.expectInformation(ExpectedText::kSerialOpened).expectError(ExpectedText::kSettingsNotSaved);
    f->toggleSerialChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::Serial);
    QVERIFY(!f.settings.exists("485dkh"));
#endif
}

// A protocol text that is none of the four: the entries are recorded, the list is taken, and
// nothing opens, without a word. The serial line's transport is no protocol of the box.
void TestChannelController::unknownProtocolOpensNothing_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("another case") << "udp_server";
    QTest::newRow("the serial line's transport") << "RS485";
}

void TestChannelController::unknownProtocolOpensNothing()
{
    QFETCH(QString, protocol);
    Controller f;
    f.aim(kThree, 5000, protocol);
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.settings.readString("RJ45xylx"), std::optional<QString>(protocol));
    QCOMPARE(f->targets().count, 3);
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
}

// The entries of the last run: each given back when stored as its own type and, for the
// protocol and the serial port, when it names an entry of the box.
void TestChannelController::restoredEntries_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("restored");
    QTest::newRow("nothing stored") << QVariantMap() << QStringList();
    QTest::newRow("everything") << QVariantMap{{"mbip", "127.0.0.1;127.0.0.2"},
                                               {"mbdkh", "6000"},
                                               {"RJ45xylx", "TCP_Client"},
                                               {"485dkh", 16}}
                                << QStringList{"targets=127.0.0.1;127.0.0.2", "port=6000",
                                               "protocol=TCP_Client", "serial=Com16"};
    QTest::newRow("empty texts") << QVariantMap{{"mbip", ""}, {"mbdkh", ""}}
                                 << QStringList{"targets=", "port="};
    QTest::newRow("protocol with blanks")
        << QVariantMap{{"RJ45xylx", "  UDP_Client "}} << QStringList{"protocol=UDP_Client"};
    QTest::newRow("protocol in other case") << QVariantMap{{"RJ45xylx", "tcp_server"}} << QStringList();
    QTest::newRow("serial port 1") << QVariantMap{{"485dkh", 1}} << QStringList{"serial=Com1"};
    QTest::newRow("serial port 0") << QVariantMap{{"485dkh", 0}} << QStringList();
    QTest::newRow("serial port 17") << QVariantMap{{"485dkh", 17}} << QStringList();
    QTest::newRow("numbers of the other type")
        << QVariantMap{{"mbdkh", 6000}, {"485dkh", "3"}} << QStringList();
}

void TestChannelController::restoredEntries()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, restored);
    Controller f;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        f.settings.seed(it.key(), it.value());
    f->setTargetListText("192.168.0.46");
    f->setClockPortText("5000");
    f->setProtocolText("UDP_Server");
    f->setSerialPortText("Com1");
    f->restoreAddressEntries();
    f->restoreChannelChoices();
    QCOMPARE(f.shown.restored, restored);
    QVERIFY(f.prompter.verifyDone());
    // What was not restored stays as the boxes had it.
    const auto value = [&](const QString& which, const QString& otherwise) {
        for (const QString& r : restored)
            if (r.startsWith(which + '='))
                return r.mid(which.size() + 1);
        return otherwise;
    };
    QCOMPARE(f->targetListText(), value("targets", "192.168.0.46"));
    QCOMPARE(f->clockPortText(), value("port", "5000"));
    QCOMPARE(f->protocolText(), value("protocol", "UDP_Server"));
    QCOMPARE(f->serialPortText(), value("serial", "Com1"));
}

void TestChannelController::serialOpenSendCloseOpenAgain()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal stands in for a port here");
#else
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    Controller f;
    f.chooseSerial(3, pty.slaveName);

    auto codeDuringMessage = OutputChannelCode(-1);
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        codeDuringMessage = f->state().outputChannel;
    };
    f.prompter.expectInformation(ExpectedText::kSerialOpened);
    f->toggleSerialChannel();
    QVERIFY(f.prompter.verifyDone());
    f.prompter.whileOpen = nullptr;
    QCOMPARE(codeDuringMessage, OutputChannelCode::None); // frames start once the operator has read it
    QCOMPARE(f->state().outputChannel, OutputChannelCode::Serial);
    verifySerialOpen(f);
    QCOMPARE(f.settings.readInteger("485dkh"), std::optional<qint32>(3));
    const termios line = pty.line();
    QCOMPARE(cfgetospeed(&line), speed_t(B9600));
    QCOMPARE(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

    // One decimal text per frame, nothing else.
    QCOMPARE(f.send(rawBytes(), kSerialText), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), kSerialText.toLatin1(), kWait);
    QCOMPARE(f.send(rawBytes(), "170"), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), (kSerialText + "170").toLatin1(), kWait);

    // Closing shows nothing and stops the frames.
    f->toggleSerialChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifySerialClosed(f);
    QCOMPARE(f.send(rawBytes(), "999"), std::nullopt);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // a write would be on the line now
    QCOMPARE(pty.read(), (kSerialText + "170").toLatin1());

    // Opening the same port again works; what arrives after it is the new frame alone.
    f.prompter.expectInformation(ExpectedText::kSerialOpened);
    f->toggleSerialChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.send(rawBytes(), "42"), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), (kSerialText + "170" + "42").toLatin1(), kWait);
#endif
}

void TestChannelController::serialRefusedOpen_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("device"); // for Com4
    QTest::addColumn<QString>("message");
#ifndef Q_OS_WIN // there Com4 is COM4, whatever the device setting says
    QTest::newRow("missing device") << "Com4"
                                    << "/nonexistent/ttyNone" << kSerialFailed;
#endif
    QTest::newRow("empty entry") << ""
                                 << "" << ExpectedText::kNoSerialPortChosen;
    QTest::newRow("blank entry") << "  "
                                 << "" << ExpectedText::kNoSerialPortChosen;
}

void TestChannelController::serialRefusedOpen()
{
    QFETCH(QString, entry);
    QFETCH(QString, device);
    QFETCH(QString, message);
    Controller f;
    if (!device.isEmpty())
        f.settings.seed(SerialDeviceSettingName(4), device);
    f->setSerialPortText(entry);
    f.prompter.expectInformation(message);
    f->toggleSerialChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifySerialClosed(f);
    QVERIFY(!f.settings.exists("485dkh"));
}

// "lastchannel" names the channel of the last successful click, and nothing else writes it.
void TestChannelController::lastChannelOpenedByAClick_data()
{
    QTest::addColumn<QString>("clicks"); // "network", "serial", "refused" (a TCP client refused)
    QTest::addColumn<QString>("stored"); // empty: nothing
    QTest::newRow("network") << "network"
                             << "network";
    QTest::newRow("refused network") << "refused"
                                     << "";
#ifndef Q_OS_WIN
    QTest::newRow("serial") << "serial"
                            << "serial";
    QTest::newRow("network, then serial") << "network serial"
                                          << "serial";
    QTest::newRow("serial, then a refused network") << "serial refused"
                                                    << "serial";
#endif
}

void TestChannelController::lastChannelOpenedByAClick()
{
    QFETCH(QString, clicks);
    QFETCH(QString, stored);
    UdpClocks clocks;
#ifndef Q_OS_WIN
    PseudoTerminal pty;
    QVERIFY(pty.ok());
#endif
    Controller f;
    f.prompter.strict = false;
    CapturedLog log("subclock.channels");
    for (const QString& click : clicks.split(' ')) {
        if (click == "serial") {
#ifndef Q_OS_WIN
            f.chooseSerial(3, pty.slaveName);
            f->toggleSerialChannel();
            QVERIFY(f->state().serialOpen);
            f->toggleSerialChannel();
#endif
        } else {
            const bool refused = click == "refused";
            f.aim("127.0.0.1", refused ? unusedTcpPort() : clocks.port(),
                  refused ? "TCP_Client" : "UDP_Client");
            f->toggleNetworkChannel();
            QCOMPARE(f->state().networkOpen, !refused);
            if (!refused)
                f->toggleNetworkChannel();
        }
    }
    QCOMPARE(f.settings.readString("lastchannel"),
             stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
    // What the clicks did is in the log.
    if (clicks.contains("network")) {
        QCOMPARE(log.matching("network channel opened").value(0),
                 QStringLiteral("info: network channel opened: UDP_Client, port %1, clocks \"127.0.0.1\"")
                     .arg(clocks.port()));
        QCOMPARE(log.matching("network channel closed").size(), 1);
    }
    if (clicks.contains("refused"))
        QCOMPARE(log.matching("not opened"),
                 QStringList{"warning: network channel not opened: " + ExpectedText::kConnectFailed});
#ifndef Q_OS_WIN
    if (clicks.contains("serial")) {
        QCOMPARE(log.matching("serial channel opened"),
                 QStringList{QStringLiteral("info: serial channel opened: Com3 on %1").arg(pty.slaveName)});
        QCOMPARE(log.matching("serial channel closed").size(), 1);
    }
#endif
}

// A run of failed sends is logged at its first error and its count at its end: a send that
// goes out again, or the channel closing.
void TestChannelController::sendErrorsAreLoggedOncePerRun()
{
    UdpClocks clocks;
    Controller f;
    f.prompter.strict = false;
    f.aim("127.0.0.1", clocks.port(), "UDP_Client");
    f->toggleNetworkChannel();
    CapturedLog log("subclock.channels");

    f->setClockPortText("x"); // each send reads the port afresh
    for (int i = 0; i < 4; ++i)
        QCOMPARE(f.send(), std::optional<QString>(InvalidIntegerText("x")));
    QCOMPARE(log.lines, QStringList{"warning: frame not sent: " + InvalidIntegerText("x")});
    f->setClockPortText(QString::number(clocks.port()));
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(f.send(), std::nullopt);
    QCOMPARE(log.lines.value(1), QStringLiteral("info: send errors ended after 4 failed frames"));
    QCOMPARE(log.lines.size(), 2);

    f->setClockPortText("y");
    QCOMPARE(f.send(), std::optional<QString>(InvalidIntegerText("y")));
    QCOMPARE(f.send(), std::optional<QString>(InvalidIntegerText("y")));
    f->toggleNetworkChannel(); // closed during the run
    QCOMPARE(log.lines.mid(2),
             (QStringList{"warning: frame not sent: " + InvalidIntegerText("y"),
                          "info: send errors ended after 2 failed frames", "info: network channel closed"}));
}

// A standby giving the clocks back: whichever channel it reopened closes without a box and
// without the shutdown datagrams; the serial port is let go for the other PC.
void TestChannelController::closeQuietly_data()
{
    QTest::addColumn<QString>("protocol"); // "serial" for the serial channel
    QTest::newRow("UDP_Server") << "UDP_Server";
    QTest::newRow("UDP_Client") << "UDP_Client";
    QTest::newRow("TCP_Client") << "TCP_Client";
#ifndef Q_OS_WIN
    QTest::newRow("serial") << "serial";
#endif
}

void TestChannelController::closeQuietly()
{
    QFETCH(QString, protocol);
    UdpClocks clocks;
    QTcpServer tcpClock;
    QVERIFY(tcpClock.listen(QHostAddress("127.0.0.1"), 0));
#ifndef Q_OS_WIN
    PseudoTerminal pty;
    QVERIFY(pty.ok());
#endif
    Controller f;
    f.settings.seed("lastchannel", protocol == "serial" ? "serial" : "network");
    if (protocol == "serial") {
#ifndef Q_OS_WIN
        f.chooseSerial(7, pty.slaveName);
#endif
    } else {
        f.aim("127.0.0.1;127.0.0.2", protocol == "TCP_Client" ? tcpClock.serverPort() : clocks.port(),
              protocol);
    }
    f->reopenLastChannel();
    f.settle();
    QVERIFY(f->state().outputChannel != OutputChannelCode::None);

    for (int round = 0; round < 2; ++round) { // given back, taken over again, given back
        f->closeChannelQuietly();
        QVERIFY2(f.prompter.shown.isEmpty(), qPrintable(f.prompter.texts().join('|')));
        QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
        protocol == "serial" ? verifySerialClosed(f) : verifyNetworkClosed(f);
        QCOMPARE(f.send(), std::nullopt);
        if (protocol != "serial")
            QCOMPARE(clocks.drain(), (QList<QPair<QString, QByteArray>>{})); // no frame, no shutdown
#ifndef Q_OS_WIN
        if (protocol == "serial") {
            // The port is free for the other PC, and ours again at the next takeover.
            SerialChannel other;
            QVERIFY(other.open(pty.slaveName));
            other.close();
        }
#endif
        if (round == 0) {
            f->reopenLastChannel();
            f.settle();
            QVERIFY(f->state().outputChannel != OutputChannelCode::None);
        }
    }
}

QTEST_GUILESS_MAIN(TestChannelController)
#include "test_channelcontroller.moc"
