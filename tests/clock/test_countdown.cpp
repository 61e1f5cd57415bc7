// The countdown engine: which slot the clocks count for, and what the three panels read.
#include "clock/countdown.h"
#include "schedule/timeofday.h"

#include <QTest>

namespace {

// Start and duration are kept as text because that is the form ScheduleTable holds them in. The
// end is left out, since table() derives it.
struct Slot {
    QString start;
    QString duration;
};

// The table as the data file leaves it: the end is start + duration in the long time format.
ScheduleTable table(const QList<Slot>& slotList)
{
    ScheduleTable t;
    for (const Slot& s : slotList) {
        // The count goes up before it is used as the index, so slots are numbered from 1 and
        // SlotCount is also the index of the last one.
        ++t.SlotCount;
        t.SlotStart[t.SlotCount] = s.start;
        t.SlotDuration[t.SlotCount] = s.duration;
        // Both texts are dereferenced without a check, so they must parse. Tests that need damaged
        // text write it into the finished table instead. For a slot of 23:00:00 plus 02:00:00 the
        // sum is 90000 seconds, past the 86400 of a day, and the rows below expect that slot to
        // end at 01:00:00.
        t.SlotEnd[t.SlotCount] = FormatLongTime(*ParseTimeOfDay(s.start) + *ParseTimeOfDay(s.duration));
    }
    return t;
}

int at(const char* text)
{
    // The result is dereferenced unchecked, so pass only literals that are readable times.
    return *ParseTimeOfDay(QString::fromLatin1(text));
}

const QList<Slot> kOneSlot = {{"19:00:00", "00:30:00"}};
// The last slot crosses midnight, so one table covers gaps between slots, a slot running into the
// next day, and the early hours before the first start.
const QList<Slot> kThreeSlots = {
    {"08:00:00", "01:00:00"}, {"12:00:00", "00:30:00"}, {"23:00:00", "02:00:00"}};
const QList<Slot> kBackToBack = {{"08:00:00", "01:00:00"}, {"09:00:00", "00:30:00"}};
const QList<Slot> kEndsAtMidnight = {{"12:00:00", "01:00:00"}, {"23:30:00", "00:30:00"}};

} // namespace

// QFETCH and addColumn pass the slot list through Qt's meta-type system, which needs this
// declaration. It has to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(QList<Slot>)

class TestCountdown : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared here. A slot with the _data suffix is
    // not a test itself: it fills the rows for the function of the same name, which then runs once
    // per row.
    void panels_data();
    void panels();
    void emptyScheduleGivesNothing();
    void unreadableSlotText_data();
    void unreadableSlotText();
    void theFirstUnreadableTextEndsTheTick_data();
    void theFirstUnreadableTextEndsTheTick();
    void brokenOrderShowsMagnitudes();
    void formatting_data();
    void formatting();
    void shownTimeReadsBack_data();
    void shownTimeReadsBack();
};

