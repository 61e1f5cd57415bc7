// The standby's watch on fakes: when it takes over and gives back, the turns of a chain of
// standbys, what it does with datagrams that are not the primary's, which remote shutdowns
// count, a channel that does not open, the check of the primary's frames and clock, and, with
// the countdown beside it, which seconds reach the clocks.
#include "clock/countdownoutput.h"
#include "clock/framesender.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "framesupport.h"
#include "logcapture.h"
#include "scriptedprompter.h"
#include "standby/standbychannel.h"
#include "standby/standbywatch.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

const QString kPrimary = QStringLiteral("10.77.0.1");
const QString kOwn = QStringLiteral("10.77.0.2");
const QString kOther = QStringLiteral("10.77.0.9");
const QString kFirstStandby = QStringLiteral("10.77.0.3");
const QDateTime kStart(QDate(2024, 7, 2), QTime(18, 59, 30));

class RecordingChannel final : public StandbyChannel {
public:
    Result<> open() override
    {
        calls << QStringLiteral("open");
        if (failWith)
            return Failure(*failWith);
        isOpen = true;
        return Done();
    }
    void close() override
    {
        calls << QStringLiteral("close");
        isOpen = false;
    }
    QStringList calls;
    std::optional<QString> failWith;
    bool isOpen = false;
};

// The watch on a fake clock, its poll timer fired by hand, hearing what the test says.
struct Watch {
    explicit Watch(qint64 takeoverAfterMs = 2500, const QStringList& chain = {kPrimary})
        : watch(clock, timers, channel, &schedule,
                ListeningRule{chain, [](const QString& a) { return a == kOwn; }}, takeoverAfterMs)
    {
        PutSchedule(schedule, {{"19:00:00", "00:30:00"}});
        watch.start();
    }
    FakeTimer* poll() const { return qobject_cast<FakeTimer*>(watch.pollTimer()); }
    // Moves the clock on, ms at a time in steps of at most a poll interval, the poll firing at
    // each step as the real timer would.
    void advance(qint64 ms)
    {
        while (ms > 0) {
            const qint64 step = qMin<qint64>(ms, StandbyWatch::kPollMs);
            clock.advanceMs(step);
            poll()->fire();
            ms -= step;
        }
    }
    void hear(const QString& sender = kPrimary) { watch.onDatagram(FrameFor(schedule, clock.now()), sender); }

    LogCapture log{"subclock.standby"};
    FakeClock clock{kStart};
    FakeTimerFactory timers;
    RecordingChannel channel;
    ScheduleTable schedule;
    StandbyWatch watch;
};

using State = StandbyWatch::State;

} // namespace

class TestStandbyWatch : public QObject {
    Q_OBJECT
private slots:
    void takesOverAtExactlyTakeoverAfter_data();
    void takesOverAtExactlyTakeoverAfter();
    void givesBackAtTheFirstFrameThatCounts();
    void takesOverOnlyAfterEachFullSilence();
    void datagramsThatDoNotCountChangeNothing();
    void chainTakesItsTurn_data();
    void chainTakesItsTurn();
    void twoStandbysNeverSendTogether();
    void whichShutdownsCount_data();
    void whichShutdownsCount();
    void ignoredShutdownsAreLoggedAtMostEveryTenMinutes();
    void aClockApartIsWarnedOfNeverTakenOverFor_data();
    void aClockApartIsWarnedOfNeverTakenOverFor();
    void aChannelThatDoesNotOpenIsSaidAndClosedAtTheGiveBack();
    void warnsOncePerRunOfFramesThatDiffer_data();
    void warnsOncePerRunOfFramesThatDiffer();
    void secondsAtTheClocks_data();
    void secondsAtTheClocks();
};

void TestStandbyWatch::takesOverAtExactlyTakeoverAfter_data()
{
    QTest::addColumn<qint64>("takeoverAfterMs");
    QTest::addColumn<bool>("heardFirst"); // a frame of the primary before the silence
    QTest::newRow("2.5 s after the last frame") << qint64(2500) << true;
    QTest::newRow("1.5 s, the least") << qint64(1500) << true;
    QTest::newRow("30 s, the most") << qint64(30000) << true;
    QTest::newRow("nothing heard since the start") << qint64(2500) << false;
}

