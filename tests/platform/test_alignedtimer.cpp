// The grid arithmetic and re-arming rules of the aligned timer, run against scripted and
// simulated clocks, and one check that the real timer follows the clock it is given, also when
// the timer factory makes it.
#include "platform/alignedtimer.h"
#include "platform/localclock.h"
#include "platform/qttimerfactory.h"

#include "fakes.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class TestAlignedTimer : public QObject {
    Q_OBJECT
private slots:
    void grid_data();
    void grid();
    void wakeUps_data();
    void wakeUps();
    void startKeepsPhaseOrder();
    void simulatedClock_data();
    void simulatedClock();
    void followsTheGivenClock();
    void factoryTimersFollowItsClock();
    void machineClockTicksEachMarkOnce();
    void timersOnOneGridShareAWakeUp();
    void machineClockOneWakeUpPerMark();
    void nestedLoopInATick();
};

namespace {
// Counts every event the application delivers: two ticks with no event between them came from
// one wake-up.
class EventCounter : public QObject {
public:
    EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
    quint64 count = 0;
};

struct TickRecord {
    QString timer;
    quint64 events;
};

// The names of the timers in the log from index `from` on, and whether each tick after the
// first came in the same wake-up as the one before ("a b" one wake-up, "a | b" two).
QString ticksSince(const QList<TickRecord>& log, qsizetype from)
{
    QString s;
    for (qsizetype i = from; i < log.size(); ++i) {
        if (i > from)
            s += log[i].events == log[i - 1].events ? u" " : u" | ";
        s += log[i].timer;
    }
    return s;
}
} // namespace

void TestAlignedTimer::grid_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("phase");
    QTest::addColumn<qint64>("t");
    QTest::addColumn<qint64>("atOrBefore");
    QTest::addColumn<qint64>("atOrAfter");
    QTest::addColumn<qint64>("after");

    QTest::newRow("on a mark") << 20 << 0 << qint64(1000) << qint64(1000) << qint64(1000) << qint64(1020);
    QTest::newRow("just after a mark")
        << 20 << 0 << qint64(1001) << qint64(1000) << qint64(1020) << qint64(1020);
    QTest::newRow("just before a mark")
        << 20 << 0 << qint64(1019) << qint64(1000) << qint64(1020) << qint64(1020);
    QTest::newRow("phase 10, on its mark")
        << 20 << 10 << qint64(1010) << qint64(1010) << qint64(1010) << qint64(1030);
    QTest::newRow("phase 10, on a display mark")
        << 20 << 10 << qint64(1000) << qint64(990) << qint64(1010) << qint64(1010);
    QTest::newRow("phase beyond the interval")
        << 20 << 30 << qint64(1000) << qint64(990) << qint64(1010) << qint64(1010);
    QTest::newRow("negative phase") << 20 << -5 << qint64(1000) << qint64(995) << qint64(1015)
                                    << qint64(1015);
    QTest::newRow("before the epoch") << 20 << 0 << qint64(-1) << qint64(-20) << qint64(0) << qint64(0);
    QTest::newRow("before the epoch, on a mark")
        << 20 << 0 << qint64(-40) << qint64(-40) << qint64(-40) << qint64(-20);
    // Today in milliseconds since the epoch: the marks land on whole seconds.
    QTest::newRow("a second of 2024") << 20 << 0 << qint64(1719939570003) << qint64(1719939570000)
                                      << qint64(1719939570020) << qint64(1719939570020);
    QTest::newRow("no interval counts as 1 ms") << 0 << 0 << qint64(7) << qint64(7) << qint64(7) << qint64(8);
}

void TestAlignedTimer::grid()
{
    QFETCH(int, interval);
    QFETCH(int, phase);
    QFETCH(qint64, t);
    const TickGrid g(interval, phase);
    QTEST(g.markAtOrBefore(t), "atOrBefore");
    QTEST(g.markAtOrAfter(t), "atOrAfter");
    QTEST(g.markAfter(t), "after");
}