void TestCountdown::panels_data()
{
    QTest::addColumn<QList<Slot>>("slotList");
    QTest::addColumn<QString>("now");
    // The number of slots whose start is at or before now. It stays 0 after midnight even while
    // yesterday's last slot is still running.
    QTest::addColumn<int>("begun");
    // The first panel has two meanings: time elapsed while a slot is on air, otherwise the start
    // time of the slot being waited for.
    QTest::addColumn<QString>("start");
    // Time left while a slot is on air, otherwise the time until the awaited slot starts.
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<QString>("duration");

    // Values are streamed by position, so their order and types must match the addColumn calls
    // above. p2, p3 and p8 land in start, countdown and duration.
    const auto row = [](const char* name, const QList<Slot>& slotList, const char* now, int begun,
                        const char* p2, const char* p3, const char* p8) {
        QTest::newRow(name) << slotList << QString(now) << begun << QString(p2) << QString(p3) << QString(p8);
    };
    // One slot, 19:00:00 for 00:30:00.
    row("one: midnight", kOneSlot, "00:00:00", 0, "19:00:00", "19:00:00", "00:30:00");
    row("one: half a minute before", kOneSlot, "18:59:30", 0, "19:00:00", "00:00:30", "00:30:00");
    row("one: start second is on air", kOneSlot, "19:00:00", 1, "00:00:00", "00:30:00", "00:30:00");
    row("one: inside", kOneSlot, "19:10:05", 1, "00:10:05", "00:19:55", "00:30:00");
    // The last slot of the table keeps its end second: 30 minutes elapsed, nothing left. Slots
    // before the last give it up, as the row for 09:00:00 shows.
    row("one: end second still on air", kOneSlot, "19:30:00", 1, "00:30:00", "00:00:00", "00:30:00");
    // With the last slot over, the count runs to the first start of the next day: 19:00:00 +
    // 24:00:00 - 19:30:01 = 23:29:59.
    row("one: over, counts to tomorrow", kOneSlot, "19:30:01", 1, "19:00:00", "23:29:59", "00:30:00");
    row("one: last second of the day", kOneSlot, "23:59:59", 1, "19:00:00", "19:00:01", "00:30:00");

    // Three slotList, the last from 23:00:00 to 01:00:00 next day.
    row("three: yesterday's slot on air", kThreeSlots, "00:30:00", 0, "01:30:00", "00:30:00", "02:00:00");
    // No slot of today has begun, so elapsed time is taken from yesterday's start: 01:00:00 +
    // 24:00:00 - 23:00:00 = 02:00:00.
    row("three: its end second", kThreeSlots, "01:00:00", 0, "02:00:00", "00:00:00", "02:00:00");
    row("three: then the first slot", kThreeSlots, "01:00:01", 0, "08:00:00", "06:59:59", "01:00:00");
    row("three: first starts", kThreeSlots, "08:00:00", 1, "00:00:00", "01:00:00", "01:00:00");
    row("three: first's last second", kThreeSlots, "08:59:59", 1, "00:59:59", "00:00:01", "01:00:00");
    // A slot that is not the last is over in its end second, so the panels already show the
    // 12:00:00 start and 12:00:00 - 09:00:00 = 3 hours to go.
    row("three: first over at its end", kThreeSlots, "09:00:00", 1, "12:00:00", "03:00:00", "00:30:00");
    row("three: second over at its end", kThreeSlots, "12:30:00", 2, "23:00:00", "10:30:00", "02:00:00");
    row("three: last starts", kThreeSlots, "23:00:00", 3, "00:00:00", "02:00:00", "02:00:00");
    // The end lies on the next day, so the time left is 25:00:00 - 23:59:59 = 01:00:01.
    row("three: last before midnight", kThreeSlots, "23:59:59", 3, "00:59:59", "01:00:01", "02:00:00");

    // The second slot starts the second the first ends.
    row("back to back: handover", kBackToBack, "09:00:00", 2, "00:00:00", "00:30:00", "00:30:00");
    row("back to back: just before", kBackToBack, "08:59:59", 1, "00:59:59", "00:00:01", "01:00:00");
    row("back to back: last's end", kBackToBack, "09:30:00", 2, "00:30:00", "00:00:00", "00:30:00");

    // A last slot that ends exactly at midnight counts as running past it.
    row("midnight end: before", kEndsAtMidnight, "23:59:59", 2, "00:29:59", "00:00:01", "00:30:00");
    // The begun count has dropped to 0 with the new day, yet the slot from 23:30:00 still owns
    // this second, with its full 30 minutes elapsed.
    row("midnight end: its end second", kEndsAtMidnight, "00:00:00", 0, "00:30:00", "00:00:00", "00:30:00");
    row("midnight end: then the first", kEndsAtMidnight, "00:00:01", 0, "12:00:00", "11:59:59", "01:00:00");
}

void TestCountdown::panels()
{
    // QFETCH looks a column up by the variable's name, so these names must equal the strings given
    // to addColumn.
    QFETCH(QList<Slot>, slotList);
    QFETCH(QString, now);
    QFETCH(int, begun);

    const auto r = RunCountdown(table(slotList), *ParseTimeOfDay(now));
    // QVERIFY leaves the function on failure, which keeps the dereferences below from touching an
    // empty result.
    QVERIFY(r);
    QCOMPARE(r->error, QString());
    QCOMPARE(r->begunCount, std::optional<int>(begun));
    // value() gives an empty string for a missing index, so a list that is too short shows up as a
    // failed comparison rather than an out-of-range access.
    QTEST(r->texts.value(0), "start");
    QTEST(r->texts.value(1), "countdown");
    QTEST(r->texts.value(2), "duration");
    QVERIFY(r->complete());
}