void TestStandbyWatch::takesOverAtExactlyTakeoverAfter()
{
    QFETCH(qint64, takeoverAfterMs);
    QFETCH(bool, heardFirst);
    Watch w(takeoverAfterMs);
    QSignalSpy states(&w.watch, &StandbyWatch::stateChanged);
    if (heardFirst) {
        w.advance(700);
        w.hear();
    }
    QCOMPARE(w.watch.stateText(), ExpectedText::kStandbyListening.arg("10.77.0.1"));

    w.advance(takeoverAfterMs - 1);
    QCOMPARE(w.watch.state(), State::Listening);
    QVERIFY(w.channel.calls.isEmpty());
    w.advance(1);
    QCOMPARE(w.watch.state(), State::TakenOver);
    QCOMPARE(w.channel.calls, QStringList{"open"});
    QVERIFY(w.watch.channelOpen());
    QCOMPARE(w.watch.stateText(), ExpectedText::kStandbyTakenOver);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(1).toString(), ExpectedText::kStandbyTakenOver);

    const QStringList said = w.log.containing("taking over");
    QCOMPARE(said.size(), 1);
    if (heardFirst)
        QVERIFY2(said[0].contains("2024-07-02 18:59:30.700 from 10.77.0.1"), qPrintable(said[0]));
    else
        QVERIFY2(said[0].contains("since the start"), qPrintable(said[0]));

    // Taken over, it stays so: no second opening.
    w.advance(60000);
    QCOMPARE(w.channel.calls, QStringList{"open"});
}

void TestStandbyWatch::givesBackAtTheFirstFrameThatCounts()
{
    Watch w;
    w.advance(3000);
    QCOMPARE(w.watch.state(), State::TakenOver);

    // Our own frames come back, another PC sends: nothing is given back.
    w.hear(kOwn);
    w.hear(kOther);
    QCOMPARE(w.watch.state(), State::TakenOver);

    w.advance(400);
    w.hear();
    QCOMPARE(w.watch.state(), State::Listening);
    QCOMPARE(w.channel.calls, (QStringList{"open", "close"}));
    QVERIFY(!w.channel.isOpen);
    const QStringList said = w.log.containing("primary back");
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains("10.77.0.1"), qPrintable(said[0]));
    QCOMPARE(w.watch.stateText(), ExpectedText::kStandbyListening.arg("10.77.0.1"));

    // Frames of the primary go on: no more steps.
    for (int i = 0; i < 10; ++i) {
        w.advance(1000);
        w.hear();
    }
    QCOMPARE(w.channel.calls, (QStringList{"open", "close"}));
}

void TestStandbyWatch::takesOverOnlyAfterEachFullSilence()
{
    // A primary whose frames come and go: the gaps between its frames, in ms. Every takeover
    // must fall one full takeover-after after the last frame that counted (to the poll
    // interval), and none at any other moment.
    const qint64 takeoverAfter = 2500;
    const QList<qint64> gaps = {1000, 1000, 2450, 2550, 100,  2600,  10, 10,
                                2499, 4000, 2501, 60,   1000, 30000, 1};
    Watch w(takeoverAfter);
    qint64 now = 0;
    qint64 lastFrame = 0;
    QList<qint64> takeovers;
    const auto runUntil = [&](qint64 until) {
        while (now < until) {
            const qint64 step = qMin<qint64>(10, until - now);
            w.clock.advanceMs(step);
            now += step;
            const State before = w.watch.state();
            w.poll()->fire();
            if (before == State::Listening && w.watch.state() == State::TakenOver)
                takeovers << now;
        }
    };
    for (const qint64 gap : gaps) {
        runUntil(now + gap);
        w.hear();
        QCOMPARE(w.watch.state(), State::Listening);
        const QList<qint64> expected = [&] {
            QList<qint64> e;
            if (gap >= takeoverAfter)
                e << lastFrame + takeoverAfter;
            return e;
        }();
        const QList<qint64> inThisGap = [&] {
            QList<qint64> t;
            for (qint64 at : takeovers)
                if (at > lastFrame)
                    t << at;
            return t;
        }();
        QCOMPARE(inThisGap.size(), expected.size());
        if (!expected.isEmpty())
            QVERIFY2(inThisGap[0] >= expected[0] && inThisGap[0] < expected[0] + StandbyWatch::kPollMs,
                     qPrintable(QStringLiteral("taken over at %1 ms, silence since %2 ms")
                                    .arg(inThisGap[0])
                                    .arg(lastFrame)));
        lastFrame = now;
    }
    for (int i = 1; i < takeovers.size(); ++i)
        QVERIFY(takeovers[i] - takeovers[i - 1] >= takeoverAfter);
    QCOMPARE(w.watch.takeovers(), quint64(takeovers.size()));
    QCOMPARE(w.channel.calls.count("open"), takeovers.size());
    QCOMPARE(w.channel.calls.count("close"), takeovers.size());
}

