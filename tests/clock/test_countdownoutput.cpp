// The countdown output on its own, driven by a fake clock: the texts it shows, the frames it
// hands to the sender, and how tick errors reach the operator.
#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "clock/countdownoutput.h"
#include "clock/framedecoder.h"
#include "clock/framesender.h"
#include "clock/tickerrors.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "schedule/scheduletable.h"
#include "schedule/timeofday.h"
#include "scriptedprompter.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace {

using Text = CountdownOutput::Text;

struct Slot {
    QString start;
    QString duration;
};

const QList<Slot> kOneSlot = {{"19:00:00", "00:30:00"}};
const QList<Slot> kThreeSlots = {
    {"08:00:00", "01:00:00"}, {"12:00:00", "00:30:00"}, {"23:00:00", "02:00:00"}};

void putSchedule(ScheduleTable& t, const QList<Slot>& slotList)
{
    t.SlotCount = 0;
    for (const Slot& s : slotList) {
        ++t.SlotCount;
        t.SlotStart[t.SlotCount] = s.start;
        t.SlotDuration[t.SlotCount] = s.duration;
        t.SlotEnd[t.SlotCount] = FormatLongTime(*ParseTimeOfDay(s.start) + *ParseTimeOfDay(s.duration));
    }
}

// Records every frame it is handed; answers with the error the test gives it.
class RecordingSender final : public FrameSender {
public:
    struct Sent {
        ClockFrameBytes frame;
        QString serialText;
    };
    Result<> sendClockFrame(const ClockFrameBytes& frame, const QString& serialText) override
    {
        sent.append({frame, serialText});
        return failWith ? Result<>(Failure(*failWith)) : Done();
    }
    QList<Sent> sent;
    std::optional<QString> failWith;
};

// The output on a schedule the test puts in, with every text change it told of mirrored.
// The output with its kept state open to the tests, to write it as something else might have.
class TouchableOutput : public CountdownOutput {
public:
    using CountdownOutput::CountdownOutput;
    using CountdownOutput::overwriteFrame;
    using CountdownOutput::overwriteSerialText;
    using CountdownOutput::overwriteShownCountdown;
    using CountdownOutput::overwriteText;
};

struct Output {
    explicit Output(const QDateTime& start, const QList<Slot>& slotList = {})
    {
        clock.set(start);
        prompter.strict = false;
        putSchedule(schedule, slotList);
        QObject::connect(&output, &CountdownOutput::textChanged,
                         [this](Text which, const QString& text) { shown[int(which)] = text; });
        for (int i = 0; i < 6; ++i)
            shown[i] = output.text(Text(i));
    }
    // One 20 ms period: the display tick, then the engine tick, as the two timers tick in the
    // same wake-up.
    void period(int ms = 20)
    {
        clock.advanceMs(ms);
        output.onDisplayTick();
        output.onEngineTick();
    }
    void periods(int count)
    {
        for (int i = 0; i < count; ++i)
            period();
    }
    QStringList times() const
    {
        return {output.text(Text::Start), output.text(Text::Countdown), output.text(Text::Duration)};
    }
    quint64 sends() const { return output.clockFrameSends(); }
    QStringList errors() const { return prompter.texts(ScriptedPrompter::Kind::Error); }

    ScheduleTable schedule;
    FakeClock clock;
    RecordingSender sender;
    ScriptedPrompter prompter;
    TouchableOutput output{clock, &schedule, &sender, prompter};
    std::array<QString, 6> shown; // what a window would show, from the changes told
};

QString hms(const DecodedGroup& g)
{
    return FormatClockTime(qint64(g.hour) * 3600 + g.minute * 60 + g.second);
}

QByteArray bytesOf(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

} // namespace

Q_DECLARE_METATYPE(QList<Slot>)
Q_DECLARE_METATYPE(std::function<void(Output&)>)