// A script of wall-clock readings: the first starts the timer, each later one is a wake-up of
// its single shot. The expected answers read "+d" (armed for d ms), "tick+d" (a tick, then
// armed for d ms) or "wait+d" (no tick, armed for d ms).
void TestAlignedTimer::wakeUps_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<QList<qint64>>("readings");
    QTest::addColumn<QStringList>("expected");

    const auto row = [](const char* name, int phase, QList<qint64> readings, QString expected) {
        QTest::newRow(name) << phase << readings << expected.split(u' ');
    };
    row("on time", 0, {12345, 12360, 12380}, "+15 tick+20 tick+20");
    row("started on a mark ticks at once", 0, {12360, 12360, 12380}, "+0 tick+20 tick+20");
    row("engine phase", 10, {12345, 12370, 12390}, "+25 tick+20 tick+20");
    row("engine phase, started on a display mark", 10, {12360, 12370, 12390}, "+10 tick+20 tick+20");
    row("late wake-up: one tick, next on the grid", 0, {12360, 12360, 12383, 12400},
        "+0 tick+20 tick+17 tick+20");
    row("blocked for several marks: one tick, no burst", 0, {12360, 12360, 12455, 12460},
        "+0 tick+20 tick+5 tick+20");
    row("early wake-up waits for its mark", 0, {12360, 12360, 12379, 12380}, "+0 tick+20 wait+1 tick+20");
    row("clock standing still ticks a mark once", 0, {12360, 12360, 12360, 12360},
        "+0 tick+20 wait+20 wait+20");
    row("step forward", 0, {12360, 12360, 16087, 16100}, "+0 tick+20 tick+13 tick+20");
    row("step back within the interval", 0, {12360, 12360, 12365, 12380}, "+0 tick+20 wait+15 tick+20");
    row("read a few ms before the mark that ticked: jitter, no second tick", 0, {12360, 12360, 12355, 12380},
        "+0 tick+20 wait+25 tick+20");
    row("step back beyond the interval ticks at once", 0, {12360, 12360, 11875, 11880, 11900},
        "+0 tick+20 tick+5 tick+20 tick+20");
    row("step back onto a mark ticks at once", 0, {12360, 12360, 11380, 11400}, "+0 tick+20 tick+20 tick+20");
    row("back across a second", 0, {1719939570000, 1719939570000, 1719939569001, 1719939569020},
        "+0 tick+20 tick+19 tick+20");
}

void TestAlignedTimer::wakeUps()
{
    QFETCH(int, phase);
    QFETCH(QList<qint64>, readings);
    QFETCH(QStringList, expected);
    QCOMPARE(readings.size(), expected.size());

    TickAligner a(20, phase);
    QStringList got{QStringLiteral("+%1").arg(a.start(readings.first()))};
    for (qsizetype i = 1; i < readings.size(); ++i) {
        const TickAligner::Step s = a.wake(readings[i]);
        got << QStringLiteral("%1+%2").arg(s.fire ? u"tick" : u"wait").arg(s.delayMs);
    }
    QCOMPARE(got, expected);
}

// The window starts its display timer, then its engine timer: whatever the moment, the display
// must tick first, or the engine would read a current-time panel not yet written.
void TestAlignedTimer::startKeepsPhaseOrder()
{
    for (qint64 t = 12340; t < 12380; ++t) {
        for (const qint64 later : {0, 1, 3}) {
            TickAligner display(20, 0), engine(20, 10);
            const qint64 displayFirst = t + display.start(t);
            const qint64 engineFirst = t + later + engine.start(t + later);
            QVERIFY2(displayFirst >= t && displayFirst < t + 20, qPrintable(QString::number(t)));
            QVERIFY2(displayFirst < engineFirst && engineFirst - displayFirst <= 30,
                     qPrintable(QStringLiteral("started at %1 and %2: display %3, engine %4")
                                    .arg(t)
                                    .arg(t + later)
                                    .arg(displayFirst)
                                    .arg(engineFirst)));
        }
    }
}