void TestStandbyWatch::datagramsThatDoNotCountChangeNothing()
{
    // A flood of everything that must not count, 500 datagrams a 20 ms, first while the primary
    // sends, then while it is silent, then after the takeover.
    Watch w;
    const auto flood = [&w] {
        const QByteArray valid = FrameFor(w.schedule, w.clock.now());
        QByteArray badMarker = valid;
        badMarker[9] = char(0x55);
        const QList<QPair<QByteArray, QString>> junk = {
            {QByteArray(36, '\0'), kPrimary},
            {valid.left(20), kPrimary},
            {QByteArray(1400, 'j'), kPrimary},
            {badMarker, kPrimary},
            {FrameFor(w.schedule, w.clock.now()).left(35), kOther},
            {valid, kOwn},
            {valid, kOther},
        };
        for (int i = 0; i < 500; ++i) {
            const auto& [bytes, sender] = junk[i % junk.size()];
            w.watch.onDatagram(bytes, sender);
        }
    };
    const auto runFlooded = [&](qint64 ms, bool primarySends) {
        for (qint64 t = 0; t < ms; t += 20) {
            w.advance(20);
            flood();
            if (primarySends && w.clock.now().time().msec() == 0)
                w.hear();
        }
    };

    runFlooded(10000, true);
    QCOMPARE(w.watch.state(), State::Listening);
    QVERIFY(w.channel.calls.isEmpty());
    QCOMPARE(w.watch.framesCounted(), quint64(10));

    runFlooded(2520, false);
    QCOMPARE(w.watch.state(), State::TakenOver);
    runFlooded(10000, false);
    QCOMPARE(w.watch.state(), State::TakenOver);
    QCOMPARE(w.channel.calls, QStringList{"open"});
    QCOMPARE(w.watch.framesCounted(), quint64(10));
    QCOMPARE(w.watch.datagramsIgnored(), quint64((10000 + 2520 + 10000) / 20 * 500));
}

void TestStandbyWatch::chainTakesItsTurn_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("lastSender"); // empty: nothing heard since the start
    QTest::addColumn<int>("turns");          // takeover-afters of silence before it opens

    const QStringList one{kPrimary}, two{kPrimary, kFirstStandby},
        three{kPrimary, kFirstStandby, QStringLiteral("10.77.0.4")};
    QTest::newRow("the first standby, the primary silent") << one << kPrimary << 1;
    QTest::newRow("the first standby, nothing since the start") << one << QString() << 1;
    QTest::newRow("the second, the primary silent: the first's turn first") << two << kPrimary << 2;
    QTest::newRow("the second, nothing since the start") << two << QString() << 2;
    QTest::newRow("the second, the first standby silent after sending") << two << kFirstStandby << 1;
    QTest::newRow("the third, the primary silent") << three << kPrimary << 3;
    QTest::newRow("the third, the first standby silent") << three << kFirstStandby << 2;
}

void TestStandbyWatch::chainTakesItsTurn()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, lastSender);
    QFETCH(int, turns);
    Watch w(2500, chain);
    if (!lastSender.isEmpty()) {
        w.advance(300);
        w.hear(lastSender);
    }
    w.advance(qint64(turns) * 2500 - 1);
    QCOMPARE(w.watch.state(), State::Listening);
    w.advance(1);
    QCOMPARE(w.watch.state(), State::TakenOver);
    const QStringList said = w.log.containing("taking over");
    QCOMPARE(said.size(), 1);
    if (chain.size() > 1)
        QVERIFY2(said[0].contains(chain.join(", ")), qPrintable(said[0]));

    // Any PC before us in the chain sends again: we give back at its first frame.
    w.hear(chain.last());
    QCOMPARE(w.watch.state(), State::Listening);
    QCOMPARE(w.channel.calls, (QStringList{"open", "close"}));

    // Two of the chain sending in turn (one that does not hear the other): a line for each once.
    for (int i = 0; i < 100; ++i) {
        w.advance(500);
        w.hear(chain.first());
        w.hear(chain.last());
    }
    QSet<QString> heard{chain.first(), chain.last()};
    if (!lastSender.isEmpty())
        heard.insert(lastSender);
    QCOMPARE(w.log.containing("standby: hearing").size(), heard.size());
}

