// The network channel through the main window's own controls, found by their component names:
// the entries as the boxes hold them at each moment, the button, the lamp, and the frames of
// the display tick. Loopback addresses only; the rules themselves are tested on the controller.
#include "expectedtexts.h"
#include "fakeresolver.h"
#include "loopbackclocks.h"
#include "mainwindowfixture.h"
#include "widgets/statuslamp.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include <utility>

namespace {

constexpr int kWait = 10000;
const QString kClosedMessage = ExpectedText::kNetworkClosed;
const QString kConnected = ExpectedText::kConnected;
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// One slot that starts half a minute after the fake clock's start: the countdown changes every
// second, so every display tick of a new second sends a frame.
const QByteArray kOneSlot = "[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n";

QByteArray shutdownBytes()
{
    return (QByteArray::fromHex("AA00") + QByteArray(7, char(0xFF))).repeated(4);
}

using UdpClocks = LoopbackClocks;

// The addresses the datagrams were for, each datagram 36 bytes.
QStringList framesTo(const QList<QPair<QString, QByteArray>>& received)
{
    QStringList out;
    for (const auto& [to, data] : received)
        out << (data.size() == 36 ? to : to + QStringLiteral(" (%1 bytes)").arg(data.size()));
    return out;
}

struct Window : MainWindowFixture {
    QLineEdit* targetList() const { return control<QLineEdit>("Edit1"); }
    QLineEdit* clockPort() const { return control<QLineEdit>("Edit2"); }
    QComboBox* protocol() const { return control<QComboBox>("ComboBox2"); }
    StatusLamp* lamp() const { return control<StatusLamp>("Shape2"); }
    QPushButton* openClose() const { return control<QPushButton>("BitBtn1"); }
    QPushButton* shutdown() const { return control<QPushButton>("Button6"); }
    QPushButton* addOrModify() const { return control<QPushButton>("Button1"); }
    QGroupBox* serialGroup() const { return control<QGroupBox>("GroupBox5"); }

    // The entries of the last run, restored into the boxes at start-up.
    void startWith(const QString& addresses, quint16 port, const QString& protocolName)
    {
        writeDataFile(kOneSlot);
        settings.seed(QStringLiteral("mbip"), addresses);
        settings.seed(QStringLiteral("mbdkh"), QString::number(port));
        settings.seed(QStringLiteral("RJ45xylx"), protocolName);
        start();
    }
    // The operator types into a box that holds some text.
    static void retype(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    void verifyShownOpen() const
    {
        QCOMPARE(openClose()->text(), ExpectedText::kNetworkCloseCaption);
        QCOMPARE(lamp()->penColor(), kGreen);
        QCOMPARE(lamp()->brushColor(), kGreen);
        QVERIFY(!targetList()->isEnabled());
        QVERIFY(!clockPort()->isEnabled());
        QVERIFY(!protocol()->isEnabled());
        QVERIFY(!serialGroup()->isEnabled());
    }
    void verifyShownClosed() const
    {
        QCOMPARE(openClose()->text(), ExpectedText::kNetworkOpenCaption);
        QCOMPARE(lamp()->penColor(), kRed);
        QCOMPARE(lamp()->brushColor(), kRed);
        QVERIFY(targetList()->isEnabled());
        QVERIFY(clockPort()->isEnabled());
        QVERIFY(serialGroup()->isEnabled());
    }
};

} // namespace

class TestChannelWindow : public QObject {
    Q_OBJECT
private slots:
    void protocolBoxListsTheNetworkTransports();
    void restoredEntriesOpenTheChannel();
    void entriesAreReadAtTheMomentOfUse();
    void tcpClientTakesTheAddButtonForGood();
    void aFailingNameLeavesTheOthersOneFramePerSecond();
};

// The protocol box offers the network transports in the order the operator has always seen,
// and not the serial line's.
void TestChannelWindow::protocolBoxListsTheNetworkTransports()
{
    Window f;
    f.start();
    QStringList items;
    for (int i = 0; i < f.protocol()->count(); ++i)
        items << f.protocol()->itemText(i);
    QCOMPARE(items, QStringList({"TCP_Server", "TCP_Client", "UDP_Server", "UDP_Client"}));
    QCOMPARE(f.protocol()->currentText(), QStringLiteral("UDP_Server"));
}

// The entries of the last run are in the boxes; the button opens the channel by them, the
// display tick's frames go to every clock, and the button closes it again.
void TestChannelWindow::restoredEntriesOpenTheChannel()
{
    UdpClocks clocks;
    Window f;
    f.startWith("127.0.0.2;127.0.0.1", clocks.port(), "UDP_Server");
    QCOMPARE(f.targetList()->text(), QStringLiteral("127.0.0.2;127.0.0.1"));
    QCOMPARE(f.clockPort()->text(), QString::number(clocks.port()));
    QCOMPARE(f.protocol()->currentText(), QStringLiteral("UDP_Server"));
    QVERIFY(!f.protocol()->isEnabled()); // chosen by the last run until the channel closes once
    f.verifyShownClosed();

    f.prompter.expectInformation(ExpectedText::kConnectedToList + QStringLiteral("  127.0.0.2  127.0.0.1"));
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    f.verifyShownOpen();

    f.period(1000);
    f.period(1000);
    QCOMPARE(framesTo(clocks.drain()), QStringList({"127.0.0.2", "127.0.0.1", "127.0.0.2", "127.0.0.1"}));

    f.prompter.expectInformation(kClosedMessage);
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    f.verifyShownClosed();
    QVERIFY(f.protocol()->isEnabled());
    f.period(1000);
    QVERIFY(clocks.drain().isEmpty());
}

// What the operator types is what the next step uses: the port box while the open message is
// showing (the ticks go on under it), and again for the shutdown after the channel closed.
void TestChannelWindow::entriesAreReadAtTheMomentOfUse()
{
    UdpClocks first, second, third;
    Window f;
    f.startWith("127.0.0.1;127.0.0.2", first.port(), "UDP_Client");
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        f.prompter.whileOpen = nullptr;
        f.period(1000);
        Window::retype(f.clockPort(), QString::number(second.port()));
        f.period(1000);
    };
    f.prompter.expectInformation(kConnected);
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    f.verifyShownOpen();
    QCOMPARE(framesTo(first.drain()), QStringList({"127.0.0.1"}));
    QCOMPARE(framesTo(second.drain()), QStringList({"127.0.0.1"}));

