// Every box the LAN can raise without a click, driven by a LAN that keeps failing and working
// again: a send that fails every other second, a clock whose name does not resolve while a
// standby takes over again and again, an SNTP server that cannot be found at each automatic run,
// a primary whose frames flap between ours and others, a serial adapter pulled out and put back,
// a TCP clock that accepts the connection and drops it again.
// A modal box lets the event loop on, so the LAN acts while the box is open too. Each source
// shows one box in its interval (a minute; the standby's warnings 10 minutes), the rest are log
// lines, and an interval later the box may show again.
#include "../standby/framesupport.h"
#include "channels/channelcontroller.h"
#include "channels/serialnames.h"
#include "clock/clockframe.h"
#include "clock/countdownoutput.h"
#include "expectedtexts.h"
#include "fakeresolver.h"
#include "loglines.h"
#include "mainwindowfixture.h"
#include "platform/boxgate.h"
#include "standby/standbychannel.h"
#include "standby/standbywatch.h"
#include "tcppeers.h"
#include "timesync/calibrationrun.h"

#ifdef Q_OS_LINUX
#include "../channels/pty.h"
#endif

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int kWait = 10000;
const QString kPrimary = QStringLiteral("192.168.0.10"); // compared only: nothing is sent to it

// A LAN on which every other frame cannot be sent.
class FlappingSender final : public FrameSender {
public:
    Result<> sendClockFrame(const ClockFrameBytes&, const QString&) override
    {
        if (++m_sends % 2 == 1)
            return Failure(QStringLiteral("Network is unreachable"));
        return Done();
    }

private:
    int m_sends = 0;
};

class QuietChannel final : public StandbyChannel {
public:
    Result<> open() override { return Done(); }
    void close() override {}
};

// One source of boxes and the LAN event that raises its box: event() makes the LAN fail once
// (and work again where a failure needs that to be news), as often as the test likes.
struct Source {
    MainWindowFixture f;
    std::function<void()> event;
    std::vector<std::function<void()>> cleanup;
    ~Source()
    {
        for (auto& c : cleanup)
            c();
    }
};

} // namespace

class TestLanBoxes : public QObject {
    Q_OBJECT
private slots:
    void oneBoxAMinuteFromEachSource_data();
    void oneBoxAMinuteFromEachSource();
};

void TestLanBoxes::oneBoxAMinuteFromEachSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("box"); // the start of its text
    // false: the LAN acts only after the box, not under it. A lost port is told through a queued
    // signal, which the scripted box, called from that signal's own delivery, does not get.
    QTest::addColumn<bool>("underTheBox");
    // How long the same box is held back: a minute, the standby's warnings 10 minutes.
    QTest::addColumn<qint64>("intervalMs");
    const QString primaryDiffers = ExpectedText::kStandbyScheduleDiffers.section(QLatin1Char('%'), 0, 0);
    QTest::newRow("frame send") << "frame send"
                                << "Network is unreachable" << true << BoxGate::kDefaultIntervalMs;
    QTest::newRow("channel reopened by a standby")
        << "reopening" << ExpectedText::kConnectFailed << true << BoxGate::kDefaultIntervalMs;
    QTest::newRow("automatic calibration")
        << "calibration" << QStringLiteral("错误：") << true << BoxGate::kDefaultIntervalMs;
    QTest::newRow("primary differs") << "standby" << primaryDiffers << true
                                     << StandbyWatch::kWarningIntervalMs;
    QTest::newRow("TCP clock lost") << "tcp clock" << ExpectedText::kClockConnectionLost << false
                                    << BoxGate::kDefaultIntervalMs;
#ifdef Q_OS_LINUX
    QTest::newRow("serial device lost")
        << "serial" << ExpectedText::kSerialLost << false << BoxGate::kDefaultIntervalMs;
#endif
}