class TestCountdownOutput : public QObject {
    Q_OBJECT
private slots:
    void designTextsBeforeTheFirstTick();
    void oneFramePerSecond_data();
    void oneFramePerSecond();
    void engineTickWritesTexts_data();
    void engineTickWritesTexts();
    void emptyScheduleLeavesTexts();
    void engineBeforeTheFirstDisplayTick();
    void engineWorksFromTheShownSecond();
    void sameSecondSendsOnce();
    void engineRecomputesWhatMoved_data();
    void engineRecomputesWhatMoved();
    void onlyDateOrTimeChangedSendsNothing();
    void displayTickRebuildsTheFrame();
    void failedSendIsRepeatedAndShownOnce();
    void badSlotTextIsShownOnce();
    void noBoxInsideABox();
    void errorGate_data();
    void errorGate();
};

void TestCountdownOutput::designTextsBeforeTheFirstTick()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(19, 10, 5)), kOneSlot);
    QCOMPARE(o.output.text(Text::DateLine), ExpectedText::kDateLineDesignText);
    QCOMPARE(o.output.text(Text::Clock), QString("88:88:88"));
    QCOMPARE(o.times(), QStringList({"88:88:88", "88:88:88", "88:88:88"}));
    QCOMPARE(o.output.text(Text::BegunCount), ExpectedText::kBegunCountCaption);
    // The frame buffer holds the four markers and zeros; nothing was sent.
    for (int i = 0; i < 36; ++i)
        QCOMPARE(int(o.output.frame()[i]), i % 9 == 0 ? 0xAA : 0);
    QCOMPARE(o.output.serialText(), QString());
    QCOMPARE(o.sends(), quint64(0));
    QVERIFY(o.sender.sent.isEmpty());
}

// Runs a stretch of the day at 20 ms steps and looks at every frame handed to the sender.
void TestCountdownOutput::oneFramePerSecond_data()
{
    QTest::addColumn<QList<Slot>>("slotList");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("seconds");

    const QDate day(2024, 7, 2);
    QTest::newRow("into and out of a slot") << kOneSlot << QDateTime(day, QTime(18, 59, 50)) << 1830;
    QTest::newRow("off the second marks") << kOneSlot << QDateTime(day, QTime(19, 29, 50, 7)) << 20;
    QTest::newRow("across midnight, slot on air")
        << kThreeSlots << QDateTime(day, QTime(23, 59, 50, 13)) << 20;
    QTest::newRow("end of the slot after midnight")
        << kThreeSlots << QDateTime(day, QTime(0, 59, 55, 19)) << 10;
    QTest::newRow("from one slot to the next") << kThreeSlots << QDateTime(day, QTime(8, 59, 58, 1)) << 5;
}

