// The rule for the boxes the LAN raises: one of a kind open at a time, the same text once per
// interval, the rest log lines that say so, with their number, and never a line per box.
#include "fakes.h"
#include "loglines.h"
#include "platform/boxgate.h"
#include "scriptedprompter.h"

#include <QTest>

#include <utility>

namespace {

const QString kLost = QStringLiteral("串口连接中断，设备恢复后自动重新打开：gone");
const QString kOther = QStringLiteral("校时超时，请检查网络和服务器地址");

struct Gate {
    explicit Gate(qint64 intervalMs = BoxGate::kDefaultIntervalMs)
        : gate(prompter, clock, "serial channel", intervalMs)
    {
        prompter.strict = false;
    }
    ScriptedPrompter prompter;
    FakeClock clock;
    CapturedLog log{"subclock.app"};
    BoxGate gate;
};

} // namespace

class TestBoxGate : public QObject {
    Q_OBJECT
private slots:
    void sameTextOncePerInterval_data();
    void sameTextOncePerInterval();
    void oneOpenAtATime();
    void stormIsAFewLines();
    void kindsAndQuestionsPassOn();
    void changingTextsByWhatIsTheSame();
};

// The same text again after a pause of afterMs: shown or a line, by the interval.
void TestBoxGate::sameTextOncePerInterval_data()
{
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<bool>("shownAgain");
    QTest::newRow("at once") << BoxGate::kDefaultIntervalMs << qint64(0) << false;
    QTest::newRow("just under a minute") << BoxGate::kDefaultIntervalMs << qint64(59'999) << false;
    QTest::newRow("a minute") << BoxGate::kDefaultIntervalMs << qint64(60'000) << true;
    QTest::newRow("ten minutes' gate, after five") << qint64(600'000) << qint64(300'000) << false;
    QTest::newRow("ten minutes' gate, after ten") << qint64(600'000) << qint64(600'000) << true;
}

void TestBoxGate::sameTextOncePerInterval()
{
    QFETCH(qint64, intervalMs);
    QFETCH(qint64, afterMs);
    QFETCH(bool, shownAgain);
    Gate g(intervalMs);
    g.gate.information(kLost);
    g.gate.error(kOther); // another text is no repeat
    QCOMPARE(g.prompter.texts(), (QStringList{kLost, kOther}));
    QVERIFY(g.log.lines.isEmpty());

    g.clock.advanceMs(afterMs);
    g.gate.information(kLost);
    if (!shownAgain) {
        QCOMPARE(g.prompter.texts().size(), 2);
        QCOMPARE(g.log.lines,
                 QStringList{QStringLiteral(
                                 "info: box not shown (serial channel: the same box was shown %1 s ago): %2")
                                 .arg(afterMs / 1000)
                                 .arg(kLost)});
        QCOMPARE(g.gate.notShown(), quint64(1));
        return;
    }
    QCOMPARE(g.prompter.texts(), (QStringList{kLost, kOther, kLost}));
    QVERIFY(g.log.lines.isEmpty());
    QCOMPARE(g.gate.notShown(), quint64(0));
}

// A modal box lets the event loop on: what the LAN raises meanwhile is not stacked on it.
void TestBoxGate::oneOpenAtATime()
{
    Gate g;
    int raisedWhileOpen = 0;
    g.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        if (std::exchange(raisedWhileOpen, raisedWhileOpen + 1) > 0)
            return;
        QVERIFY(g.gate.boxOpen());
        g.gate.error(kOther);
        g.gate.information(kLost);
    };
    g.gate.information(kLost);
    QCOMPARE(g.prompter.maxDepth, 1);
    QCOMPARE(g.prompter.texts(), QStringList{kLost});
    QVERIFY(!g.gate.boxOpen());
    QCOMPARE(g.log.lines,
             (QStringList{"info: box not shown (serial channel: a box of its kind is open): " + kOther,
                          "info: box not shown (serial channel: a box of its kind is open): " + kLost}));
    // Closed, another text shows at once; the one held back for the open box shows too.
    g.gate.error(kOther);
    QCOMPARE(g.prompter.texts(), (QStringList{kLost, kOther}));
    QCOMPARE(g.log.lines.size(), 3);
    QCOMPARE(g.log.lines.last(),
             "info: box shown again (serial channel), 1 not shown since it was last shown: " + kOther);
}

// A flood of one box while its box stays open (nobody at the desk): one box, a line at the
// start, then one line a minute with the count; closed, the box shows again with the count,
// and the next burst is one line again.
void TestBoxGate::stormIsAFewLines()
{
    Gate g;
    bool stormed = false;
    g.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        if (std::exchange(stormed, true))
            return;
        for (int i = 0; i < 18'000; ++i) { // 100 a second for three minutes
            g.clock.advanceMs(10);
            g.gate.information(kLost);
        }
    };
    g.gate.information(kLost);
    QCOMPARE(g.prompter.texts(), QStringList{kLost});
    const QString held = "info: box not shown (serial channel: a box of its kind is open%1): " + kLost;
    QCOMPARE(g.log.lines,
             (QStringList{held.arg(QString()), held.arg("; 5999 more not shown since the last line"),
                          held.arg("; 5999 more not shown since the last line")}));
    QCOMPARE(g.gate.notShown(), quint64(18'000));

    g.gate.information(kLost);
    QCOMPARE(g.prompter.texts().size(), 2);
    QCOMPARE(g.log.lines.value(3),
             "info: box shown again (serial channel), 18000 not shown since it was last shown: " + kLost);
    for (int i = 0; i < 3000; ++i) {
        g.clock.advanceMs(10);
        g.gate.information(kLost);
    }
    QCOMPARE(g.prompter.texts().size(), 2);
    QCOMPARE(g.log.lines.size(), 5);
    QCOMPARE(g.log.lines[4],
             "info: box not shown (serial channel: the same box was shown 0 s ago): " + kLost);
}

// The kinds of boxes keep theirs; a question and the file dialog answer a person and pass on.
void TestBoxGate::kindsAndQuestionsPassOn()
{
    Gate g;
    g.prompter.strict = true;
    g.prompter.expectMessage(kLost)
        .answerConfirm(false, kOther)
        .answerConfirm(true, kOther)
        .answerOpenFile(QStringLiteral("/tmp/a.ini"));
    g.gate.message(kLost);
    QVERIFY(!g.gate.confirm(kOther));
    QVERIFY(g.gate.confirm(kOther)); // the same question again is asked again
    QCOMPARE(g.gate.openFile(".ini", "*.ini", QString()), std::optional<QString>("/tmp/a.ini"));
    QVERIFY2(g.prompter.verifyDone(), qPrintable(g.prompter.failure()));
    QCOMPARE(g.gate.kind(), QString("serial channel"));
}

// A warning that carries the times of the frames: the interval is for what is the same.
void TestBoxGate::changingTextsByWhatIsTheSame()
{
    Gate g;
    const auto warn = [&](int second) {
        g.gate.raise(BoxGate::Box::Information,
                     QStringLiteral("主机 18:59:%1 的子钟数据与本机不同").arg(second), "primary differs");
    };
    for (int second = 30; second < 60; ++second) {
        warn(second);
        g.clock.advanceMs(1000);
    }
    QCOMPARE(g.prompter.texts(), QStringList{"主机 18:59:30 的子钟数据与本机不同"});
    QCOMPARE(g.log.lines, QStringList{"info: box not shown (serial channel: the same box was shown 1 s ago): "
                                      "主机 18:59:31 的子钟数据与本机不同"});
    g.clock.advanceMs(30'000);
    warn(0);
    QCOMPARE(g.prompter.texts().size(), 2);
    QCOMPARE(g.prompter.shown[0].kind, ScriptedPrompter::Kind::Information);
}

QTEST_GUILESS_MAIN(TestBoxGate)
#include "test_boxgate.moc"
