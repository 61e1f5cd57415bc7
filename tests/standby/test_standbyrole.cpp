// The standby as the program starts it: the values of --primary and --takeover-after, the
// settings it refuses at start, and a takeover and give-back through the real channel
// controller on loopback.
#include "channels/channelcontroller.h"
#include "fakes.h"
#include "framesupport.h"
#include "resulttext.h"
#include "scriptedprompter.h"
#include "standby/standbyrole.h"
#include "standby/standbywatch.h"

#include <QTest>
#include <QUdpSocket>

namespace {

const QString kPrimary = QStringLiteral("10.77.0.1"); // a sender's text only: nothing is sent there

// Binding to port 0 lets the system pick a free port; the probe closes on return, so the caller
// can bind that number itself.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// A standby on settings in memory, its entries as the window's start-up restores them.
struct Standby {
    // The order matters: the stored values are seeded before the restore calls read them, and the
    // role is made last, on a controller that already has its entries.
    explicit Standby(const QHash<QString, QString>& stored)
    {
        for (auto i = stored.begin(); i != stored.end(); ++i)
            settings.seed(i.key(), i.value());
        // The entries' starting texts, set before the restore so that stored values can replace
        // them: the takeover test below listens at its stored port, not at 5000.
        channels.setTargetListText(QStringLiteral("127.0.0.1"));
        channels.setClockPortText(QStringLiteral("5000"));
        channels.setProtocolText(QStringLiteral("UDP_Server"));
        channels.setSerialPortText(QStringLiteral("Com1"));
        channels.restoreAddressEntries();
        channels.restoreChannelChoices();
        PutSchedule(schedule, {{"19:00:00", "00:30:00"}});
        StandbyOptions options;
        options.enabled = true;
        options.chain = {kPrimary};
        role = std::make_unique<StandbyRole>(channels, settings, clock, timers, &schedule, options);
    }
    MemorySettingsStore settings;
    ScriptedPrompter prompter; // fails on any box
    FakeClock clock;
    FakeTimerFactory timers;
    ScheduleTable schedule;
    // Built from settings and prompter, so it has to be declared after both; members are
    // constructed in the order of declaration.
    ChannelController channels{settings, prompter, nullptr};
    // Declared last and so destroyed first, while the controller, clock, timers and schedule it
    // was given still exist.
    std::unique_ptr<StandbyRole> role;
};

} // namespace

class TestStandbyRole : public QObject {
    Q_OBJECT
private slots:
    void takeoverAfterValues_data();
    void takeoverAfterValues();
    void primaryValues_data();
    void primaryValues();
    void refusedAtStart_data();
    void refusedAtStart();
    void takesOverAndGivesBackTheChannel();
};

// Seconds as text become whole milliseconds, as 2.125 becomes 2125. Both ends of the range 1.5 to
// 30 are accepted, and 1.4 and 30.1 lie just outside.
void TestStandbyRole::takeoverAfterValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms"); // -1: refused
    QTest::newRow("2.5") << "2.5" << qint64(2500);
    QTest::newRow("1.5, the least") << "1.5" << qint64(1500);
    QTest::newRow("30, the most") << "30" << qint64(30000);
    QTest::newRow("with blanks") << " 4 " << qint64(4000);
    QTest::newRow("milliseconds") << "2.125" << qint64(2125);
    QTest::newRow("1.4") << "1.4" << qint64(-1);
    QTest::newRow("30.1") << "30.1" << qint64(-1);
    QTest::newRow("0") << "0" << qint64(-1);
    QTest::newRow("negative") << "-2" << qint64(-1);
    QTest::newRow("decimal comma") << "2,5" << qint64(-1);
    // 2e1 would be 20, well within the range: it is the notation that is refused.
    QTest::newRow("exponent") << "2e1" << qint64(-1);
    QTest::newRow("word") << "soon" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    // Every ordered comparison with a NaN is false, so a check for too small or too large alone
    // would let it through.
    QTest::newRow("nan") << "nan" << qint64(-1);
}

void TestStandbyRole::takeoverAfterValues()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    // The -1 of the table stands for an empty optional, so a refused text is told apart from any
    // number.
    QCOMPARE(ParseTakeoverAfter(text), ms < 0 ? std::optional<qint64>() : std::optional<qint64>(ms));
}

void TestStandbyRole::primaryValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::newRow("address") << "192.168.0.10"
                             << "192.168.0.10";
    QTest::newRow("with blanks") << " 10.77.0.1 "
                                 << "10.77.0.1";
    // Some address parsers accept fewer than four parts and fill in the rest; here all four must
    // be given.
    QTest::newRow("three parts") << "10.77.0"
                                 << "";
    QTest::newRow("out of range") << "256.1.1.1"
                                  << "";
    QTest::newRow("IPv6") << "::1"
                          << "";
    QTest::newRow("a name") << "primary.studio"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestStandbyRole::primaryValues()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QCOMPARE(ParsePrimaryAddress(text),
             address.isEmpty() ? std::optional<QString>() : std::optional<QString>(address));
}