void TestCountdownOutput::oneFramePerSecond()
{
    QFETCH(QList<Slot>, slotList);
    QFETCH(QDateTime, start);
    QFETCH(int, seconds);

    Output o(start, slotList);
    CountdownOutput& out = o.output;
    // The very first display tick already sends the frame of its second.
    out.onDisplayTick();
    QCOMPARE(o.sends(), quint64(1));
    out.onEngineTick();
    o.period();

    struct Sent {
        QByteArray bytes;
        QString serialText;
        QDate date;
        QString clock, start, countdown, duration, dateLine;
    };
    QList<Sent> sent;
    const int steps = seconds * 50;
    for (int i = 0; i < steps; ++i) {
        o.clock.advanceMs(20);
        const quint64 before = o.sends();
        const qsizetype handed = o.sender.sent.size();
        const QString shownBefore = out.text(Text::Clock);
        out.onDisplayTick();
        QVERIFY(o.sends() - before <= 1);
        QCOMPARE(quint64(o.sender.sent.size() - handed), o.sends() - before);
        // The frame leaves at the display tick that first shows its second, and only then.
        const bool newSecond = out.text(Text::Clock) != shownBefore;
        QCOMPARE(o.sends() != before, newSecond);
        if (o.sends() != before) {
            // What the sender was handed is the frame in the buffer and its serial text.
            QCOMPARE(bytesOf(o.sender.sent.last().frame), bytesOf(out.frame()));
            QCOMPARE(o.sender.sent.last().serialText, out.serialText());
            sent.append({bytesOf(out.frame()), out.serialText(), o.clock.now().date(), out.text(Text::Clock),
                         out.text(Text::Start), out.text(Text::Countdown), out.text(Text::Duration),
                         out.text(Text::DateLine)});
        }
        // The engine tick of the same wake-up finds the texts already right.
        const QStringList times = o.times();
        out.onEngineTick();
        QCOMPARE(o.times(), times);
        QCOMPARE(out.shownStart(), *ParseShownTime(out.text(Text::Start)));
        QCOMPARE(out.shownCountdown(), *ParseShownTime(out.text(Text::Countdown)));
        QCOMPARE(out.shownDuration(), *ParseShownTime(out.text(Text::Duration)));
        // Every change was told: a window following the signal shows the same texts.
        for (int t = 0; t < 6; ++t)
            QCOMPARE(o.shown[t], out.text(Text(t)));
    }

    // One frame for each second, in order: none missing, none twice.
    QCOMPARE(sent.size(), seconds);
    int previous = -1;
    for (const Sent& s : sent) {
        const DecodedFrame d = DecodeClockFrame(s.bytes);
        QCOMPARE(d.kind, DecodedFrame::Kind::Time);
        const int now = *ParseTimeOfDay(hms(d.groups[1]));
        if (previous >= 0)
            QCOMPARE(now, (previous + 1) % kSecondsPerDay);
        previous = now;

        // The frame is what the texts show, and what the engine gives for that very second.
        QCOMPARE(hms(d.groups[1]), s.clock);
        QCOMPARE(hms(d.groups[0]), s.start);
        QCOMPARE(hms(d.groups[2]), s.countdown);
        QCOMPARE(hms(d.groups[3]), s.duration);
        const auto expected = RunCountdown(o.schedule, now);
        QCOMPARE(QStringList({s.start, s.countdown, s.duration}), expected->texts);
        for (const DecodedGroup& g : d.groups)
            QCOMPARE(QDate(g.year, g.month, g.day), s.date);
        QCOMPARE(s.dateLine, DateLine(s.date));
        QCOMPARE(s.serialText,
                 BuildSerialFrameText(*reinterpret_cast<const ClockFrameBytes*>(s.bytes.constData())));
    }
    // The last second of the stretch was sent too.
    QCOMPARE(previous, *ParseTimeOfDay(o.clock.now().time().toString("HH:mm:ss")));
}

void TestCountdownOutput::engineTickWritesTexts_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("before the first")
        << QTime(7, 0, 0) << "0+3" << QStringList{"08:00:00", "01:00:00", "01:00:00"};
    QTest::newRow("between") << QTime(12, 30, 0) << "2+3" << QStringList{"23:00:00", "10:30:00", "02:00:00"};
    QTest::newRow("last on air") << QTime(23, 59, 59) << "3+3"
                                 << QStringList{"00:59:59", "01:00:01", "02:00:00"};
    QTest::newRow("after midnight") << QTime(0, 30, 0) << "0+3"
                                    << QStringList{"01:30:00", "00:30:00", "02:00:00"};
}

void TestCountdownOutput::engineTickWritesTexts()
{
    QFETCH(QTime, now);
    QFETCH(QStringList, times);
    Output o(QDateTime(QDate(2024, 7, 2), now), kThreeSlots);
    o.output.onDisplayTick();
    o.output.onEngineTick();
    QTEST(o.output.text(Text::BegunCount), "label");
    QCOMPARE(o.times(), times);
    QCOMPARE(o.output.shownStart(), *ParseShownTime(times[0]));
    QCOMPARE(o.output.shownCountdown(), *ParseShownTime(times[1]));
    QCOMPARE(o.output.shownDuration(), *ParseShownTime(times[2]));
}