// The whole loop as it runs: a steady clock that the single shot counts on, a wall clock that
// drifts against it and may be stepped, read in whole milliseconds, wake-ups somewhat late.
namespace {
struct ClockStep {
    qint64 atSteadyUs;
    qint64 byUs;
};

struct Tick {
    qint64 steadyUs;
    qint64 wallMs;
};

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct Simulation {
    int interval = 20;
    int phase = 0;
    qint64 wallAtStartUs = 1719939569987'654; // a little before a new second
    double driftPpm = 0;                      // the wall clock runs this much faster
    QList<ClockStep> steps;
    qint64 maxLatencyUs = 300;

    qint64 wallUs(qint64 steadyUs) const
    {
        qint64 w = wallAtStartUs + steadyUs + qint64(double(steadyUs) * driftPpm / 1e6);
        for (const ClockStep& s : steps)
            if (steadyUs >= s.atSteadyUs)
                w += s.byUs;
        return w;
    }
    qint64 readMs(qint64 steadyUs) const { return floorDiv(wallUs(steadyUs), 1000); }

    QList<Tick> run(qint64 durationUs) const
    {
        TickAligner a(interval, phase);
        std::uint32_t seed = 12345;
        const auto latency = [&] {
            seed = seed * 1664525u + 1013904223u;
            return qint64(seed >> 8) % (maxLatencyUs + 1);
        };
        QList<Tick> ticks;
        qint64 t = 0;
        qint64 wakeAt = t + a.start(readMs(t)) * 1000 + latency();
        // A timer that asked for ticks faster than the shot can be armed stops the run.
        for (int wakes = 0; wakeAt < durationUs && wakes < 100'000; ++wakes) {
            t = wakeAt;
            const qint64 read = readMs(t);
            const TickAligner::Step s = a.wake(read);
            if (s.fire)
                ticks.append({t, read});
            t += 5; // the shot is armed a moment after the clock was read
            wakeAt = t + std::max<qint64>(0, s.delayMs) * 1000 + latency();
        }
        return ticks;
    }
};
} // namespace

Q_DECLARE_METATYPE(Simulation)