void TestStandbyWatch::twoStandbysNeverSendTogether()
{
    // The primary dies; the first standby takes over at its turn and its frames (its list names
    // the second) reach the second before the second's turn; then the first dies too.
    Watch first(2500, {kPrimary});
    Watch second(2500, {kPrimary, kFirstStandby});
    int bothOpen = 0;
    const auto run = [&](qint64 ms, bool primarySends) {
        for (qint64 t = 0; t < ms; t += 10) {
            first.advance(10);
            second.advance(10);
            const bool edge = first.clock.now().time().msec() == 0;
            if (edge && primarySends) {
                first.hear(kPrimary);
                second.hear(kPrimary);
            }
            // The first standby sends at each second edge while its channel is open.
            if (edge && first.channel.isOpen)
                second.hear(kFirstStandby);
            bothOpen += first.channel.isOpen && second.channel.isOpen;
        }
    };
    run(5000, true);
    run(20000, false);
    QCOMPARE(first.watch.state(), State::TakenOver);
    QCOMPARE(second.watch.state(), State::Listening);
    QVERIFY(second.channel.calls.isEmpty());
    QCOMPARE(second.log.containing("hearing the standby 10.77.0.3").size(), 1);

    first.watch.stop(); // the first standby dies
    first.channel.isOpen = false;
    run(5000 + 20, false);
    QCOMPARE(second.watch.state(), State::TakenOver);
    QCOMPARE(bothOpen, 0);
}

void TestStandbyWatch::whichShutdownsCount_data()
{
    QTest::addColumn<QString>("lastSender"); // the last frame heard, 500 ms before...
    QTest::addColumn<qint64>("silenceMs");   // ...this long before the shutdown arrives
    QTest::addColumn<QString>("sender");     // the shutdown's
    QTest::addColumn<bool>("counts");
    QTest::addColumn<QString>("logged"); // what the ignored one's line says

    QTest::newRow("the primary's own, while it sends")
        << kPrimary << qint64(500) << kPrimary << true << QString();
    QTest::newRow("the primary's own, at the end of takeover-after")
        << kPrimary << qint64(2500) << kPrimary << true << QString();
    QTest::newRow("replayed from the primary's address 30 s after it died")
        << kPrimary << qint64(30000) << kPrimary << false << "its last frame came 30.0 s before it";
    QTest::newRow("from another host while the primary sends")
        << kPrimary << qint64(500) << kOther << false << "the frames came from 10.77.0.1";
    QTest::newRow("from another host after the primary died")
        << kPrimary << qint64(30000) << kOther << false << "the frames came from 10.77.0.1";
    QTest::newRow("from the chain's standby while the primary sends")
        << kPrimary << qint64(500) << kFirstStandby << false << "the frames came from 10.77.0.1";
    QTest::newRow("from the chain's standby that was sending")
        << kFirstStandby << qint64(500) << kFirstStandby << true << QString();
    QTest::newRow("nothing heard yet")
        << QString() << qint64(500) << kPrimary << false << "no frame of the chain heard yet";
}

