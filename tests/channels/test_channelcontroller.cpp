// The channel controller without a window: the network channel, the serial channel, the
// frames on whichever is open and the remote shutdown, over real loopback sockets and
// pseudo-terminals. Every test aims at 127.0.0.x addresses before anything opens.
#include "channels/channelcontroller.h"

#include "channels/serialchannel.h"
#include "channels/serialnames.h"
#include "channels/tcpserverchannel.h"
#include "clock/clockframe.h"
#include "expectedtexts.h"
#include "fakeresolver.h"
#include "fakes.h"
#include "loglines.h"
#include "loopbackclocks.h"
#include "platform/boxgate.h"
#include "platform/numbers.h"
#include "platform/settingnames.h"
#include "resulttext.h"
#include "scriptedprompter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#ifndef Q_OS_WIN
#include "pty.h" // pseudo-terminals stand in for the serial ports
#endif

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

constexpr int kWait = 10000;
const QString kThree = QStringLiteral("127.0.0.1;127.0.0.2;127.0.0.3");
[[maybe_unused]] const QString kSerialFailed = ExpectedText::kSerialPortRefused;
const QString kSerialText = QStringLiteral("1700164723250017001647232489481700164723004817001647230480");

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

// Raw bytes that must never reach the serial line, which carries the decimal text alone.
[[maybe_unused]] ClockFrameBytes rawBytes()
{
    ClockFrameBytes f;
    f.fill(0x55);
    return f;
}

using UdpClocks = LoopbackClocks;

QList<QPair<QString, QByteArray>> expected(const QStringList& targets, const QByteArray& data, int copies = 1)
{
    QList<QPair<QString, QByteArray>> out;
    for (const QString& t : targets)
        for (int i = 0; i < copies; ++i)
            out.append({t, data});
    return out;
}

// The connection is ended with a reset rather than a close, as a clock that reboots does.
bool resetWhenClosed(QTcpSocket& socket)
{
    const struct linger noLinger {
        1, 0
    };
#ifdef Q_OS_WIN
    const auto fd = static_cast<SOCKET>(socket.socketDescriptor());
#else
    const int fd = int(socket.socketDescriptor());
#endif
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&noLinger),
                        sizeof noLinger) == 0;
}

quint16 unusedTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress("127.0.0.1"), 0);
    return probe.serverPort();
}

// What a window would show: set from the controller's state at the start and from then on only
// by its signals, so that a change the controller makes without telling shows here.
struct Shown {
    QString networkCaption;
    QString serialCaption;
    bool networkLamp = false;
    bool serialLamp = false;
    bool addressEntry = false;
    bool protocolEntry = false;
    bool networkGroup = false;
    bool serialGroup = false;
    int clientConnected = 0;
    QStringList restored; // "which=text"

    int changes = 0; // stateChanged signals

    void show(const ChannelState& state)
    {
        networkCaption = state.networkButtonCaption();
        serialCaption = state.serialButtonCaption();
        networkLamp = state.networkLampOn;
        serialLamp = state.serialLampOn;
        addressEntry = state.addressEntryEnabled;
        protocolEntry = state.protocolEntryEnabled;
        networkGroup = state.networkGroupEnabled;
        serialGroup = state.serialGroupEnabled;
    }

    void follow(ChannelController& c)
    {
        show(c.state());
        using C = ChannelController;
        QObject::connect(&c, &C::stateChanged, &c, [this](const ChannelState& state) {
            ++changes;
            show(state);
        });
        QObject::connect(&c, &C::clientConnected, &c, [this] { ++clientConnected; });
        QObject::connect(&c, &C::targetListRestored, &c,
                         [this](const QString& t) { restored << "targets=" + t; });
        QObject::connect(&c, &C::clockPortRestored, &c,
                         [this](const QString& t) { restored << "port=" + t; });
        QObject::connect(&c, &C::protocolRestored, &c,
                         [this](const QString& t) { restored << "protocol=" + t; });
        QObject::connect(&c, &C::serialPortRestored, &c,
                         [this](const QString& t) { restored << "serial=" + t; });
    }
};

