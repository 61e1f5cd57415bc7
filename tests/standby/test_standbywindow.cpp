// The main window of a standby PC: the channel group says what the watch does, the channel
// buttons are the watch's, a primary whose frames differ is told in one box, and --dump-state
// reports the state.
#include "app/startupreport.h"
#include "expectedtexts.h"
#include "framesupport.h"
#include "mainwindowfixture.h"
#include "standby/standbychannel.h"
#include "standby/standbywatch.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

const QString kPrimary = QStringLiteral("192.168.0.10"); // shown only: nothing is sent anywhere

class FakeChannel final : public StandbyChannel {
public:
    Result<> open() override { return Done(); }
    void close() override {}
};

} // namespace

class TestStandbyWindow : public QObject {
    Q_OBJECT
private slots:
    void theChannelGroupSaysTheState();
    void boxesOfWhatTheLanDoes_data();
    void boxesOfWhatTheLanDoes();
};

void TestStandbyWindow::theChannelGroupSaysTheState()
{
    MainWindowFixture f;
    MainWindow& w = f.start();
    FakeClock clock;
    FakeTimerFactory timers;
    FakeChannel channel;
    ScheduleTable ours;
    PutSchedule(ours, {{"19:00:00", "00:30:00"}});
    StandbyWatch watch(clock, timers, channel, &ours,
                       ListeningRule{{kPrimary}, [](const QString&) { return false; }}, 2500);
    watch.start();
    w.followStandby(watch);

    auto* label = f.control<QLabel>("standbyStateLabel");
    QVERIFY(label);
    QVERIFY(label->isVisibleTo(&w));
    QCOMPARE(label->text(), ExpectedText::kStandbyListening.arg("192.168.0.10"));
    QVERIFY(!f.control<QPushButton>("BitBtn1")->isEnabled());
    QVERIFY(!f.control<QPushButton>("BitBtn17")->isEnabled());
    QVERIFY(DescribeMainWindow(w).contains(
        "channel group: " + ExpectedText::kStandbyListening.arg("192.168.0.10") + "\n"));

    auto* poll = qobject_cast<FakeTimer*>(watch.pollTimer());
    QVERIFY(poll);
    clock.advanceMs(2500);
    poll->fire();
    QCOMPARE(label->text(), ExpectedText::kStandbyTakenOver);

    // The primary is back, with another schedule than ours: one box, from the event loop, for
    // the whole run of frames that differ.
    ScheduleTable primarys;
    PutSchedule(primarys, {{"19:30:00", "00:30:00"}});
    f.prompter.expectInformation();
    for (int i = 0; i < 5; ++i) {
        clock.advanceMs(1000);
        watch.onDatagram(FrameFor(primarys, clock.now()), kPrimary);
        if (i == 0) {
            QCOMPARE(label->text(), ExpectedText::kStandbyListening.arg("192.168.0.10"));
            QVERIFY(f.prompter.shown.isEmpty()); // not inside the datagram's handler
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.prompter.shown.size(), 1);
    QVERIFY2(f.prompter.shown[0].text.contains("主机 开播 19:30:00") &&
                 f.prompter.shown[0].text.contains("本机 开播 19:00:00"),
             qPrintable(f.prompter.shown[0].text));
}

// The standby's boxes follow the rule for boxes the LAN raises: one open at a time, the same
// warning at most once per 10 minutes, the rest only logged. A primary's frames, one a second,
// by a pattern per second: 'a' agrees, 's' another schedule, 'c' its clock 3 s ahead, 'j' its
// clock 0.95 s or 1.05 s ahead in turn (a clock on the edge), '-' no frame.
void TestStandbyWindow::boxesOfWhatTheLanDoes_data()
{
    QTest::addColumn<QString>("pattern"); // repeated for the whole run
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("boxes");
    QTest::newRow("agree and differ in turn for 22 s") << "as" << 22 << 1;
    QTest::newRow("agree and differ in turn for 25 min") << "as" << 1500 << 3;
    QTest::newRow("another schedule throughout, 25 min") << "s" << 1500 << 1;
    QTest::newRow("clocks 3 s apart for 25 min") << "c" << 1500 << 3;
    QTest::newRow("a clock on the edge of a second, 25 min") << "j" << 1500 << 3;
    QTest::newRow("the schedule and the clock in turn, 5 min") << "sc" << 300 << 2;
    QTest::newRow("all agree") << "a" << 600 << 0;
    QTest::newRow("a primary that comes and goes, another schedule") << "s---" << 1500 << 1;
}

void TestStandbyWindow::boxesOfWhatTheLanDoes()
{
    QFETCH(QString, pattern);
    QFETCH(int, seconds);
    QFETCH(int, boxes);
    MainWindowFixture f;
    MainWindow& w = f.start();
    f.prompter.strict = false;
    FakeTimerFactory timers;
    FakeChannel channel;
    ScheduleTable ours, others;
    PutSchedule(ours, {{"19:00:00", "00:30:00"}});
    PutSchedule(others, {{"19:30:00", "00:30:00"}});
    // The window's clock is the watch's: the gate's interval runs on it too.
    StandbyWatch watch(f.clock, timers, channel, &ours,
                       ListeningRule{{kPrimary}, [](const QString&) { return false; }}, 30000);
    watch.start();
    w.followStandby(watch);
    auto* poll = qobject_cast<FakeTimer*>(watch.pollTimer());
    QVERIFY(poll);
    f.prompter.clear();

    for (int i = 0; i < seconds; ++i) {
        for (int step = 0; step < 20; ++step) {
            f.clock.advanceMs(50);
            poll->fire();
        }
        const QChar what = pattern[i % pattern.size()];
        const QDateTime now = f.clock.now();
        if (what == 'a')
            watch.onDatagram(FrameFor(ours, now), kPrimary);
        else if (what == 's')
            watch.onDatagram(FrameFor(others, now), kPrimary);
        else if (what == 'c')
            watch.onDatagram(FrameFor(ours, now.addSecs(3)), kPrimary);
        else if (what == 'j')
            watch.onDatagram(FrameFor(ours, now.addMSecs(i % 2 ? 1050 : 950)), kPrimary);
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.prompter.shown.size(), boxes);
    QCOMPARE(f.prompter.maxDepth, boxes > 0 ? 1 : 0);
    QCOMPARE(watch.takeovers(), quint64(0));
}

QTEST_MAIN(TestStandbyWindow)
#include "test_standbywindow.moc"