void TestStandbyWatch::whichShutdownsCount()
{
    QFETCH(QString, lastSender);
    QFETCH(qint64, silenceMs);
    QFETCH(QString, sender);
    QFETCH(bool, counts);
    QFETCH(QString, logged);
    Watch w(2500, {kPrimary, kFirstStandby});
    w.advance(100);
    if (!lastSender.isEmpty())
        w.hear(lastSender);
    w.advance(silenceMs);
    const State before = w.watch.state();
    // The remote shutdown: four datagrams to every clock, the standby among them.
    for (int i = 0; i < 4; ++i)
        w.watch.onDatagram(ShutdownBytes(), sender);
    if (counts) {
        QCOMPARE(w.watch.state(), State::StoodDown);
        QCOMPARE(w.log.containing("shut the clocks down").size(), 1);
        QCOMPARE(w.watch.stateText(), ExpectedText::kStandbyStoodDown);
        w.advance(60000);
        QVERIFY(w.channel.calls.isEmpty());
        // Frames of the chain again, then silence: a takeover as ever.
        w.hear(kPrimary);
        QCOMPARE(w.watch.state(), State::Listening);
        w.advance(5000);
        QCOMPARE(w.watch.state(), State::TakenOver);
        return;
    }
    QCOMPARE(w.watch.state(), before);
    QCOMPARE(w.watch.shutdownsIgnored(), quint64(4));
    const QStringList said = w.log.containing("remote shutdown from " + sender + " ignored");
    QCOMPARE(said.size(), 1); // the four datagrams: one line
    QVERIFY2(said[0].contains(logged), qPrintable(said[0]));
    // The standby goes on keeping the clocks (or takes over at its turn).
    w.advance(60000);
    QCOMPARE(w.watch.state(), State::TakenOver);
    QVERIFY(w.channel.isOpen);
}

void TestStandbyWatch::ignoredShutdownsAreLoggedAtMostEveryTenMinutes()
{
    Watch w;
    w.advance(3000);
    QCOMPARE(w.watch.state(), State::TakenOver);
    // A replayed shutdown every second for an hour, from another host.
    for (int s = 0; s < 3600; ++s) {
        w.watch.onDatagram(ShutdownBytes(), kOther);
        w.advance(1000);
    }
    QCOMPARE(w.watch.state(), State::TakenOver);
    const QStringList said = w.log.containing("ignored");
    QCOMPARE(said.size(), 6);
    QVERIFY2(said[1].contains("(599 more since the last such line)"), qPrintable(said[1]));
    QCOMPARE(w.watch.shutdownsIgnored(), quint64(3600));
}

void TestStandbyWatch::aClockApartIsWarnedOfNeverTakenOverFor_data()
{
    QTest::addColumn<qint64>("apartMs"); // the primary's clock ahead of ours
    QTest::addColumn<QString>("shown");  // seconds apart, as the state text shows them
    QTest::newRow("3 s ahead") << qint64(3000) << "3.0";
    QTest::newRow("3 s behind") << qint64(-3000) << "-3.0";
    QTest::newRow("exactly a second") << qint64(1000) << "1.0";
    QTest::newRow("an hour ahead") << qint64(3600000) << "3600.0";
}

void TestStandbyWatch::aClockApartIsWarnedOfNeverTakenOverFor()
{
    QFETCH(qint64, apartMs);
    QFETCH(QString, shown);
    Watch w;
    QSignalSpy told(&w.watch, &StandbyWatch::primaryDiffers);
    QSignalSpy states(&w.watch, &StandbyWatch::stateChanged);
    const auto hearFor = [&w](int seconds, qint64 ahead) {
        for (int i = 0; i < seconds; ++i) {
            w.advance(1000);
            w.watch.onDatagram(FrameFor(w.schedule, w.clock.now().addMSecs(ahead)), kPrimary);
        }
    };
    const QString plain = ExpectedText::kStandbyListening.arg(kPrimary);

    hearFor(30, apartMs);
    QCOMPARE(w.watch.state(), State::Listening);
    QVERIFY(w.channel.calls.isEmpty());
    QCOMPARE(w.watch.framesCounted(), quint64(30));
    QCOMPARE(w.watch.clocksApartMs(), std::optional<qint64>(apartMs));
    QCOMPARE(w.watch.stateText(), plain + ExpectedText::kStandbyClocksApart.arg(shown));
    QCOMPARE(states.size(), 1); // told once, not with every frame
    QStringList warnings = w.log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    for (const QString& part :
         {QStringLiteral("calibrate both PCs"), QStringLiteral("never a reason to take over"),
          QStringLiteral("%1 s from ours").arg(shown)})
        QVERIFY2(warnings[0].contains(part), qPrintable(warnings[0]));
    QCOMPARE(told.size(), 1);

    // While it lasts: again every 10 minutes, not more often.
    hearFor(570, apartMs);
    QCOMPARE(w.log.texts(QtWarningMsg).size(), 1);
    hearFor(1, apartMs);
    QCOMPARE(w.log.texts(QtWarningMsg).size(), 2);
    QCOMPARE(told.size(), 2);

    // Calibrated: the line says so once, the state text is plain again.
    hearFor(5, 0);
    QCOMPARE(w.log.containing("agrees with ours again").size(), 1);
    QCOMPARE(w.watch.stateText(), plain);
    QCOMPARE(w.watch.clocksApartMs(), std::nullopt);
    // Apart again within the 10 minutes: counted, said with the next warning.
    hearFor(5, apartMs);
    QCOMPARE(w.log.texts(QtWarningMsg).size(), 2);
    QCOMPARE(told.size(), 3); // its box the window's gate's to hold back
    QCOMPARE(w.watch.stateText(), plain + ExpectedText::kStandbyClocksApart.arg(shown));
    QCOMPARE(w.watch.state(), State::Listening);
    QVERIFY(w.channel.calls.isEmpty());
}