// The controller on settings in memory and a scripted prompter, with what a window would show.
struct Controller {
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    HostResolver* resolver = nullptr; // none: the system's
    FakeTimerFactory timers;
    FakeClock clock; // the steady count of the boxes raised without a click
    std::unique_ptr<ChannelController> c;
    Shown shown;

    Controller() { start(); }
    // A (new) controller on the same settings, as at the next start of the program.
    void start()
    {
        c.reset();
        timers.created.clear();
        c = std::make_unique<ChannelController>(settings, prompter, resolver, &timers, &clock);
        shown = Shown();
        shown.follow(*c);
    }
    ChannelController* operator->() { return c.get(); }
    // The next start: a new controller given the entries of the store, as the window's
    // start-up gives them.
    void restart()
    {
        start();
        c->restoreAddressEntries();
        c->restoreChannelChoices();
    }
    // The timer of the retries; null while none was needed.
    FakeTimer* retryTimer() const { return qobject_cast<FakeTimer*>(c->retryTimer()); }
    bool retryRunning() const { return retryTimer() && retryTimer()->isActive(); }
    // Until an attempt of the reopening under way (a TCP client's connection) has ended.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!c->retrying() || retryRunning(), kWait); }
    // The 5 s of the retry pass, and the attempt they start ends.
    void retryTick()
    {
        QVERIFY(retryTimer());
        retryTimer()->fire();
        settle();
    }

    // The operator's entries in the address box, the port box and the protocol box.
    void aim(const QString& addresses, quint16 port, const QString& protocol)
    {
        c->setTargetListText(addresses);
        c->setClockPortText(QString::number(port));
        c->setProtocolText(protocol);
    }
    // Com N pointed at a device, and chosen.
    void chooseSerial(int number, const QString& device)
    {
        settings.seed(SerialDeviceSettingName(number), device);
        c->setSerialPortText(SerialPortEntry(number));
    }
    std::optional<QString> send(const ClockFrameBytes& frame = exampleFrame(),
                                const QString& text = kSerialText)
    {
        return FailureText(c->sendClockFrame(frame, text));
    }
};

void verifyNetworkClosed(Controller& f)
{
    for (const QString& caption : {f->state().networkButtonCaption(), f.shown.networkCaption})
        QCOMPARE(caption, ExpectedText::kNetworkOpenCaption);
    QVERIFY(!f->state().networkOpen);
    QVERIFY(!f->state().networkLampOn && !f.shown.networkLamp);
    QVERIFY(f->state().addressEntryEnabled && f.shown.addressEntry);
    QVERIFY(f->state().serialGroupEnabled && f.shown.serialGroup);
}

void verifyNetworkOpen(Controller& f)
{
    for (const QString& caption : {f->state().networkButtonCaption(), f.shown.networkCaption})
        QCOMPARE(caption, ExpectedText::kNetworkCloseCaption);
    QVERIFY(f->state().networkOpen);
    QVERIFY(f->state().networkLampOn && f.shown.networkLamp);
    QVERIFY(!f->state().addressEntryEnabled && !f.shown.addressEntry);
    QVERIFY(!f->state().protocolEntryEnabled && !f.shown.protocolEntry);
    QVERIFY(!f->state().serialGroupEnabled && !f.shown.serialGroup);
}

void verifySerialClosed(Controller& f)
{
    for (const QString& caption : {f->state().serialButtonCaption(), f.shown.serialCaption})
        QCOMPARE(caption, ExpectedText::kSerialOpenCaption);
    QVERIFY(!f->state().serialOpen);
    QVERIFY(!f->state().serialLampOn && !f.shown.serialLamp);
    QVERIFY(f->state().networkGroupEnabled && f.shown.networkGroup);
}