void TestCountdown::emptyScheduleGivesNothing()
{
    ScheduleTable t;
    QVERIFY(!RunCountdown(t, at("12:00:00")));
    // Old texts above the count are not slotList.
    t.SlotStart[1] = "08:00:00";
    // SlotCount is still 0 here, so filled entries alone must not produce a result.
    t.SlotDuration[1] = "01:00:00";
    t.SlotEnd[1] = "9:00:00";
    QVERIFY(!RunCountdown(t, at("12:00:00")));
}

void TestCountdown::unreadableSlotText_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("column"); // 0 start, 1 duration, 2 end
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("counted"); // the begun count was finished before the error
    // The panel texts already produced when the error struck. Three entries mean the damaged text
    // was not needed and the tick completes.
    QTest::addColumn<QStringList>("written");

    // Three slotList 08:00-09:00, 12:00-12:30, 23:00-01:00.
    QTest::newRow("any start breaks the count")
        << 2 << 0 << QString() << "10:00:00" << false << QStringList();
    // At 10:00:00 slot 3 is far off, but counting the begun slots reads its start as well, so the
    // count is left unfinished.
    QTest::newRow("damaged start") << 3 << 0 << "23:0x:00"
                                   << "10:00:00" << false << QStringList();
    // At 08:30:00 slot 1 has begun, and its end decides whether it is still on air. That comes
    // after the count and before the first panel.
    QTest::newRow("end read by the on-air test") << 1 << 2 << "25:00:00"
                                                 << "08:30:00" << true << QStringList();
    QTest::newRow("duration read last: two panels written")
        << 1 << 1 << ""
        << "08:30:00" << true << QStringList{"00:30:00", "00:30:00"};
    // With nothing begun at 06:00:00, the last slot's end is needed to tell whether yesterday's
    // slot is still running.
    QTest::newRow("last end read by the wrap test") << 3 << 2 << "x"
                                                    << "06:00:00" << true << QStringList();
    QTest::newRow("a slot not used is not read")
        << 2 << 1 << ""
        << "08:30:00" << true << QStringList{"00:30:00", "00:30:00", "01:00:00"};
}

void TestCountdown::unreadableSlotText()
{
    QFETCH(int, slot);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, now);
    QFETCH(bool, counted);
    QFETCH(QStringList, written);

    // The table is built from good texts first, because table() could not work out an end from a
    // damaged one.
    ScheduleTable t = table(kThreeSlots);
    (column == 0 ? t.SlotStart : column == 1 ? t.SlotDuration : t.SlotEnd)[slot] = text;
    const auto r = RunCountdown(t, *ParseTimeOfDay(now));
    QVERIFY(r);
    QCOMPARE(r->texts, written);
    QCOMPARE(r->begunCount.has_value(), counted);
    // A full list is the signal for the row whose damage goes unread; the other rows must stop
    // incomplete and name the damaged text.
    if (written.size() == 3) {
        QVERIFY(r->complete());
    } else {
        QVERIFY(!r->complete());
        QCOMPARE(r->error, InvalidTimeText(text));
    }
}

// Two damaged texts: the tick ends at the first one it reads, which is the one said; the second
// neither replaces it nor lets a later panel (worked out from what the first broke) be written.
void TestCountdown::theFirstUnreadableTextEndsTheTick_data()
{
    QTest::addColumn<int>("firstSlot");
    QTest::addColumn<int>("firstColumn"); // 0 start, 1 duration, 2 end
    QTest::addColumn<int>("secondSlot");
    QTest::addColumn<int>("secondColumn");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<QStringList>("written");

    // Three slots 08:00-09:00, 12:00-12:30, 23:00-01:00.
    QTest::newRow("two starts: the count stops at the first")
        << 1 << 0 << 3 << 0 << "10:00:00" << false << QStringList();
    // Both texts belong to the slot on air, but its end is read before its duration, so no panel
    // has been written yet.
    QTest::newRow("on-air test, then the duration")
        << 1 << 2 << 1 << 1 << "08:30:00" << true << QStringList();
    QTest::newRow("the wrap test, then the first slot's duration")
        << 3 << 2 << 1 << 1 << "00:30:00" << true << QStringList();
    QTest::newRow("the duration after two panels, then a start never read")
        << 1 << 1 << 2 << 1 << "08:30:00" << true << QStringList{"00:30:00", "00:30:00"};
}