    f.prompter.expectInformation(kClosedMessage);
    f.openClose()->click();
    Window::retype(f.clockPort(), QString::number(third.port()));
    Window::retype(f.targetList(), QStringLiteral("127.0.0.7")); // not taken: the channel did not open again
    f.shutdown()->click();
    QVERIFY(f.prompter.verifyDone());
    QList<QPair<QString, QByteArray>> four;
    for (const char* to : {"127.0.0.1", "127.0.0.2"})
        for (int i = 0; i < 4; ++i)
            four.append({QString::fromLatin1(to), shutdownBytes()});
    QCOMPARE(third.drain(), four);
    QVERIFY(first.drain().isEmpty());
    QVERIFY(second.drain().isEmpty());
    f.verifyShownClosed();
}

void TestChannelWindow::tcpClientTakesTheAddButtonForGood()
{
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    Window f;
    f.startWith("127.0.0.1", clock.serverPort(), "TCP_Client");
    QVERIFY(f.addOrModify()->isEnabled());
    bool disabledDuringMessage = false;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        disabledDuringMessage = !f.addOrModify()->isEnabled();
    };
    f.prompter.expectInformation(kConnected);
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    QVERIFY(disabledDuringMessage);
    f.verifyShownOpen();
    QVERIFY(clock.waitForNewConnection(kWait));

    f.prompter.whileOpen = nullptr;
    f.prompter.expectInformation(kClosedMessage);
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    QVERIFY(!f.addOrModify()->isEnabled());
}

QTEST_MAIN(TestChannelWindow)
#include "test_channelwindow.moc"

// A name in the list that does not resolve: the operator is told once, the other clocks get one
// frame a second still (not one at every 20 ms tick while the failed tick is sent again), and
// the name gets its frames once it resolves.
void TestChannelWindow::aFailingNameLeavesTheOthersOneFramePerSecond()
{
    UdpClocks clocks;
    FakeHostResolver resolver;
    Window f;
    f.resolver = &resolver;
    f.startWith("clock1.station.lan;127.0.0.46", clocks.port(), "UDP_Server");
    f.prompter.expectInformation();
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(resolver.pending(), QStringList{"clock1.station.lan"});
    f.period(); // the first tick sends, before the answer is in
    QCOMPARE(framesTo(clocks.drain()), QStringList{"127.0.0.46"});
    QVERIFY(resolver.answer("clock1.station.lan", FakeHostResolver::fail("clock1.station.lan")));

    f.prompter.expectError(FakeHostResolver::fail("clock1.station.lan").error());
    for (int second = 0; second < 3; ++second) {
        f.periods(50);
        QCoreApplication::processEvents();
    }
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(framesTo(clocks.drain()), QStringList({"127.0.0.46", "127.0.0.46", "127.0.0.46"}));

    // Resolved at last (the failed name is asked for again by the sends).
    QTRY_VERIFY_WITH_TIMEOUT((f.period(), !resolver.pending().isEmpty()), kWait);
    QVERIFY(resolver.answer("clock1.station.lan", FakeHostResolver::address("127.0.0.45")));
    f.periods(100);
    const QStringList after = framesTo(clocks.drain());
    QCOMPARE(after.count("127.0.0.46"), 2);
    QVERIFY2(after.count("127.0.0.45") >= 2 && after.count("127.0.0.45") <= 3, qPrintable(after.join(' ')));
}