[[maybe_unused]] void verifySerialOpen(Controller& f)
{
    for (const QString& caption : {f->state().serialButtonCaption(), f.shown.serialCaption})
        QCOMPARE(caption, ExpectedText::kSerialCloseCaption);
    QVERIFY(f->state().serialOpen);
    QVERIFY(f->state().serialLampOn && f.shown.serialLamp);
    QVERIFY(!f->state().networkGroupEnabled && !f.shown.networkGroup);
}

} // namespace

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
    void udpServerSendsToEveryTargetInOrder();
    void udpServerReadsThePortAtEachSend();
    void namesAreLookedUpWithoutHoldingTheSends();
    void emptyAddressTextSendsNothing();
    void udpClientSendsToTheFirstOnly();
    void tcpClientToAListeningClock();
    void tcpClientRefused();
    void tcpClientClockComesBack_data();
    void tcpServerAdmission_data();
    void tcpServerAdmission();
    void tcpClientClockComesBack();
    void tcpServerWithTwoClocks();
    void tcpServerBindFailure();
    void remoteShutdown_data();
    void remoteShutdown();
    void remoteShutdownErrors_data();
    void remoteShutdownErrors();
    void tcpNamesAreLookedUpOffTheWindow_data();
    void tcpNamesAreLookedUpOffTheWindow();
    void remoteShutdownDoesNotWaitForNames_data();
    void remoteShutdownDoesNotWaitForNames();
    void restoredEntries_data();
    void restoredEntries();
    void serialOpenSendCloseOpenAgain();
    void serialRefusedOpen_data();
    void serialRefusedOpen();
    void serialDeviceLost_data();
    void serialDeviceLost();
    void remoteShutdownStopsTheSerialFrames();
    void lastChannelOpenedByAClick_data();
    void lastChannelOpenedByAClick();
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
    void sendErrorsAreLoggedOncePerRun();
    void closeQuietly_data();
    void closeQuietly();
    void closeQuietlyEndsAReopening();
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

void TestChannelController::udpServerSendsToEveryTargetInOrder()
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

void TestChannelController::udpServerReadsThePortAtEachSend()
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

void TestChannelController::namesAreLookedUpWithoutHoldingTheSends()
{
    UdpClocks clocks;
    FakeHostResolver resolver;
    Controller f;
    f.resolver = &resolver;
    f.start();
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

void TestChannelController::emptyAddressTextSendsNothing()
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

void TestChannelController::udpClientSendsToTheFirstOnly()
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

void TestChannelController::tcpClientToAListeningClock()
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

void TestChannelController::tcpClientRefused()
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

// The clock of the TCP client closes or resets the connection (a reboot, a power cut): one box
// and one log line, the lamp red, the button still the one that closes, and a connection tried
// every 5 s in the background until the clock listens again; then a log line, the lamp green and
// the last frame at once, without waiting for the next second.
void TestChannelController::tcpClientClockComesBack_data()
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

void TestChannelController::tcpClientClockComesBack()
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
    bool retryDuringBox = false;
    bool lampDuringBox = true;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        retryDuringBox = f.retryRunning();
        lampDuringBox = f.shown.networkLamp;
    };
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
    QVERIFY(retryDuringBox);
    QVERIFY(!lampDuringBox);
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

// Which clocks the TCP server lets in: the settings "tcpallow" and "tcpperaddress", read at the
// opening, and the command line's options above them. A setting that cannot be read opens
// nothing: a server meant for the clocks alone must not open to every peer.
void TestChannelController::tcpServerAdmission_data()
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

void TestChannelController::tcpServerAdmission()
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

void TestChannelController::tcpServerWithTwoClocks()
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

void TestChannelController::tcpServerBindFailure()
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

// Four shutdown datagrams to each clock, in list order, whatever was open before.
void TestChannelController::remoteShutdown_data()
{
    QTest::addColumn<QString>("openBefore"); // empty: nothing ever opened
    QTest::newRow("UDP_Server open") << "UDP_Server";
    QTest::newRow("UDP_Client open") << "UDP_Client";
    QTest::newRow("TCP_Server open") << "TCP_Server";
    QTest::newRow("opened and closed") << "closed";
    QTest::newRow("never opened") << "";
}

void TestChannelController::remoteShutdown()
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

void TestChannelController::remoteShutdownErrors_data()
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

void TestChannelController::remoteShutdownErrors()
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

// The TCP server's address and the TCP client's clock given as names: the button returns at
// once, nothing opens and no box shows until the resolver answers; then the channel opens on the
// address, or the operator is told what he always was.
void TestChannelController::tcpNamesAreLookedUpOffTheWindow_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("resolves");
    QTest::newRow("TCP_Server, resolves") << "TCP_Server" << true;
    QTest::newRow("TCP_Server, does not resolve") << "TCP_Server" << false;
    QTest::newRow("TCP_Client, resolves") << "TCP_Client" << true;
    QTest::newRow("TCP_Client, does not resolve") << "TCP_Client" << false;
}

