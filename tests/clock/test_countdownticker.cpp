// When the countdown ticks: its two timers on the second grid, the run at once after a change,
// and the 20 ms pace kept while a frame is owed to a channel whose send fails. Driven by a fake
// clock and fake timers; the runs at once come from the event loop.
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "clock/framedecoder.h"
#include "clock/framesender.h"
#include "fakes.h"
#include "platform/qttimerfactory.h"
#include "schedule/scheduletable.h"
#include "scriptedprompter.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace {

using Text = CountdownOutput::Text;

// Records every frame; fails while failWith holds an error.
class RecordingSender final : public FrameSender {
public:
    Result<> sendClockFrame(const ClockFrameBytes& frame, const QString&) override
    {
        sent.append(QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size())));
        return failWith ? Result<>(Failure(*failWith)) : Done();
    }
    QList<QByteArray> sent;
    std::optional<QString> failWith;
};

void putOneSlot(ScheduleTable& t, const QString& start, const QString& end)
{
    t.SlotCount = 1;
    t.SlotStart[1] = start;
    t.SlotDuration[1] = QStringLiteral("00:30:00");
    t.SlotEnd[1] = end;
}

// The output and its ticker on one slot from 19:00:00, the clock at 18:59:30.
struct Ticked {
    Ticked()
    {
        prompter.strict = false;
        putOneSlot(schedule, QStringLiteral("19:00:00"), QStringLiteral("19:30:00"));
        display = static_cast<FakeTimer*>(ticker.displayTimer());
        engine = static_cast<FakeTimer*>(ticker.engineTimer());
    }
    // One wake-up of the timers, as the aligned timers give it: the clock moves on, the display
    // tick, the engine tick, then whatever the event loop holds.
    void wakeUp(int ms)
    {
        clock.advanceMs(ms);
        display->fire();
        engine->fire();
        QCoreApplication::processEvents();
    }
    int countdownSecond() const { return DecodeClockFrame(sender.sent.last()).groups[2].second; }