void TestLanBoxes::oneBoxAMinuteFromEachSource()
{
    QFETCH(QString, source);
    QFETCH(QString, box);
    QFETCH(bool, underTheBox);
    QFETCH(qint64, intervalMs);
    Source s;
    MainWindowFixture& f = s.f;
    FakeHostResolver resolver;
    FakeHostResolver sntpResolver;
    ScheduleTable schedule;
    PutSchedule(schedule, {{"19:00:00", "00:30:00"}});
    FlappingSender lan;
    std::unique_ptr<CountdownOutput> output;
    QuietChannel quiet;
    std::unique_ptr<StandbyWatch> watch;
    ScheduleTable primarys;
    PutSchedule(primarys, {{"19:30:00", "00:30:00"}});
    QTcpServer tcpClock;
#ifdef Q_OS_LINUX
    std::unique_ptr<PseudoTerminal> pty;
    const QString device = f.path(QStringLiteral("ttyRS485"));
#endif

    f.resolver = &resolver;
    f.sntpResolver = &sntpResolver;
    if (source == "reopening") {
        f.settings.seed(QStringLiteral("lastchannel"), QStringLiteral("network"));
        f.settings.seed(QStringLiteral("RJ45xylx"), QStringLiteral("TCP_Client"));
        f.settings.seed(QStringLiteral("mbip"), QStringLiteral("clock.test"));
        f.settings.seed(QStringLiteral("mbdkh"), QStringLiteral("5000"));
    }
    MainWindow& w = f.start();
    f.prompter.strict = false;

    if (source == "frame send") {
        // The countdown as the window ticks it, on a LAN of its own.
        output = std::make_unique<CountdownOutput>(f.clock, &schedule, &lan, f.prompter);
        s.event = [&] {
            for (int second = 0; second < 2; ++second) { // one frame refused, the next sent
                f.clock.advanceMs(1000);
                output->onDisplayTick();
                output->onEngineTick();
                QCoreApplication::processEvents(); // the box opens from the event loop
            }
        };
    } else if (source == "reopening") {
        // A standby whose primary comes and goes: the channel given back and reopened each time.
        ChannelController* channels = &w.channels();
        s.event = [&, channels] {
            channels->closeChannelQuietly();
            channels->reopenLastChannel();
            QVERIFY(resolver.answer(QStringLiteral("clock.test"), FakeHostResolver::fail("clock.test")));
        };
    } else if (source == "calibration") {
        CalibrationRun& run = w.calibrationRun();
        run.setServerText(QStringLiteral("sntp.test"));
        run.setPortText(QStringLiteral("123"));
        run.setIntervalText(QStringLiteral("1"));
        run.toggleAutomatic();
        f.prompter.clear(); // the click's box
        s.event = [&] {
            f.clock.advanceMs(1000);
            f.calibrationTimer()->fire();
            // No look-up while the run's box is open: the ticks under it are no runs.
            sntpResolver.answer(QStringLiteral("sntp.test"), FakeHostResolver::fail("sntp.test"));
        };
    } else if (source == "standby") {
        watch = std::make_unique<StandbyWatch>(
            f.clock, f.timers, quiet, &schedule,
            ListeningRule{{kPrimary}, [](const QString&) { return false; }}, 2500);
        watch->start();
        w.followStandby(*watch);
        s.event = [&] { // a frame that differs from ours, then one that agrees: a run each time
            f.clock.advanceMs(1000);
            watch->onDatagram(FrameFor(primarys, f.clock.now()), kPrimary);
            f.clock.advanceMs(1000);
            watch->onDatagram(FrameFor(schedule, f.clock.now()), kPrimary);
            QCoreApplication::processEvents();
        };
    } else if (source == "tcp clock") {
        // A clock at loopback that accepts each connection and drops it again, as one that
        // reboots every few seconds does: lost, connected again by the retry, lost again.
        ChannelController* channels = &w.channels();
        QVERIFY(tcpClock.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        channels->setTargetListText(QStringLiteral("127.0.0.1"));
        channels->setClockPortText(QString::number(tcpClock.serverPort()));
        channels->setProtocolText(QStringLiteral("TCP_Client"));
        channels->toggleNetworkChannel();
        QVERIFY(channels->state().networkOpen);
        f.prompter.clear(); // the click's box
        const ClockFrameBytes frame = ShutdownFrame();
        // The controller and the frame by value: the event outlives this block.
        // Closed and reset in turn: the system's reason in the box changes from loss to loss.
        auto losses = std::make_shared<int>(0);
        s.event = [&tcpClock, channels, frame, losses] {
            QTRY_VERIFY_WITH_TIMEOUT(tcpClock.hasPendingConnections(), kWait);
            QTcpSocket* connection = tcpClock.nextPendingConnection();
            if ((*losses)++ % 2 == 0)
                connection->disconnectFromHost();
            else
                QVERIFY(resetConnection(*connection));
            QTRY_VERIFY_WITH_TIMEOUT((void(channels->sendClockFrame(frame, "1")), channels->networkLost()),
                                     kWait);
            auto* retry = qobject_cast<FakeTimer*>(channels->retryTimer());
            QVERIFY(retry);
            retry->fire();
            QTRY_VERIFY_WITH_TIMEOUT(!channels->networkLost(), kWait);
        };
    } else if (source == "serial") {
#ifdef Q_OS_LINUX
        ChannelController* channels = &w.channels();
        const auto plugIn = [&] {
            pty = std::make_unique<PseudoTerminal>();
            QVERIFY(pty->ok());
            QFile::remove(device);
            QVERIFY(QFile::link(pty->slaveName, device));
        };
        plugIn();
        f.settings.seed(SerialDeviceSettingName(2), device);
        channels->setSerialPortText(SerialPortEntry(2));
        channels->toggleSerialChannel();
        QVERIFY(channels->state().serialOpen);
        f.prompter.clear(); // the click's box
        const ClockFrameBytes frame = ShutdownFrame();
        s.event = [&, channels, plugIn, frame] {
            pty->closeMaster(); // pulled out: noticed at the latest by the next frame's write
            QTRY_VERIFY_WITH_TIMEOUT((void(channels->sendClockFrame(frame, "1")), channels->serialLost()),
                                     kWait);
            plugIn(); // and put back
            auto* retry = qobject_cast<FakeTimer*>(channels->retryTimer());
            QVERIFY(retry);
            retry->fire();
            QVERIFY(!channels->serialLost());
        };
        s.cleanup.push_back([&] { QFile::remove(device); });
#endif
    }
    QVERIFY(s.event);

    CapturedLog log("subclock.app");
    // The LAN goes on while the first box is open, twice over...
    int whileOpen = 0;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        if (!underTheBox || whileOpen++ >= 2)
            return;
        // Under a loop of its own, as a modal box runs one: what is posted meanwhile arrives.
        QEventLoop box;
        QTimer::singleShot(0, &box, [&] {
            s.event();
            box.quit();
        });
        box.exec();
    };
    s.event();
    // ...and after it, for the rest of the minute: 25 times more.
    for (int i = 0; i < 25; ++i)
        s.event();
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(f.prompter.maxDepth, 1);
    QCOMPARE(f.prompter.shown.size(), 1);
    QVERIFY2(f.prompter.shown[0].text.startsWith(box), qPrintable(f.prompter.shown[0].text));
    // Said in the log that it was not shown, with the count, and not once a box.
    const QStringList notShown = log.matching(QStringLiteral("box not shown ("));
    QVERIFY2(!notShown.isEmpty(), qPrintable(log.lines.join('\n')));
    QVERIFY2(log.lines.size() <= 4, qPrintable(log.lines.join('\n')));

    // An interval after the box: the next failure shows it again, and says how many were held back.
    f.clock.advanceMs(intervalMs);
    s.event();
    QCOMPARE(f.prompter.shown.size(), 2);
    QVERIFY2(f.prompter.shown[1].text.startsWith(box), qPrintable(f.prompter.shown[1].text));
    QVERIFY2(!log.matching(QStringLiteral("box shown again (")).isEmpty(), qPrintable(log.lines.join('\n')));
    f.prompter.whileOpen = nullptr;
}

QTEST_MAIN(TestLanBoxes)
#include "test_lanboxes.moc"