void TestChannelController::tcpNamesAreLookedUpOffTheWindow()
{
    QFETCH(QString, protocol);
    QFETCH(bool, resolves);
    const QString name = QStringLiteral("clock.station.lan");
    const bool server = protocol == "TCP_Server";
    QTcpServer clock; // for the client
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    const quint16 port = server ? unusedTcpPort() : clock.serverPort();
    FakeHostResolver resolver;
    Controller f;
    f.resolver = &resolver;
    f.start();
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

// The shutdown goes at once to every clock whose address is known, and to a name once the
// resolver answers; it never waits for one, and a name that does not resolve keeps nobody
// else from theirs.
void TestChannelController::remoteShutdownDoesNotWaitForNames_data()
{
    QTest::addColumn<bool>("resolves");
    QTest::newRow("the name resolves") << true;
    QTest::newRow("the name does not resolve") << false;
}

void TestChannelController::remoteShutdownDoesNotWaitForNames()
{
    QFETCH(bool, resolves);
    const QString name = QStringLiteral("slow.clock");
    UdpClocks clocks;
    FakeHostResolver resolver;
    Controller f;
    f.resolver = &resolver;
    f.start();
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

// The device of an open serial channel goes away: one box and a log line, the lamp red, and
// the same device name opened again every 5 s until it is back, when the frames go on. The
// device is a link to a pseudo-terminal, so that a new one comes back under the same name.
void TestChannelController::serialDeviceLost_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("far side closed") << "far side";
    QTest::newRow("both ends gone") << "both ends";
    QTest::newRow("operator closes while it is away") << "operator closes";
}

void TestChannelController::serialDeviceLost()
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
    bool retryDuringBox = false;
    bool lampDuringBox = true;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        retryDuringBox = f.retryRunning();
        lampDuringBox = f.shown.serialLamp;
    };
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
    QVERIFY(retryDuringBox);
    QVERIFY(!lampDuringBox);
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

// The shutdown closes the network channel, and with it stop the frames of whatever was chosen:
// the serial line too, though its button and lamp still say open.
void TestChannelController::remoteShutdownStopsTheSerialFrames()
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

// At the next start the channel of the last click opens from the stored entries with the
// click's steps, without a box, and the frames flow; the log says so.
void TestChannelController::reopenLastChannel_data()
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

void TestChannelController::reopenLastChannel()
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
void TestChannelController::reopenRetriesUntilItOpens_data()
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

void TestChannelController::reopenRetriesUntilItOpens()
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
void TestChannelController::reopenLooksNamesUpOffTheWindow_data()
{
    QTest::addColumn<bool>("resolves");
    QTest::newRow("resolves") << true;
    QTest::newRow("does not resolve") << false;
}

void TestChannelController::reopenLooksNamesUpOffTheWindow()
{
    QFETCH(bool, resolves);
    const QString name = QStringLiteral("clock.station.lan");
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress("127.0.0.1"), 0));
    FakeHostResolver resolver;
    Controller f;
    f.resolver = &resolver;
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
void TestChannelController::reopenThatCannotOpen_data()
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

void TestChannelController::reopenThatCannotOpen()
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
void TestChannelController::operatorEndsTheRetry_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("duringAttempt"); // while a connection of the retry is under way
    QTest::newRow("network button") << "network" << false;
    QTest::newRow("serial button") << "serial" << false;
    QTest::newRow("remote shutdown") << "shutdown" << false;
    QTest::newRow("serial button during an attempt") << "serial" << true;
    QTest::newRow("remote shutdown during an attempt") << "shutdown" << true;
}

void TestChannelController::operatorEndsTheRetry()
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

// Given back while the reopening still waits for its clock: no later attempt opens anything.
void TestChannelController::closeQuietlyEndsAReopening()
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

QTEST_GUILESS_MAIN(TestChannelController)
#include "test_channelcontroller.moc"