void TestAlignedTimer::simulatedClock_data()
{
    QTest::addColumn<Simulation>("sim");
    QTest::addColumn<int>("expectedSteps");

    Simulation steady;
    QTest::newRow("steady") << steady << 0;
    Simulation fast = steady;
    fast.driftPpm = 500;
    QTest::newRow("wall clock 500 ppm fast") << fast << 0;
    Simulation slow = steady;
    slow.driftPpm = -500;
    QTest::newRow("wall clock 500 ppm slow") << slow << 0;
    Simulation engine = steady;
    engine.phase = 10;
    engine.driftPpm = 120;
    QTest::newRow("engine phase") << engine << 0;
    Simulation stepped = steady;
    stepped.driftPpm = 50;
    stepped.steps = {{1'000'003, 3'713'250},
                     {2'500'777, -505'500},
                     {4'000'000, -1'000'000},
                     {5'000'100, 20'000},
                     {6'200'000, -7'000}};
    QTest::newRow("stepped both ways") << stepped << 5;
    Simulation late = stepped;
    late.maxLatencyUs = 900;
    QTest::newRow("stepped, wake-ups up to 0.9 ms late") << late << 5;
}

void TestAlignedTimer::simulatedClock()
{
    QFETCH(Simulation, sim);
    QFETCH(int, expectedSteps);
    const qint64 duration = 8'000'000;
    const QList<Tick> ticks = sim.run(duration);
    const TickGrid grid(sim.interval, sim.phase);
    // A tick reads the clock at most the read-out's millisecond and the latency after its mark.
    const qint64 onGrid = 1 + (sim.maxLatencyUs + 999) / 1000;

    int offGrid = 0;
    bool steppedBefore = false; // a step came between the two ticks before this one
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        const Tick& k = ticks[i];
        const qint64 mark = grid.markAtOrBefore(k.wallMs);
        bool stepped = false, steppedBack = false;
        if (i > 0)
            for (const ClockStep& s : sim.steps)
                if (s.atSteadyUs > ticks[i - 1].steadyUs && s.atSteadyUs <= k.steadyUs) {
                    stepped = true;
                    steppedBack = steppedBack || s.byUs < 0;
                }
        if (k.wallMs - mark > onGrid) {
            // Only the first tick after a step may fall off the grid.
            QVERIFY2(
                stepped,
                qPrintable(QStringLiteral("tick %1 at %2 ms after its mark").arg(i).arg(k.wallMs - mark)));
            ++offGrid;
        }
        if (i == 0)
            continue;
        const qint64 prevMark = grid.markAtOrBefore(ticks[i - 1].wallMs);
        if (!steppedBack)
            QVERIFY2(mark > prevMark, qPrintable(QStringLiteral("mark %1 ticked twice").arg(mark)));
        if (!stepped)
            QVERIFY2(mark == prevMark + sim.interval,
                     qPrintable(QStringLiteral("mark after %1 missed").arg(prevMark)));
        // Never a burst: ticks stay about one interval of steady time apart. Around a step, the
        // tick that finds the clock moved comes at its usual time and the next one falls back on
        // the grid, which may be sooner.
        const qint64 gapUs = k.steadyUs - ticks[i - 1].steadyUs;
        QVERIFY2(gapUs >= (sim.interval - onGrid) * 1000 || ((stepped || steppedBefore) && gapUs > 0),
                 qPrintable(QStringLiteral("ticks %1 us apart").arg(gapUs)));
        steppedBefore = stepped;
        QVERIFY2(gapUs <= 2 * sim.interval * 1000 + sim.maxLatencyUs + 1000,
                 qPrintable(QStringLiteral("a gap of %1 us").arg(gapUs)));
    }
    QVERIFY(offGrid <= expectedSteps);
    // Every new second gets its tick just after it begins.
    if (sim.phase == 0 && sim.steps.isEmpty()) {
        int seconds = 0;
        for (const Tick& k : ticks)
            if (k.wallMs % 1000 <= onGrid)
                ++seconds;
        QCOMPARE(seconds,
                 int(floorDiv(sim.wallUs(duration), 1'000'000) - floorDiv(sim.wallUs(0), 1'000'000)));
    }
}

// The real timer, on a clock that moves only when the test moves it: it ticks when the clock
// reaches a mark, and not again until the clock reaches the next one.
void TestAlignedTimer::followsTheGivenClock()
{
    FakeClock clock(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 0)));
    AlignedTimer timer(clock, 20, 0);
    QCOMPARE(timer.interval(), 20);
    QCOMPARE(timer.phase(), 0);
    QSignalSpy ticks(&timer, &IntervalTimer::timeout);
    timer.start();
    QVERIFY(timer.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 1, 5000);

    clock.advanceMs(25); // past the next mark
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 2, 5000);

    // A new interval keeps the phase and aligns at once.
    timer.setInterval(40);
    QCOMPARE(timer.interval(), 40);
    QCOMPARE(timer.phase(), 0);
    clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 31, 0))); // a new second: on a mark
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 3, 5000);

    timer.stop();
    QVERIFY(!timer.isActive());
}

// A clock that counts how often it is read, so a test sees which clock a timer follows.
class CountingClock final : public LocalClock {
public:
    QDateTime now() const override
    {
        ++reads;
        return fake.now();
    }
    qint64 steadyMicroseconds() const override { return fake.steadyMicroseconds(); }
    ClockSetResult setSystemTime(const QDateTime& when) override { return fake.setSystemTime(when); }

    FakeClock fake{QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 0))};
    mutable int reads = 0;
};

// The factory's aligned timers: handed a clock, they read that clock and tick when it reaches a
// mark; made without one, they tick on the machine's clock.
void TestAlignedTimer::factoryTimersFollowItsClock()
{
    CountingClock clock;
    QtTimerFactory onClock(clock);
    std::unique_ptr<IntervalTimer> timer(onClock.createAligned(20, 0, nullptr));
    QCOMPARE(timer->interval(), 20);
    QSignalSpy ticks(timer.get(), &IntervalTimer::timeout);
    timer->start();
    QVERIFY(clock.reads > 0);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 1, 5000); // started on a mark
    clock.fake.advanceMs(25);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 2, 5000);
    timer->stop();

    QtTimerFactory onMachine;
    std::unique_ptr<IntervalTimer> machine(onMachine.createAligned(20, 0, nullptr));
    QSignalSpy machineTicks(machine.get(), &IntervalTimer::timeout);
    machine->start();
    QTRY_VERIFY_WITH_TIMEOUT(machineTicks.count() >= 2, 10000);
    machine->stop();
}