    FakeClock clock;
    FakeTimerFactory timers;
    ScheduleTable schedule;
    RecordingSender sender;
    ScriptedPrompter prompter;
    CountdownOutput output{clock, &schedule, &sender, prompter};
    CountdownTicker ticker{output, timers};
    FakeTimer* display = nullptr;
    FakeTimer* engine = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(std::function<void(Ticked&)>)

class TestCountdownTicker : public QObject {
    Q_OBJECT
private slots:
    void timersOnTheSecondGrid();
    void startShowsTheTimeAtOnce();
    void changeTicksAtOnce_data();
    void changeTicksAtOnce();
    void failingSendKeepsTheTwentyMsPace();
    void realTimersChangePace();
};

// Two aligned timers just after each second edge, the display timer made first, so that they
// share one wake-up and the display tick comes first.
void TestCountdownTicker::timersOnTheSecondGrid()
{
    Ticked t;
    QCOMPARE(t.timers.created.size(), 2);
    QCOMPARE(t.timers.created[0], t.display);
    QCOMPARE(t.timers.created[1], t.engine);
    for (FakeTimer* timer : {t.display, t.engine}) {
        QVERIFY(timer->aligned);
        QCOMPARE(timer->type, Qt::PreciseTimer);
        QCOMPARE(timer->interval(), 1000);
        QCOMPARE(timer->phase, 0);
        QVERIFY(!timer->isActive());
    }
    t.ticker.start();
    QVERIFY(t.display->isActive());
    QVERIFY(t.engine->isActive());
}

// The time, the countdown and the first frame come without waiting for the next second edge,
// and from the event loop, not from inside start().
void TestCountdownTicker::startShowsTheTimeAtOnce()
{
    Ticked t;
    t.ticker.start();
    QCOMPARE(t.output.text(Text::Clock), QString("88:88:88"));
    QVERIFY(t.sender.sent.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(t.output.text(Text::Clock), QString("18:59:30"));
    QCOMPARE(t.output.text(Text::Countdown), QString("00:00:30"));
    QCOMPARE(t.sender.sent.size(), 1);
    QCOMPARE(t.countdownSecond(), 30);
}

// Something the ticks read changes in the middle of a second: the panels and the frame follow
// at once, before any timer fires; calls before the run make one run.
void TestCountdownTicker::changeTicksAtOnce_data()
{
    QTest::addColumn<std::function<void(Ticked&)>>("change");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<int>("sends");

    QTest::newRow("slot moved 10 s later") << std::function<void(Ticked&)>([](Ticked& t) {
        putOneSlot(t.schedule, QStringLiteral("19:00:10"), QStringLiteral("19:30:10"));
    }) << "00:00:39" << 1;
    QTest::newRow("slot moved, told twice") << std::function<void(Ticked&)>([](Ticked& t) {
        putOneSlot(t.schedule, QStringLiteral("19:00:10"), QStringLiteral("19:30:10"));
        t.ticker.runNow();
    }) << "00:00:39" << 1;
    QTest::newRow("nothing changed") << std::function<void(Ticked&)>([](Ticked&) {}) << "00:00:29" << 0;
    // A stopped display stays stopped: the engine counts from the second it froze on, and
    // nothing is sent.
    QTest::newRow("display stopped") << std::function<void(Ticked&)>([](Ticked& t) {
        t.display->stop();
        putOneSlot(t.schedule, QStringLiteral("19:00:10"), QStringLiteral("19:30:10"));
    }) << "00:00:39" << 0;
}

void TestCountdownTicker::changeTicksAtOnce()
{
    QFETCH(std::function<void(Ticked&)>, change);
    QFETCH(QString, countdown);
    QFETCH(int, sends);

    Ticked t;
    t.ticker.start();
    QCoreApplication::processEvents();
    t.wakeUp(1000); // 18:59:31
    t.clock.advanceMs(400);
    const qsizetype before = t.sender.sent.size();
    change(t);
    t.ticker.runNow();
    QCOMPARE(t.output.text(Text::Countdown), QString("00:00:29")); // not inside the change
    QCoreApplication::processEvents();
    QCOMPARE(t.output.text(Text::Countdown), countdown);
    QCOMPARE(t.output.text(Text::Clock), QString("18:59:31"));
    QCOMPARE(t.sender.sent.size() - before, sends);
    if (sends)
        QCOMPARE(t.countdownSecond(), 39);
    QVERIFY(!t.output.frameOwed() || !t.display->isActive());
    QCOMPARE(t.display->interval(), 1000);
}

// A send that fails is tried again at every 20 ms mark, as the frame stays owed; the error is
// told once. Once it goes out, the timers are back on the second grid.
void TestCountdownTicker::failingSendKeepsTheTwentyMsPace()
{
    Ticked t;
    t.ticker.start();
    QCoreApplication::processEvents();
    t.sender.failWith = QStringLiteral("Socket Error # 10065");
    t.wakeUp(1000);
    QCOMPARE(t.sender.sent.size(), 2);
    for (FakeTimer* timer : {t.display, t.engine})
        QCOMPARE(timer->interval(), 20);
    for (int i = 0; i < 10; ++i)
        t.wakeUp(20);
    QCOMPARE(t.sender.sent.size(), 12);
    QCOMPARE(t.prompter.texts(ScriptedPrompter::Kind::Error), QStringList{"Socket Error # 10065"});

    t.sender.failWith.reset();
    t.wakeUp(20);
    QCOMPARE(t.sender.sent.size(), 13);
    for (FakeTimer* timer : {t.display, t.engine})
        QCOMPARE(timer->interval(), 1000);
    t.wakeUp(20); // the same second: nothing owed, nothing sent
    QCOMPARE(t.sender.sent.size(), 13);
    QCOMPARE(t.countdownSecond(), 29);

    // The display stopped while a frame is owed: no pace to keep for it.
    t.sender.failWith = QStringLiteral("Socket Error # 10065");
    t.wakeUp(1000);
    QCOMPARE(t.display->interval(), 20);
    t.display->stop();
    t.wakeUp(20);
    QCOMPARE(t.display->interval(), 1000);
    QCOMPARE(t.engine->interval(), 1000);
}

// The same change of pace on the real aligned timers, which leave one grid for the other from
// inside their own tick; they follow a fake clock, so they tick when the test moves it.
void TestCountdownTicker::realTimersChangePace()
{
    constexpr int kWait = 10000;
    FakeClock clock(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 500)));
    ScheduleTable schedule;
    putOneSlot(schedule, QStringLiteral("19:00:00"), QStringLiteral("19:30:00"));
    RecordingSender sender;
    ScriptedPrompter prompter;
    prompter.strict = false;
    CountdownOutput output{clock, &schedule, &sender, prompter};
    QtTimerFactory timers(clock);
    CountdownTicker ticker{output, timers};
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(sender.sent.size(), 1, kWait);
    QCOMPARE(ticker.displayTimer()->interval(), 1000);

    // A failing send at 18:59:31: tried again at the 20 ms marks (a restart on a mark tries at
    // once), however many.
    sender.failWith = QStringLiteral("Socket Error # 10065");
    clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 31, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(sender.sent.size() >= 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(ticker.engineTimer()->interval(), 20, kWait);
    QCOMPARE(ticker.displayTimer()->interval(), 20);
    QVERIFY(ticker.displayTimer()->isActive() && ticker.engineTimer()->isActive());
    qsizetype sent = sender.sent.size();
    clock.advanceMs(20);
    QTRY_VERIFY_WITH_TIMEOUT(sender.sent.size() > sent, kWait);

    sender.failWith.reset();
    clock.advanceMs(20);
    QTRY_COMPARE_WITH_TIMEOUT(ticker.displayTimer()->interval(), 1000, kWait);
    QCOMPARE(ticker.engineTimer()->interval(), 1000);
    QCOMPARE(DecodeClockFrame(sender.sent.last()).groups[1].second, 31);
    // Back on the second grid: the next frame at the next second edge, the one of 18:59:32.
    sent = sender.sent.size();
    clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 32, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(sender.sent.size(), sent + 1, kWait);
    QCOMPARE(DecodeClockFrame(sender.sent.last()).groups[1].second, 32);
    QCOMPARE(prompter.texts(ScriptedPrompter::Kind::Error), QStringList{"Socket Error # 10065"});
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestCountdownTicker t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_countdownticker.moc"
