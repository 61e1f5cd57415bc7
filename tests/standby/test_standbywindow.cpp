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

QTEST_MAIN(TestStandbyWindow)
#include "test_standbywindow.moc"