void TestCountdown::theFirstUnreadableTextEndsTheTick()
{
    QFETCH(int, firstSlot);
    QFETCH(int, firstColumn);
    QFETCH(int, secondSlot);
    QFETCH(int, secondColumn);
    QFETCH(QString, now);
    QFETCH(bool, counted);
    QFETCH(QStringList, written);

    ScheduleTable t = table(kThreeSlots);
    const auto damage = [&t](int slot, int column, const QString& text) {
        (column == 0 ? t.SlotStart : column == 1 ? t.SlotDuration : t.SlotEnd)[slot] = text;
    };
    // The two texts differ so that the error message shows which of them was read first.
    damage(firstSlot, firstColumn, QStringLiteral("first"));
    damage(secondSlot, secondColumn, QStringLiteral("second"));
    const auto r = RunCountdown(t, *ParseTimeOfDay(now));
    QVERIFY(r);
    QCOMPARE(r->error, InvalidTimeText(QStringLiteral("first")));
    QCOMPARE(r->begunCount.has_value(), counted);
    QCOMPARE(r->texts, written);
    QVERIFY(!r->complete());
}

void TestCountdown::brokenOrderShowsMagnitudes()
{
    // Slots out of order (a damaged file): amounts go negative and show without a sign.
    ScheduleTable t = table({{"12:00:00", "01:00:00"}, {"08:00:00", "00:30:00"}});
    // now 10:00: one begun (08:00), n < N, now >= E[1] = 13:00 fails, so row 7 with slot 1:
    // elapsed 10:00 - 12:00 = -2 h, left 13:00 - 10:00.
    const auto r = RunCountdown(t, at("10:00:00"));
    QVERIFY(r && r->complete());
    // Elapsed time is -2 hours and is shown as 02:00:00. The extra parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    QCOMPARE(r->texts, (QStringList{"02:00:00", "03:00:00", "01:00:00"}));

    // The first start after the second: both counted at 12:30, last slot (08:00-08:30) over,
    // so the count runs to slot 1 of tomorrow: 12:00 + 24:00 - 12:30.
    const auto r2 = RunCountdown(t, at("12:30:00"));
    QVERIFY(r2 && r2->complete());
    QCOMPARE(r2->texts, (QStringList{"12:00:00", "23:30:00", "01:00:00"}));
}

void TestCountdown::formatting_data()
{
    // The amount is signed and not limited to one day, as the last three rows need.
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("two digits each") << qint64(9 * 3600 + 5 * 60 + 3) << "09:05:03";
    QTest::newRow("last second") << qint64(86399) << "23:59:59";
    // Whole days drop out, so 86400 seconds reads the same as zero.
    QTest::newRow("a whole day") << qint64(86400) << "00:00:00";
    QTest::newRow("negative: no sign") << qint64(-90) << "00:01:30";
    // The sign is dropped and then whole days: 86401 - 86400 leaves 1 second.
    QTest::newRow("negative beyond a day") << qint64(-86401) << "00:00:01";
}

void TestCountdown::formatting()
{
    QFETCH(qint64, amount);
    QTEST(FormatClockTime(amount), "text");
}

void TestCountdown::shownTimeReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::newRow("panel text") << "19:10:05" << true << 19 << 10 << 5;
    QTest::newRow("midnight") << "00:00:00" << true << 0 << 0 << 0;
    QTest::newRow("last second") << "23:59:59" << true << 23 << 59 << 59;
    // Each field is out of range for a time, so no value may come back. The zeros only fill the
    // columns and are not fetched.
    QTest::newRow("design text") << "88:88:88" << false << 0 << 0 << 0;
}

void TestCountdown::shownTimeReadsBack()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto t = ParseShownTime(text);
    QCOMPARE(t.has_value(), valid);
    // Only a valid row has a value to dereference, so the comparison of fields stays inside this
    // branch.
    if (valid) {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QCOMPARE(*t, (ShownTime{quint16(hour), quint16(minute), quint16(second), 0}));
    }
}

// Generates a main() that runs the tests without creating an application object, so code under
// test here must not depend on one or on an event loop.
QTEST_APPLESS_MAIN(TestCountdown)
#include "test_countdown.moc"