// Each row gives the settings as stored and a part of the message expected at start. The reason
// must be specific, since it is the text by which the operator finds the wrong setting.
void TestStandbyRole::refusedAtStart_data()
{
    QTest::addColumn<QStringList>("stored"); // name=value
    QTest::addColumn<QString>("why");
    // A port that is free, so that a refusal comes from the setting under test and not from a port
    // in use.
    const QString port = QString::number(freeUdpPort());
    QTest::newRow("nothing stored") << QStringList() << "has never opened one";
    // Valid entries are not enough: without lastchannel the standby does not know which channel to
    // take over.
    QTest::newRow("entries, but no channel opened")
        << QStringList{"RJ45xylx=UDP_Server", "mbdkh=" + port} << "has never opened one";
    QTest::newRow("TCP_Server") << QStringList{"lastchannel=network", "RJ45xylx=TCP_Server", "mbdkh=" + port}
                                << "cannot take over the protocol TCP_Server";
    // The addresses are separated by semicolons; eleven is one more than the limit.
    QTest::newRow("eleven clocks") << QStringList{"lastchannel=network", "mbdkh=" + port,
                                                  "mbip=1;2;3;4;5;6;7;8;9;10;11"}
                                   << "more than 10 clock addresses";
    QTest::newRow("port no number") << QStringList{"lastchannel=network", "mbdkh=50x"} << "no port number";
    QTest::newRow("a channel name nobody writes") << QStringList{"lastchannel=usb"} << "has never opened one";
}

void TestStandbyRole::refusedAtStart()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, why);
    QHash<QString, QString> values;
    // Splits at the first equals sign: everything after it is the value, so mbdkh=50x gives mbdkh
    // and 50x.
    for (const QString& s : stored)
        values.insert(s.section('=', 0, 0), s.section('=', 1));
    Standby s(values);
    const Result<> started = s.role->start();
    QVERIFY(!started);
    QVERIFY2(started.error().contains(why), qPrintable(started.error()));
    // The reason has to fit on one line.
    QVERIFY(!started.error().contains('\n'));
    // A refusal comes back as the result of start and does not open a box.
    QVERIFY(s.prompter.shown.isEmpty());
}

void TestStandbyRole::takesOverAndGivesBackTheChannel()
{
    // The clock port taken by another program: said at start.
    QUdpSocket taken;
    // Stays bound to the end of the test, so the free port chosen further down cannot be this one.
    QVERIFY(taken.bind(QHostAddress::AnyIPv4, 0));
    {
        // Scoped, so that this refused standby is gone before the one that is to work is built.
        Standby s({{"lastchannel", "network"}, {"mbdkh", QString::number(taken.localPort())}});
        const Result<> started = s.role->start();
        QVERIFY(!started);
        QVERIFY2(started.error().contains("cannot listen at the clock port"), qPrintable(started.error()));
    }

    const quint16 port = freeUdpPort();
    Standby s({{"lastchannel", "network"},
               {"RJ45xylx", "UDP_Server"},
               {"mbip", "127.0.0.1"},
               {"mbdkh", QString::number(port)}});
    QCOMPARE(FailureText(s.role->start()), std::nullopt);
    QCOMPARE(s.role->channelName(), QStringLiteral("network"));
    QCOMPARE(s.role->listeningPort(), port);
    // Starting only listens. The channel must stay closed while the primary may still be sending
    // to the clocks.
    QVERIFY(!s.channels.state().networkOpen);

    // The timers come from the fake factory, so the test fires the poll itself instead of waiting
    // for real time.
    auto* poll = qobject_cast<FakeTimer*>(s.role->watch().pollTimer());
    QVERIFY(poll);
    // The clock moves before the poll fires, because the poll is where the silence is noticed. The
    // options leave the takeover time at its default, and 2500 ms without a frame is enough for
    // it.
    s.clock.advanceMs(2500);
    poll->fire();
    QCOMPARE(s.role->watch().state(), StandbyWatch::State::TakenOver);
    QVERIFY(s.channels.state().networkOpen);
    QCOMPARE(s.channels.state().outputChannel, OutputChannelCode::UdpServer);

    s.clock.advanceMs(300);
    // Handed straight to the watch, as kPrimary is no loopback address a test could send from. The
    // frame is built for the advanced clock, and this single one is enough to end the takeover.
    s.role->watch().onDatagram(FrameFor(s.schedule, s.clock.now()), kPrimary);
    QCOMPARE(s.role->watch().state(), StandbyWatch::State::Listening);
    // Giving back means closing our channel, not just changing state; otherwise two PCs would
    // drive the same clocks.
    QVERIFY(!s.channels.state().networkOpen);
    QCOMPARE(s.channels.state().outputChannel, OutputChannelCode::None);
    QVERIFY(s.prompter.shown.isEmpty()); // neither opening nor closing showed a box
}

QTEST_GUILESS_MAIN(TestStandbyRole)
#include "test_standbyrole.moc"