void TestCountdownOutput::emptyScheduleLeavesTexts()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(19, 10, 5)));
    o.periods(100);
    QCOMPARE(o.times(), QStringList({"88:88:88", "88:88:88", "88:88:88"}));
    QCOMPARE(o.output.shownStart(), ShownTime{});
    QCOMPARE(o.output.text(Text::BegunCount), ExpectedText::kBegunCountCaption);
    // The first display tick sent the frame of the design texts, with zero values.
    QCOMPARE(o.sends(), quint64(1));
    const DecodedFrame first = DecodeClockFrame(bytesOf(o.sender.sent.first().frame));
    QCOMPARE(hms(first.groups[1]), QString("19:10:05"));
    QCOMPARE(hms(first.groups[2]), QString("00:00:00"));

    // Slots deleted later: the last texts stay.
    putSchedule(o.schedule, kOneSlot);
    o.periods(1);
    QCOMPARE(o.output.text(Text::Countdown), QString("00:19:53"));
    o.schedule.SlotCount = 0;
    o.periods(100);
    QCOMPARE(o.output.text(Text::Start), QString("00:10:07"));
    QCOMPARE(o.output.text(Text::Countdown), QString("00:19:53"));
    QCOMPARE(o.output.shownCountdown(), (ShownTime{0, 19, 53, 0}));
    QCoreApplication::processEvents();
    QVERIFY(o.errors().isEmpty());
}

// The two timers start together, so the engine may tick while the clock still shows its design
// text: that is no time to count from, and no error for the operator.
void TestCountdownOutput::engineBeforeTheFirstDisplayTick()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    o.output.onEngineTick();
    o.output.onEngineTick();
    QCoreApplication::processEvents();
    QVERIFY(o.errors().isEmpty());
    QCOMPARE(o.output.text(Text::Start), QString("88:88:88"));
    QVERIFY(o.sender.sent.isEmpty());
    o.output.onDisplayTick();
    o.output.onEngineTick();
    QCOMPARE(o.output.text(Text::Countdown), QString("00:00:30"));
}

void TestCountdownOutput::engineWorksFromTheShownSecond()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 990)), kOneSlot);
    o.output.onDisplayTick(); // shows 18:59:30
    o.clock.advanceMs(20);    // the clock is in the next second, the shown time is not
    o.output.onEngineTick();
    QCOMPARE(o.output.text(Text::Countdown), QString("00:00:30"));
    QCOMPARE(o.output.shownCountdown(), (ShownTime{0, 0, 30, 0}));

    // With no display tick the engine goes on with the frozen second.
    o.clock.advanceMs(600'000);
    o.output.onEngineTick();
    QCOMPARE(o.output.text(Text::Clock), QString("18:59:30"));
    QCOMPARE(o.output.text(Text::Countdown), QString("00:00:30"));
}

void TestCountdownOutput::sameSecondSendsOnce()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    o.periods(3);
    const quint64 settled = o.sends();
    QCOMPARE(settled, quint64(1));
    // The rest of the second: texts unchanged, nothing more goes out.
    o.periods(45);
    QCOMPARE(o.sends(), settled);
    QCOMPARE(o.output.text(Text::Clock), QString("18:59:30"));
    // The next second: the display tick that shows it computes its countdown and sends.
    o.clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 31)));
    o.output.onDisplayTick();
    QCOMPARE(o.sends(), settled + 1);
    QCOMPARE(o.output.prevCountdownText(), QString("00:00:29"));
    QCOMPARE(o.output.prevStartText(), o.output.text(Text::Start));
    QCOMPARE(hms(DecodeClockFrame(bytesOf(o.output.frame())).groups[2]), QString("00:00:29"));
    QCOMPARE(hms(DecodeClockFrame(bytesOf(o.sender.sent.last().frame)).groups[2]), QString("00:00:29"));
    // The engine tick right after it writes the same texts: nothing more goes out.
    o.output.onEngineTick();
    o.periods(20);
    QCOMPARE(o.sends(), settled + 1);
    QCOMPARE(o.sender.sent.size(), 2);
}