void TestStandbyWatch::aChannelThatDoesNotOpenIsSaidAndClosedAtTheGiveBack()
{
    // The channel retries by itself; the watch asks once per takeover and says why.
    Watch w;
    w.channel.failWith = ExpectedText::kSerialPortRefused;
    w.advance(2500);
    QCOMPARE(w.watch.state(), State::TakenOver);
    w.advance(60000);
    QCOMPARE(w.channel.calls, QStringList{"open"});
    const QStringList warnings = w.log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(ExpectedText::kSerialPortRefused), qPrintable(warnings[0]));
    // A retry of its own may open it meanwhile: the give-back closes it in any case.
    w.hear();
    QCOMPARE(w.channel.calls, (QStringList{"open", "close"}));
}

void TestStandbyWatch::warnsOncePerRunOfFramesThatDiffer_data()
{
    QTest::addColumn<QString>("primaryStart"); // the primary's only slot; empty: no slots at all
    QTest::addColumn<int>("primaryClockMs");   // the primary's clock ahead of ours
    QTest::addColumn<QString>("ourStart");     // ours
    QTest::addColumn<QStringList>("warning");  // what the warning must say; empty: no warning

    QTest::newRow("same schedule, same clock") << "19:00:00" << 0 << "19:00:00" << QStringList();
    QTest::newRow("same schedule, clocks 0.9 s apart") << "19:00:00" << 900 << "19:00:00" << QStringList();
    QTest::newRow("same schedule, clocks 0.9 s apart the other way")
        << "19:00:00" << -900 << "19:00:00" << QStringList();
    QTest::newRow("another slot") << "19:30:00" << 0 << "19:00:00"
                                  << QStringList{
                                         "frame for 18:59:31",
                                         "primary start 19:30:00 countdown 00:30:29 duration 00:30:00",
                                         "ours start 19:00:00 countdown 00:00:29 duration 00:30:00"};
    QTest::newRow("no slots of ours")
        << "19:00:00" << 0 << QString() << QStringList{"primary start 19:00:00", "ours no slots"};
    QTest::newRow("clocks 1.5 s apart")
        << "19:00:00" << 1500 << "19:00:00" << QStringList{"1.5 s", "carries 18:59:32", "read 18:59:30.500"};
}

