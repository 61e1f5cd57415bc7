#pragma once

// The channel controller's tests without a window: a controller on settings in memory, a scripted
// prompter, fake timers and a fake steady clock, what a window would show of its state, and the
// loopback clocks and frames the tests send. Every test aims at 127.0.0.x addresses before
// anything opens; the serial tests run over pseudo-terminals.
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
#include "tcppeers.h"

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
#include <utility>

#ifndef Q_OS_WIN
#include "pty.h" // pseudo-terminals stand in for the serial ports
#endif

inline constexpr int kWait = 10000;
inline const QString kThree = QStringLiteral("127.0.0.1;127.0.0.2;127.0.0.3");
inline const QString kSerialFailed = ExpectedText::kSerialPortRefused;
inline const QString kSerialText =
    QStringLiteral("1700164723250017001647232489481700164723004817001647230480");

inline ClockFrameBytes exampleFrame()
{
    const QByteArray hex = QByteArray::fromHex("AA00A4070203190000AA00A4070203185930"
                                               "AA00A4070203000030AA00A4070203003000");
    ClockFrameBytes f{};
    std::copy(hex.begin(), hex.end(), f.begin());
    return f;
}

inline QByteArray bytes(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

inline QByteArray shutdownBytes()
{
    QByteArray group = QByteArray::fromHex("AA00") + QByteArray(7, char(0xFF));
    return group.repeated(4);
}

// Raw bytes that must never reach the serial line, which carries the decimal text alone.
inline ClockFrameBytes rawBytes()
{
    ClockFrameBytes f;
    f.fill(0x55);
    return f;
}

using UdpClocks = LoopbackClocks;

inline QList<QPair<QString, QByteArray>> expected(const QStringList& targets, const QByteArray& data,
                                                  int copies = 1)
{
    QList<QPair<QString, QByteArray>> out;
    for (const QString& t : targets)
        for (int i = 0; i < copies; ++i)
            out.append({t, data});
    return out;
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
    // The same on a resolver of the test's own.
    explicit Controller(HostResolver* names) : resolver(names) { start(); }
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

// Whether the retry was running and the window's lamp lit while the next box was open: the box of
// a lost channel comes after the retry has begun and the lamp has gone red, not before.
struct WhileBoxOpen {
    bool retrying = false;
    bool lamp = true;

    // From now on, for f's boxes; shownLamp is &Shown::networkLamp or &Shown::serialLamp.
    void watch(Controller& f, bool Shown::*shownLamp)
    {
        f.prompter.whileOpen = [this, &f, shownLamp](ScriptedPrompter::Kind, const QString&) {
            retrying = f.retryRunning();
            lamp = f.shown.*shownLamp;
        };
    }
};

inline void verifyNetworkClosed(Controller& f)
{
    for (const QString& caption : {f->state().networkButtonCaption(), f.shown.networkCaption})
        QCOMPARE(caption, ExpectedText::kNetworkOpenCaption);
    QVERIFY(!f->state().networkOpen);
    QVERIFY(!f->state().networkLampOn && !f.shown.networkLamp);
    QVERIFY(f->state().addressEntryEnabled && f.shown.addressEntry);
    QVERIFY(f->state().serialGroupEnabled && f.shown.serialGroup);
}

inline void verifyNetworkOpen(Controller& f)
{
    for (const QString& caption : {f->state().networkButtonCaption(), f.shown.networkCaption})
        QCOMPARE(caption, ExpectedText::kNetworkCloseCaption);
    QVERIFY(f->state().networkOpen);
    QVERIFY(f->state().networkLampOn && f.shown.networkLamp);
    QVERIFY(!f->state().addressEntryEnabled && !f.shown.addressEntry);
    QVERIFY(!f->state().protocolEntryEnabled && !f.shown.protocolEntry);
    QVERIFY(!f->state().serialGroupEnabled && !f.shown.serialGroup);
}

inline void verifySerialClosed(Controller& f)
{
    for (const QString& caption : {f->state().serialButtonCaption(), f.shown.serialCaption})
        QCOMPARE(caption, ExpectedText::kSerialOpenCaption);
    QVERIFY(!f->state().serialOpen);
    QVERIFY(!f->state().serialLampOn && !f.shown.serialLamp);
    QVERIFY(f->state().networkGroupEnabled && f.shown.networkGroup);
}

inline void verifySerialOpen(Controller& f)
{
    for (const QString& caption : {f->state().serialButtonCaption(), f.shown.serialCaption})
        QCOMPARE(caption, ExpectedText::kSerialCloseCaption);
    QVERIFY(f->state().serialOpen);
    QVERIFY(f->state().serialLampOn && f.shown.serialLamp);
    QVERIFY(!f->state().networkGroupEnabled && !f.shown.networkGroup);
}