// Between two new seconds the engine tick still recomputes: whatever moved since its last
// computation (a slot text, the number of slots, a text or value it left) is worked out again
// within one engine tick and reaches the clocks with the display tick after it.
void TestCountdownOutput::engineRecomputesWhatMoved_data()
{
    QTest::addColumn<std::function<void(Output&)>>("change");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<bool>("sends");

    QTest::newRow("start edited") << std::function<void(Output&)>([](Output& o) {
        putSchedule(o.schedule, {{"19:00:10", "00:30:00"}});
    }) << QStringList{"19:00:10", "00:00:40", "00:30:00"}
                                  << true;
    QTest::newRow("duration edited in place") << std::function<void(Output&)>([](Output& o) {
        o.schedule.SlotDuration[1] = QStringLiteral("00:45:00");
        o.schedule.SlotEnd[1] = QStringLiteral("19:45:00");
    }) << QStringList{"19:00:00", "00:00:30", "00:45:00"}
                                              << false;
    // One character of a text written through the table's arrays, with nothing else assigned.
    QTest::newRow("start character written")
        << std::function<void(Output&)>([](Output& o) { o.schedule.SlotStart[1][7] = u'9'; })
        << QStringList{"19:00:09", "00:00:39", "00:30:00"} << true;
    QTest::newRow("duration character written")
        << std::function<void(Output&)>([](Output& o) { o.schedule.SlotDuration[1][3] = u'4'; })
        << QStringList{"19:00:00", "00:00:30", "00:40:00"} << false;
    QTest::newRow("slot added before") << std::function<void(Output&)>([](Output& o) {
        putSchedule(o.schedule, {{"18:59:00", "00:01:00"}, {"19:00:00", "00:30:00"}});
    }) << QStringList{"00:00:30", "00:00:30", "00:01:00"}
                                       << true;
    QTest::newRow("text written by hand") << std::function<void(Output&)>([](Output& o) {
        o.output.overwriteText(Text::Countdown, QStringLiteral("12:34:56"));
    }) << QStringList{"19:00:00", "00:00:30", "00:30:00"}
                                          << false;
    QTest::newRow("value changed by hand") << std::function<void(Output&)>([](Output& o) {
        o.output.overwriteShownCountdown(ShownTime{1, 2, 3, 0});
    }) << QStringList{"19:00:00", "00:00:30", "00:30:00"}
                                           << false;
}

void TestCountdownOutput::engineRecomputesWhatMoved()
{
    QFETCH(std::function<void(Output&)>, change);
    QFETCH(QStringList, times);
    QFETCH(bool, sends);
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    o.periods(10);
    const quint64 settled = o.sends();
    change(o);
    o.output.onEngineTick();
    QCOMPARE(o.times(), times);
    QCOMPARE(o.output.shownStart(), *ParseShownTime(times[0]));
    QCOMPARE(o.output.shownCountdown(), *ParseShownTime(times[1]));
    QCOMPARE(o.output.shownDuration(), *ParseShownTime(times[2]));
    QCOMPARE(o.sends(), settled);
    o.period();
    QCOMPARE(o.output.text(Text::Clock), QString("18:59:30"));
    QCOMPARE(o.sends(), settled + (sends ? 1 : 0));
    // The frame in the buffer carries the new values, sent or not.
    const DecodedFrame d = DecodeClockFrame(bytesOf(o.output.frame()));
    QCOMPARE(QStringList({hms(d.groups[0]), hms(d.groups[2]), hms(d.groups[3])}), times);
    if (sends)
        QCOMPARE(bytesOf(o.sender.sent.last().frame), bytesOf(o.output.frame()));
    o.periods(10);
    QCOMPARE(o.sends(), settled + (sends ? 1 : 0));
}