void TestStandbyWatch::warnsOncePerRunOfFramesThatDiffer()
{
    QFETCH(QString, primaryStart);
    QFETCH(int, primaryClockMs);
    QFETCH(QString, ourStart);
    QFETCH(QStringList, warning);

    Watch w;
    // Our schedule as the row has it.
    const auto putOurs = [&] {
        if (ourStart.isEmpty())
            w.schedule.SlotCount = 0;
        else
            PutSchedule(w.schedule, {{ourStart, "00:30:00"}});
    };
    putOurs();
    ScheduleTable primarys;
    PutSchedule(primarys, {{primaryStart, "00:30:00"}});
    QSignalSpy told(&w.watch, &StandbyWatch::primaryDiffers);

    // Ten frames a second apart, each arriving when the primary's clock shows a new second.
    const auto hearTen = [&] {
        for (int i = 0; i < 10; ++i) {
            const QDateTime primaryNow = w.clock.now().addMSecs(primaryClockMs);
            const QDateTime edge = primaryNow.addMSecs(1000 - primaryNow.time().msec());
            w.advance(primaryNow.msecsTo(edge));
            w.watch.onDatagram(FrameFor(primarys, edge), kPrimary);
        }
    };
    hearTen();
    QCOMPARE(w.watch.framesCounted(), quint64(10));
    const QStringList warnings = w.log.texts(QtWarningMsg);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(told.size(), 0);
        return;
    }
    QCOMPARE(warnings.size(), 1);
    for (const QString& part : warning)
        QVERIFY2(warnings[0].contains(part), qPrintable(warnings[0]));
    QCOMPARE(told.size(), 1);

    // Ten frames that agree (the primary's schedule and clock are ours), then ten that differ
    // again as the row has them.
    const int ahead = primaryClockMs;
    const auto agree = [&] {
        w.schedule = primarys;
        primaryClockMs = 0;
        hearTen();
    };
    const auto differ = [&] {
        putOurs();
        primaryClockMs = ahead;
        hearTen();
    };

    // The frames agree again: the run ends. A new run is told again.
    agree();
    QCOMPARE(w.log.containing("with ours again").size(), 1);
    differ();
    // A new run within 10 minutes of the warning: counted, not logged; its box is the window's
    // gate's to hold back (test_standbywindow).
    QCOMPARE(w.log.texts(QtWarningMsg).size(), 1);
    QCOMPARE(told.size(), 2);
    // Runs that come and go for 10 minutes more (20 s a pair): one more warning, with the count.
    for (int i = 0; i < 35; ++i) {
        agree();
        differ();
    }
    const QStringList all = w.log.texts(QtWarningMsg);
    QCOMPARE(all.size(), 2);
    QVERIFY2(all[1].contains("more since the last such line"), qPrintable(all[1]));
    QCOMPARE(told.size(), 2 + 35);
    // Each warning's end is said once, not at every run's end.
    QCOMPARE(w.log.containing("with ours again").size(), 2);
}

namespace {

// The clocks' side of a run: which second each frame carried and who sent it.
struct AtTheClocks {
    struct Frame {
        qint64 atMs; // since the start of the run
        QDateTime second;
        QByteArray bytes;
        bool fromStandby;
    };
    QList<Frame> frames;
};

// The standby's frames reach the clocks only while its channel is open.
class GatedSender final : public FrameSender, public StandbyChannel {
public:
    GatedSender(AtTheClocks& clocks, const FakeClock& clock, const qint64& nowMs)
        : m_clocks(clocks), m_clock(clock), m_nowMs(nowMs)
    {
    }
    Result<> sendClockFrame(const ClockFrameBytes& frame, const QString&) override
    {
        if (m_open) {
            const QDateTime t = m_clock.now();
            m_clocks.frames.append({m_nowMs, t.addMSecs(-t.time().msec()), FrameBytes(frame), true});
        }
        return Done();
    }
    Result<> open() override
    {
        m_open = true;
        return Done();
    }
    void close() override { m_open = false; }

private:
    AtTheClocks& m_clocks;
    const FakeClock& m_clock;
    const qint64& m_nowMs;
    bool m_open = false;
};

} // namespace

void TestStandbyWatch::secondsAtTheClocks_data()
{
    QTest::addColumn<int>("killAtMs");     // the primary dies this long after the run starts
    QTest::addColumn<int>("restartAtMs");  // and comes back (its first frame at once, as at a start)
    QTest::addColumn<int>("standbyLagMs"); // the standby's clock behind the primary's
    QTest::addColumn<int>("takeoverAfterMs");
    QTest::newRow("killed just after a frame") << 10030 << 20400 << 0 << 2500;
    QTest::newRow("killed just before a frame") << 10990 << 20990 << 0 << 2500;
    QTest::newRow("standby 300 ms behind") << 10500 << 20100 << 300 << 2500;
    QTest::newRow("standby 300 ms ahead") << 10500 << 20700 << -300 << 2500;
    QTest::newRow("takeover after 2 s") << 10030 << 20000 << 0 << 2000;
    QTest::newRow("takeover after 1.5 s, back at the second edge") << 10000 << 16000 << 0 << 1500;
}

