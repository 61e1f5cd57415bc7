// The remote shutdown beside the controller (RemoteShutdown): four shutdown datagrams to each
// clock of the last accepted list, names looked up without holding the window, the errors told
// once, and the frames of every channel stopped.
#include "controllerfixture.h"

class TestRemoteShutdown : public QObject {
    Q_OBJECT
private slots:
    void remoteShutdown_data();
    void remoteShutdown();
    void remoteShutdownErrors_data();
    void remoteShutdownErrors();
    void remoteShutdownDoesNotWaitForNames_data();
    void remoteShutdownDoesNotWaitForNames();
    void remoteShutdownStopsTheSerialFrames();
};

// Four shutdown datagrams to each clock, in list order, whatever was open before.
void TestRemoteShutdown::remoteShutdown_data()
{
    QTest::addColumn<QString>("openBefore"); // empty: nothing ever opened
    QTest::newRow("UDP_Server open") << "UDP_Server";
    QTest::newRow("UDP_Client open") << "UDP_Client";
    QTest::newRow("TCP_Server open") << "TCP_Server";
    QTest::newRow("opened and closed") << "closed";
    QTest::newRow("never opened") << "";
}

void TestRemoteShutdown::remoteShutdown()
{
    QFETCH(QString, openBefore);
    UdpClocks clocks;
    Controller f;
    QStringList targets;
    if (!openBefore.isEmpty()) {
        targets = kThree.split(';');
        // The port box holds another port while the channel is open: the shutdown reads it
        // again once the channel has closed.
        f.aim(kThree, unusedTcpPort(), openBefore == "closed" ? "UDP_Server" : openBefore);
        if (openBefore != "TCP_Server")
            f.prompter.expectInformation();
        f->toggleNetworkChannel();
        if (openBefore == "closed") {
            f.prompter.expectInformation(ExpectedText::kNetworkClosed);
            f->toggleNetworkChannel();
        }
        QVERIFY(f.prompter.verifyDone());
        // A later text in the address box is not what the shutdown uses.
        f->setTargetListText("127.0.0.7");
    }
    f->setClockPortText(QString::number(clocks.port()));

    f->remoteShutdown(); // no box
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    verifyNetworkClosed(f);
    QVERIFY(f->state().protocolEntryEnabled && f.shown.protocolEntry);
    QCOMPARE(clocks.drain(), expected(targets, shutdownBytes(), 4));
    QCOMPARE(bytes(ShutdownFrame()), shutdownBytes());

    // No time frames afterwards.
    QCOMPARE(f.send(), std::nullopt);
    QVERIFY(clocks.drain().isEmpty());
}

void TestRemoteShutdown::remoteShutdownErrors_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QStringList>("reached"); // each four times
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("port not a number") << kThree << "abc" << QStringList() << InvalidIntegerText("abc");
    // The clocks that resolve get theirs all the same.
    QTest::newRow("second unresolvable") << "127.0.0.1;a..b;127.0.0.3"
                                         << "" << QStringList{"127.0.0.1", "127.0.0.3"} << "a..b";
    QTest::newRow("empty item") << "127.0.0.2;;127.0.0.3"
                                << "" << QStringList{"127.0.0.2", "127.0.0.3"} << "“”";
}

void TestRemoteShutdown::remoteShutdownErrors()
{
    QFETCH(QString, addresses);
    QFETCH(QString, portText);
    QFETCH(QStringList, reached);
    QFETCH(QString, errorPart);
    UdpClocks clocks;
    Controller f;
    f.aim(addresses, clocks.port(), "UDP_Server");
    f.prompter.expectInformation();
    f->toggleNetworkChannel();
    if (!portText.isEmpty())
        f->setClockPortText(portText);

    bool closedDuringError = false;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        closedDuringError = f->state().outputChannel == OutputChannelCode::None && !f.shown.networkLamp;
    };
    f.prompter.expectError();
    f->remoteShutdown();
    // A name's failure is told once the resolver answers.
    QTRY_VERIFY_WITH_TIMEOUT(f.prompter.verifyDone(), kWait);
    const QString shown = f.prompter.texts(ScriptedPrompter::Kind::Error).value(0);
    QVERIFY2(shown.contains(errorPart), qPrintable(shown));
    QVERIFY(closedDuringError); // closed before the sends
    verifyNetworkClosed(f);
    QCOMPARE(clocks.drain(), expected(reached, shutdownBytes(), 4));
}

// The shutdown goes at once to every clock whose address is known, and to a name once the
// resolver answers; it never waits for one, and a name that does not resolve keeps nobody
// else from theirs.
void TestRemoteShutdown::remoteShutdownDoesNotWaitForNames_data()
{
    QTest::addColumn<bool>("resolves");
    QTest::newRow("the name resolves") << true;
    QTest::newRow("the name does not resolve") << false;
}

void TestRemoteShutdown::remoteShutdownDoesNotWaitForNames()
{
    QFETCH(bool, resolves);
    const QString name = QStringLiteral("slow.clock");
    UdpClocks clocks;
    FakeHostResolver resolver;
    Controller f(&resolver);
    f.aim("127.0.0.1;slow.clock;127.0.0.3", clocks.port(), "UDP_Server");
    f.prompter.expectInformation();
    f->toggleNetworkChannel();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(resolver.pending(), QStringList{name}); // asked when the channel opened

    f->remoteShutdown();
    QVERIFY(f.prompter.shown.size() == 1); // the open's message, nothing more
    QVERIFY(resolver.heldCallers.isEmpty());
    verifyNetworkClosed(f);
    QCOMPARE(clocks.drain(), expected({"127.0.0.1", "127.0.0.3"}, shutdownBytes(), 4));

    // The answers: the open's look-up, then the shutdown's own.
    if (!resolves)
        f.prompter.expectError(FakeHostResolver::fail(name).error());
    const AddressOrError answer =
        resolves ? FakeHostResolver::address("127.0.0.2") : FakeHostResolver::fail(name);
    while (resolver.answer(name, answer)) {
    }
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(clocks.drain(),
             expected(resolves ? QStringList{"127.0.0.2"} : QStringList(), shutdownBytes(), 4));
}

// The shutdown closes the network channel, and with it stop the frames of whatever was chosen:
// the serial line too, though its button and lamp still say open.
void TestRemoteShutdown::remoteShutdownStopsTheSerialFrames()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal stands in for a port here");
#else
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    Controller f;
    f.chooseSerial(1, pty.slaveName);
    f.prompter.expectInformation(ExpectedText::kSerialOpened);
    f->toggleSerialChannel();
    QCOMPARE(f.send(rawBytes(), "1"), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), QByteArray("1"), kWait);

    f->remoteShutdown(); // no clock in the list: nothing is sent
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f->state().outputChannel, OutputChannelCode::None);
    for (const QString& caption : {f->state().serialButtonCaption(), f.shown.serialCaption})
        QCOMPARE(caption, ExpectedText::kSerialCloseCaption);
    QVERIFY(f->state().serialOpen);
    QVERIFY(f->state().serialLampOn && f.shown.serialLamp);
    QCOMPARE(f.send(rawBytes(), "2"), std::nullopt);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(pty.read(), QByteArray("1"));

    // The serial button closes it, and opens it again.
    f->toggleSerialChannel();
    verifySerialClosed(f);
    f.prompter.expectInformation(ExpectedText::kSerialOpened);
    f->toggleSerialChannel();
    QCOMPARE(f.send(rawBytes(), "3"), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), QByteArray("13"), kWait);
#endif
}

QTEST_GUILESS_MAIN(TestRemoteShutdown)
#include "test_remoteshutdown.moc"