void TestCountdownOutput::onlyDateOrTimeChangedSendsNothing()
{
    // No schedule: the engine is idle, and only the date and the time move, across midnight.
    Output o(QDateTime(QDate(2024, 7, 6), QTime(23, 59, 58)));
    o.periods(2);
    const quint64 settled = o.sends();
    o.periods(150);
    QCOMPARE(o.output.text(Text::DateLine), ExpectedText::kDateLine.arg("2024", "07", "07", "日"));
    QCOMPARE(o.shown[int(Text::DateLine)], ExpectedText::kDateLine.arg("2024", "07", "07", "日"));
    QCOMPARE(o.output.text(Text::Clock), QString("00:00:01"));
    QCOMPARE(o.sends(), settled);

    // A change of the duration text alone sends nothing either.
    o.output.overwriteText(Text::Duration, "01:00:00");
    o.period();
    QCOMPARE(o.sends(), settled);
    // The start text does.
    o.output.overwriteText(Text::Start, "01:00:00");
    o.period();
    QCOMPARE(o.sends(), settled + 1);
}

void TestCountdownOutput::displayTickRebuildsTheFrame()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    o.periods(2);
    // Other bytes in the buffer: the next tick rebuilds all of it.
    ClockFrameBytes other;
    other.fill(0xFF);
    o.output.overwriteFrame(other);
    o.output.onDisplayTick();
    QCOMPARE(bytesOf(o.output.frame()).toHex(' ').toUpper(),
             QByteArray("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                        "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00"));
    QCOMPARE(o.output.serialText(), QString("1700164723250017001647232489481700164723004817001647230480"));
    QCOMPARE(o.output.text(Text::DateLine), ExpectedText::kDateLine.arg("2024", "07", "02", "二"));
    // So does the serial text, within the same second.
    o.output.overwriteSerialText(QStringLiteral("1700"));
    o.output.onDisplayTick();
    QCOMPARE(o.output.serialText(), QString("1700164723250017001647232489481700164723004817001647230480"));
}

// A send that fails leaves the remembered texts old: every following display tick hands the
// frame over again until one goes through; the operator is told once.
void TestCountdownOutput::failedSendIsRepeatedAndShownOnce()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    o.periods(2);
    QCOMPARE(o.sender.sent.size(), 1);
    o.sender.failWith = QStringLiteral("no route");
    o.clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 31)));
    o.output.onDisplayTick();
    QCOMPARE(o.sender.sent.size(), 2);
    QVERIFY(o.errors().isEmpty()); // not from inside the tick
    QCOMPARE(o.output.prevCountdownText(), QString("00:00:30"));
    o.periods(5);
    QCOMPARE(o.sender.sent.size(), 7);
    QCOMPARE(o.sends(), quint64(7));
    QCoreApplication::processEvents();
    QCOMPARE(o.errors(), QStringList{"no route"});

    // Through again: one more frame, then quiet for the rest of the second.
    o.sender.failWith.reset();
    o.periods(5);
    QCOMPARE(o.sender.sent.size(), 8);
    QCOMPARE(o.output.prevCountdownText(), QString("00:00:29"));
    // And failing again later is news: shown again once a minute has passed since the box.
    o.sender.failWith = QStringLiteral("no route");
    o.clock.advanceMs(BoxGate::kDefaultIntervalMs);
    o.clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 32)));
    o.period();
    QCoreApplication::processEvents();
    QCOMPARE(o.errors(), (QStringList{"no route", "no route"}));
}

void TestCountdownOutput::badSlotTextIsShownOnce()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kThreeSlots);
    o.schedule.SlotDuration[2] = QString(); // a damaged data file
    o.schedule.SlotEnd[2] = QString();
    o.clock.set(QDateTime(QDate(2024, 7, 2), QTime(12, 10, 0)));
    o.period();
    // Not from inside the tick: the box opens once the tick has returned.
    QVERIFY(o.errors().isEmpty());
    QCOMPARE(o.output.text(Text::BegunCount), QString("2+3"));
    QCoreApplication::processEvents();
    QCOMPARE(o.errors(), QStringList{ExpectedText::kInvalidTime.arg("")});

    // The same error on every following tick: no more boxes; the display goes on.
    for (int i = 0; i < 200; ++i) {
        o.period();
        QCoreApplication::processEvents();
    }
    QCOMPARE(o.errors().size(), 1);
    QCOMPARE(o.output.text(Text::Clock), QString("12:10:04"));

    // Repaired, and damaged again later: told again.
    putSchedule(o.schedule, kThreeSlots);
    o.period();
    QCOMPARE(o.output.text(Text::Start), QString("00:10:04"));
    o.schedule.SlotEnd[2] = QStringLiteral("12:77:00");
    o.periods(10);
    QCoreApplication::processEvents();
    QCOMPARE(o.errors(),
             (QStringList{ExpectedText::kInvalidTime.arg(""), ExpectedText::kInvalidTime.arg("12:77:00")}));
}