// On the machine's clock (a kernel timer on Linux): ticks come, each in a later 100 ms step of
// the clock than the one before, however late the machine lets them run; and a tick that reads
// the clock as the program does (Windows and Wine read it a few ms back now and then) never
// finds the time before the mark it woke for. The steps are long enough that a handler held up
// between the timer's reading and its own does not run into the next one.
void TestAlignedTimer::machineClockTicksEachMarkOnce()
{
    constexpr int kInterval = 100;
    std::unique_ptr<AlignedTimer> timer(AlignedTimer::onSystemClock(kInterval, 0));
    QList<qint64> readings;
    connect(timer.get(), &IntervalTimer::timeout, this,
            [&] { readings.append(SystemClock().now().toMSecsSinceEpoch()); });
    timer->start();
    QTRY_VERIFY_WITH_TIMEOUT(readings.size() >= 5, 20000);
    timer->stop();
    QVERIFY(!timer->isActive());
    const TickGrid grid(kInterval, 0);
    for (qsizetype i = 1; i < readings.size(); ++i)
        QVERIFY2(grid.markAtOrBefore(readings[i]) > grid.markAtOrBefore(readings[i - 1]),
                 qPrintable(QStringLiteral("ticks at %1 and %2").arg(readings[i - 1]).arg(readings[i])));
}

// The timers on one clock and grid tick in one wake-up, in the order they were made, whichever
// was started first; stopping, restarting, changing the interval or deleting one in a tick
// handler leaves the others ticking.
void TestAlignedTimer::timersOnOneGridShareAWakeUp()
{
    FakeClock clock(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 0)));
    EventCounter events;
    QList<TickRecord> log;
    auto a = std::make_unique<AlignedTimer>(clock, 20, 0);
    auto* b = new AlignedTimer(clock, 20, 0);
    std::function<void()> inA;
    connect(a.get(), &IntervalTimer::timeout, this, [&] {
        log.append({QStringLiteral("a"), events.count});
        if (inA)
            inA();
    });
    connect(b, &IntervalTimer::timeout, this, [&] { log.append({QStringLiteral("b"), events.count}); });
    // One mark: wait for its ticks, then let the loop run a little so that a stray tick shows.
    const auto mark = [&](qsizetype ticks) {
        const qsizetype from = log.size();
        (void)QTest::qWaitFor([&] { return log.size() >= from + ticks; }, 5000);
        QTest::qWait(30);
        return ticksSince(log, from);
    };

    b->start();
    a->start();
    QCOMPARE(mark(2), QString("a b"));
    clock.advanceMs(20);
    QCOMPARE(mark(2), QString("a b"));

    // The display timer stopped: the engine timer goes on.
    a->stop();
    clock.advanceMs(20);
    QCOMPARE(mark(1), QString("b"));
    // Started again into the running wake-up: from its next mark, first again.
    a->start();
    clock.advanceMs(20); // 18:59:30.060
    QCOMPARE(mark(2), QString("a b"));

    // Another interval is another grid, and a wake-up of its own.
    a->setInterval(40);
    clock.advanceMs(20); // .080, a mark of both grids
    const qsizetype both = log.size();
    mark(2);
    QCOMPARE(log[both].events == log[both + 1].events, false);
    clock.advanceMs(20); // .100, not a mark of 40 ms
    QCOMPARE(mark(1), QString("b"));
    a->setInterval(20);
    clock.advanceMs(20);
    QCOMPARE(mark(2), QString("a b"));

    // Deleted by the tick before its own in the same wake-up: it does not tick.
    inA = [&] {
        delete b;
        b = nullptr;
        inA = nullptr;
    };
    clock.advanceMs(20);
    QCOMPARE(mark(1), QString("a"));
    QVERIFY(!b);
    // The last timer of a wake-up stops itself in its tick, and starts again later.
    inA = [&] { a->stop(); };
    clock.advanceMs(20);
    QCOMPARE(mark(1), QString("a"));
    QVERIFY(!a->isActive());
    inA = nullptr;
    clock.advanceMs(25);
    QCOMPARE(mark(0), QString());
    a->start();
    QCOMPARE(mark(0), QString());
    clock.advanceMs(15);
    QCOMPARE(mark(1), QString("a"));
}