// The two PCs side by side, 10 ms at a time: the primary's frame leaves at each second edge of
// its clock, the standby's countdown ticks every 20 ms and sends through its gated channel.
void TestStandbyWatch::secondsAtTheClocks()
{
    QFETCH(int, killAtMs);
    QFETCH(int, restartAtMs);
    QFETCH(int, standbyLagMs);
    QFETCH(int, takeoverAfterMs);

    AtTheClocks clocks;
    qint64 nowMs = 0;
    FakeClock clock{kStart.addMSecs(-standbyLagMs)}; // the standby's
    FakeTimerFactory timers;
    ScheduleTable schedule;
    PutSchedule(schedule, {{"19:00:00", "00:30:00"}});
    GatedSender gate(clocks, clock, nowMs);
    ScriptedPrompter prompter;
    CountdownOutput countdown(clock, &schedule, &gate, prompter);
    StandbyWatch watch(clock, timers, gate, &schedule,
                       ListeningRule{{kPrimary}, [](const QString&) { return false; }}, takeoverAfterMs);
    LogCapture log{"subclock.standby"};
    watch.start();
    auto* poll = qobject_cast<FakeTimer*>(watch.pollTimer());
    QVERIFY(poll);

    bool primaryUp = true;
    bool firstAfterRestart = false;
    const qint64 runMs = restartAtMs + 10000;
    for (; nowMs <= runMs; nowMs += 10) {
        if (nowMs == killAtMs)
            primaryUp = false;
        if (nowMs == restartAtMs)
            primaryUp = firstAfterRestart = true;
        const QDateTime primaryNow = kStart.addMSecs(nowMs);
        if (primaryUp && (primaryNow.time().msec() == 0 || firstAfterRestart)) {
            const QDateTime second = primaryNow.addMSecs(-primaryNow.time().msec());
            const QByteArray bytes = FrameFor(schedule, second);
            clocks.frames.append({nowMs, second, bytes, false});
            watch.onDatagram(bytes, kPrimary);
            firstAfterRestart = false;
        }
        if (nowMs % 20 == 0)
            countdown.onDisplayTick();
        poll->fire();
        clock.advanceMs(10);
    }

    // Every frame of the standby is the one the primary would have sent for that second, and no
    // second went out twice from the standby.
    QSet<QDateTime> standbySeconds;
    for (const auto& f : clocks.frames)
        if (f.fromStandby) {
            QCOMPARE(f.bytes, FrameFor(schedule, f.second));
            QVERIFY2(!standbySeconds.contains(f.second), qPrintable(f.second.toString()));
            standbySeconds.insert(f.second);
        }
    QVERIFY(!standbySeconds.isEmpty());

    // The gap: from the primary's last frame to the standby's first, at most takeover-after and
    // the wait for the next second edge.
    qint64 lastOfPrimary = -1, firstOfStandby = -1;
    for (const auto& f : clocks.frames) {
        if (!f.fromStandby && f.atMs < killAtMs)
            lastOfPrimary = f.atMs;
        if (f.fromStandby && firstOfStandby < 0)
            firstOfStandby = f.atMs;
    }
    QVERIFY2(firstOfStandby - lastOfPrimary <= takeoverAfterMs + 1000,
             qPrintable(QStringLiteral("gap %1 ms").arg(firstOfStandby - lastOfPrimary)));
    // and its first frame comes at a second edge of its own clock
    QVERIFY(firstOfStandby > lastOfPrimary + takeoverAfterMs);

    // The give-back: from the primary's second frame after the restart on, only the primary
    // sends; at most one second has frames of both, and they are the same bytes.
    int primaryFramesSinceRestart = 0;
    QSet<QDateTime> primarySeconds;
    for (const auto& f : clocks.frames) {
        if (!f.fromStandby && f.atMs >= restartAtMs) {
            ++primaryFramesSinceRestart;
            primarySeconds.insert(f.second);
        }
        if (f.fromStandby)
            QVERIFY2(primaryFramesSinceRestart < 2,
                     qPrintable(QStringLiteral("standby frame at %1 ms").arg(f.atMs)));
    }
    QVERIFY(primarySeconds.intersect(standbySeconds).size() <= 1);
    QCOMPARE(watch.state(), State::Listening);
    QCOMPARE(log.containing("taking over").size(), 1);
    QCOMPARE(log.containing("primary back").size(), 1);
}

QTEST_GUILESS_MAIN(TestStandbyWatch)
#include "test_standbywatch.moc"