void TestCountdownOutput::noBoxInsideABox()
{
    Output o(QDateTime(QDate(2024, 7, 2), QTime(12, 10, 0)), kThreeSlots);
    o.schedule.SlotEnd[2] = QStringLiteral("bad");
    int nested = 0;
    // While the first box is open the ticks go on, and the slot text changes to another bad one.
    o.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        if (nested++ > 0)
            return;
        for (int i = 0; i < 50; ++i) {
            o.period();
            QCoreApplication::processEvents();
        }
        o.schedule.SlotEnd[2] = QStringLiteral("worse");
        for (int i = 0; i < 50; ++i) {
            o.period();
            QCoreApplication::processEvents();
        }
        QCOMPARE(o.errors().size(), 1); // the second waits for the first to close
    };
    o.period();
    QCoreApplication::processEvents();
    QCOMPARE(o.prompter.maxDepth, 1);
    QCOMPARE(o.errors(),
             (QStringList{ExpectedText::kInvalidTime.arg("bad"), ExpectedText::kInvalidTime.arg("worse")}));
    o.periods(50);
    QCoreApplication::processEvents();
    QCOMPARE(o.errors().size(), 2);
}

// Events: "e:<text>" / "s:<text>" an engine / send tick failed, "e" / "s" one went through,
// "t" the operator is shown the next box. Boxes still waiting at the end are shown last.
void TestCountdownOutput::errorGate_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("persisting error once") << QStringList{"e:A", "t", "e:A", "e:A", "t"} << QStringList{"A"};
    QTest::newRow("again after a good tick") << QStringList{"e:A", "t", "e", "e:A"} << QStringList{"A", "A"};
    QTest::newRow("a changed error is news")
        << QStringList{"e:A", "e:B", "t", "e:B"} << QStringList{"A", "B"};
    QTest::newRow("sources kept apart")
        << QStringList{"s:X", "e:A", "t", "s:X", "e", "s:X", "t"} << QStringList{"X", "A"};
    QTest::newRow("a send going through clears the send error only")
        << QStringList{"s:X", "e:A", "t", "t", "s", "e:A", "s:X"} << QStringList{"X", "A", "X"};
    QTest::newRow("a text already waiting is not queued twice")
        << QStringList{"e:A", "s:A", "e", "e:A"} << QStringList{"A"};
    QTest::newRow("back and forth while a box is open")
        << QStringList{"e:A", "t", "e:B", "e:A", "e:B", "e:A"} << QStringList{"A", "B", "A"};
}

void TestCountdownOutput::errorGate()
{
    QFETCH(QStringList, events);
    TickErrorGate gate;
    QStringList shown;
    for (const QString& e : events) {
        if (e == "t") {
            if (const auto text = gate.takeNext())
                shown.append(*text);
            continue;
        }
        const auto source = e.startsWith('e') ? TickErrorGate::Engine : TickErrorGate::Send;
        if (e.size() == 1)
            gate.succeed(source);
        else
            gate.fail(source, e.mid(2));
    }
    while (const auto text = gate.takeNext())
        shown.append(*text);
    QTEST(shown, "shown");
    QVERIFY(!gate.hasPending());
}

QTEST_GUILESS_MAIN(TestCountdownOutput)
#include "test_countdownoutput.moc"