// A tick handler that runs a nested event loop (as a modal box does) across the next mark: the
// ticks go on inside it, and a timer deleted in there does not tick in the round outside either.
void TestAlignedTimer::nestedLoopInATick()
{
    FakeClock clock(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 5)));
    QStringList log;
    AlignedTimer a(clock, 20, 0);
    auto* b = new AlignedTimer(clock, 20, 0);
    std::function<void()> inA;
    connect(&a, &IntervalTimer::timeout, this, [&] {
        log.append(QStringLiteral("a"));
        if (const auto f = std::exchange(inA, nullptr))
            f();
    });
    connect(b, &IntervalTimer::timeout, this, [&] { log.append(QStringLiteral("b")); });
    a.start();
    b->start();
    clock.advanceMs(15);
    QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{"a", "b"}), 5000);

    inA = [&] {
        log.append(QStringLiteral("nested"));
        inA = [&] {
            delete b;
            b = nullptr;
        };
        clock.advanceMs(20);
        QEventLoop loop;
        while (b)
            loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
        log.append(QStringLiteral("back"));
    };
    clock.advanceMs(20);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("back"), 5000);
    QTest::qWait(50);
    QCOMPARE(log, (QStringList{"a", "b", "a", "nested", "a", "back"}));
    clock.advanceMs(20);
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 7, 5000);
    QCOMPARE(log.last(), QString("a"));
}

// On the machine's clock: two timers on the 20 ms grid tick in one wake-up, display first; a
// timer at phase 10 ticks in wake-ups of its own.
void TestAlignedTimer::machineClockOneWakeUpPerMark()
{
    EventCounter events;
    QList<TickRecord> log;
    std::unique_ptr<AlignedTimer> display(AlignedTimer::onSystemClock(20, 0));
    std::unique_ptr<AlignedTimer> engine(AlignedTimer::onSystemClock(20, 0));
    std::unique_ptr<AlignedTimer> between(AlignedTimer::onSystemClock(20, 10));
    const auto record = [&](AlignedTimer* t, const char* name) {
        connect(t, &IntervalTimer::timeout, this, [&log, &events, name] {
            log.append({QString::fromLatin1(name), events.count});
        });
    };
    record(display.get(), "d");
    record(engine.get(), "e");
    record(between.get(), "h");
    engine->start();
    between->start();
    display->start();
    QTRY_VERIFY_WITH_TIMEOUT(log.size() >= 30, 10000);
    display->stop();
    engine->stop();
    between->stop();

    QList<TickRecord> pairs, others;
    for (const TickRecord& r : log)
        (r.timer == u"h" ? others : pairs).append(r);
    // Each display tick is followed by the engine tick of the same wake-up.
    QVERIFY(pairs.size() >= 2);
    if (pairs.first().timer == u"e") // the engine joined a mark the display had not reached yet
        pairs.removeFirst();
    if (pairs.size() % 2)
        pairs.removeLast();
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        QCOMPARE(pairs[i].timer + pairs[i + 1].timer, QString("de"));
        QCOMPARE(pairs[i].events, pairs[i + 1].events);
    }
    QVERIFY(!others.isEmpty());
    for (qsizetype i = 0; i < log.size(); ++i)
        if (log[i].timer == u"h")
            for (qsizetype j : {i - 1, i + 1})
                if (j >= 0 && j < log.size())
                    QVERIFY(log[j].events != log[i].events);
}

QTEST_GUILESS_MAIN(TestAlignedTimer)
#include "test_alignedtimer.moc"
