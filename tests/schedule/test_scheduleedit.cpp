// The rules for adding, modifying, sorting and deleting slots, on the table alone.
#include "schedule/scheduleedit.h"
#include "schedule/timeofday.h"

#include <QTest>

// Lets the verdict be a column type for addColumn and QFETCH. The macro must stand outside any
// namespace and before the first use of the type that way.
Q_DECLARE_METATYPE(SlotVerdict)

namespace {

// Slots given as "start+duration"; the end is worked out as the editor stores it. A part that
// is no time is stored as it stands (a hand-edited file), with that text as its end as well.
ScheduleTable tableOf(const QStringList& list)
{
    ScheduleTable t;
    for (const QString& s : list) {
        const QStringList f = s.split('+');
        // Slots are numbered from 1, so the count goes up first and is then the new slot's place;
        // place 0 is not written.
        ++t.SlotCount;
        t.SlotStart[t.SlotCount] = f.value(0);
        t.SlotDuration[t.SlotCount] = f.value(1);
        const auto a = ParseTimeOfDay(f.value(0));
        const auto b = ParseTimeOfDay(f.value(1));
        // The end wraps at midnight: 23:30:00+01:00:00 is 84600 + 3600 = 88200 seconds, less 86400
        // leaves 1800, stored as 0:30:00. An end earlier than its start is how a slot across
        // midnight looks in the table.
        t.SlotEnd[t.SlotCount] = a && b ? FormatLongTime((*a + *b) % 86400) : f.value(0);
    }
    return t;
}

// One text for each slot from 1 to the count, as start+duration=end, so a single comparison checks
// the order, the number of slots and that the three texts of a slot stayed together.
QStringList slotsOf(const ScheduleTable& t)
{
    QStringList out;
    for (int n = 1; n <= t.SlotCount; ++n)
        out << t.SlotStart[n] + '+' + t.SlotDuration[n] + '=' + t.SlotEnd[n];
    return out;
}

const QStringList kOneSlot{"19:00:00+00:30:00"};
// The second slot ends at 0:30:00 the next day.
const QStringList kAcrossMidnight{"08:00:00+01:00:00", "23:30:00+01:00:00"};
const QStringList kThree{"08:00:00+01:00:00", "12:00:00+01:00:00", "23:30:00+01:00:00"};

} // namespace

// The tests build their tables afresh and share just the constant lists above, so their order is
// free.
class TestScheduleEdit : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void badTableText_data();
    void badTableText();
    void place();
    void sort_data();
    void sort();
    void sortStopsAtABadText();
    void deleteOne_data();
    void deleteOne();
    void deleteAll();
};

// A row is a table, the number of the slot being replaced, the two typed texts and what
// CheckSlot() must answer. The end is expected for refused slots too, except where the input is no
// time.
void TestScheduleEdit::check_data()
{
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<int>("replaced"); // 0: adding
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<SlotVerdict>("verdict");
    QTest::addColumn<QString>("end");

    using V = SlotVerdict;
    // Against the one slot 19:00:00 - 19:30:00.
    QTest::newRow("starts when the other ends") << kOneSlot << 0 << "19:30:00"
                                                << "00:30:00" << V::Accepted << "20:00:00";
    // Touching is no overlap: a slot may begin at the second another ends, and end at the second
    // another begins.
    QTest::newRow("ends when the other starts") << kOneSlot << 0 << "18:30:00"
                                                << "00:30:00" << V::Accepted << "19:00:00";
    QTest::newRow("inside") << kOneSlot << 0 << "19:15:00"
                            << "00:05:00" << V::Overlapping << "19:20:00";
    QTest::newRow("end inside") << kOneSlot << 0 << "18:45:00"
                                << "00:30:00" << V::Overlapping << "19:15:00";
    QTest::newRow("start inside") << kOneSlot << 0 << "19:20:00"
                                  << "00:30:00" << V::Overlapping << "19:50:00";
    QTest::newRow("around") << kOneSlot << 0 << "18:00:00"
                            << "02:00:00" << V::Overlapping << "20:00:00";
    QTest::newRow("the same slot") << kOneSlot << 0 << "19:00:00"
                                   << "00:30:00" << V::Overlapping << "19:30:00";
    // A slot of no length takes up no time, so at another's start it merely touches it.
    QTest::newRow("same start, no length") << kOneSlot << 0 << "19:00:00"
                                           << "00:00:00" << V::Accepted << "19:00:00";
    QTest::newRow("ending at a slot of no length") << QStringList{"10:00:00+00:00:00"} << 0 << "09:00:00"
                                                   << "01:00:00" << V::Accepted << "10:00:00";
    QTest::newRow("starting at a slot of no length") << QStringList{"10:00:00+00:00:00"} << 0 << "10:00:00"
                                                     << "01:00:00" << V::Accepted << "11:00:00";
    // Two slots of no length at one time are the same slot twice, and that is refused although
    // neither takes any time.
    QTest::newRow("a slot of no length twice") << QStringList{"10:00:00+00:00:00"} << 0 << "10:00:00"
                                               << "00:00:00" << V::Overlapping << "10:00:00";
    // The end is written without a leading zero on the hour, while the typed start keeps its own.
    QTest::newRow("earlier slot") << kOneSlot << 0 << "09:00:00"
                                  << "00:30:00" << V::Accepted << "9:30:00";
    QTest::newRow("across midnight") << kOneSlot << 0 << "23:30:00"
                                     << "01:00:00" << V::Accepted << "0:30:00";
    // 82800 + 3600 is 86400, which wraps to 0. The end is 0:00:00 and never 24:00:00.
    QTest::newRow("ends at midnight") << kOneSlot << 0 << "23:00:00"
                                      << "01:00:00" << V::Accepted << "0:00:00";
    QTest::newRow("across, starts before the last ends") << kOneSlot << 0 << "19:20:00"
                                                         << "06:00:00" << V::Overlapping << "1:20:00";
    // 82800 + 73800 = 156600, less 86400 is 70200: the end is 19:30:00 the next day, past the
    // 19:00:00 where the other slot starts.
    QTest::newRow("across, ends after the first starts") << kOneSlot << 0 << "23:00:00"
                                                         << "20:30:00" << V::Overlapping << "19:30:00";
    // 70200 + 84600 = 154800, less 86400 is 68400. The new slot runs from the other's end right
    // round to its start and fills the rest of the day.
    QTest::newRow("across, touching both ends") << kOneSlot << 0 << "19:30:00"
                                                << "23:30:00" << V::Accepted << "19:00:00";

    // A slot across midnight already there.
    QTest::newRow("second across midnight")
        << QStringList{"19:00:00+00:30:00", "23:30:00+01:00:00"} << 0 << "22:00:00"
        << "03:00:00" << V::SecondAcrossMidnight << "1:00:00";
    // The slot in the table ends at 0:00:00, before its own start, and so counts as across
    // midnight. The new one would also cover 19:00:00 to 19:30:00, so the verdict shows that a
    // second slot across midnight is reported ahead of an overlap.
    QTest::newRow("ending at midnight counts as across")
        << QStringList{"19:00:00+00:30:00", "23:00:00+01:00:00"} << 0 << "01:00:00"
        << "23:30:00" << V::SecondAcrossMidnight << "0:30:00";
    // With a slot across midnight in the table, the rows from here accept a new slot from the
    // earliest end, 9:00:00, up to the start of the one across, 23:30:00. One that ends at 7:30:00
    // is before that room and is refused.
    QTest::newRow("ends before the first slot ends") << kAcrossMidnight << 0 << "07:00:00"
                                                     << "00:30:00" << V::Overlapping << "7:30:00";
    QTest::newRow("between the two") << kAcrossMidnight << 0 << "10:00:00"
                                     << "01:00:00" << V::Accepted << "11:00:00";
    QTest::newRow("after the start of the one across") << kAcrossMidnight << 0 << "23:40:00"
                                                       << "00:10:00" << V::Overlapping << "23:50:00";
    QTest::newRow("in the morning part of the one across") << kAcrossMidnight << 0 << "00:10:00"
                                                           << "00:30:00" << V::Overlapping << "0:40:00";
    // The two rows of no length stand on the very edges of that room, and both edges belong to it.
    QTest::newRow("no length, at the start of the one across") << kAcrossMidnight << 0 << "23:30:00"
                                                               << "00:00:00" << V::Accepted << "23:30:00";
    QTest::newRow("no length, where the first ends") << kAcrossMidnight << 0 << "09:00:00"
                                                     << "00:00:00" << V::Accepted << "9:00:00";
    QTest::newRow("touching the one across") << kAcrossMidnight << 0 << "22:30:00"
                                             << "01:00:00" << V::Accepted << "23:30:00";
    // One second longer than the row before it, and the end passes 23:30:00.
    QTest::newRow("overlapping the one across from before") << kAcrossMidnight << 0 << "22:30:00"
                                                            << "01:00:01" << V::Overlapping << "23:30:01";

    // Across midnight against slots that are not: the gap between the last end and the first start.
    QTest::newRow("across, fills the gap exactly")
        << QStringList{"08:00:00+01:00:00", "12:00:00+01:00:00"} << 0 << "13:00:00"
        << "19:00:00" << V::Accepted << "8:00:00";
    // 46799 + 68401 = 115200, less 86400 is 28800. The end is still 8:00:00, so the start, one
    // second before the last slot ends at 13:00:00, is the sole reason to refuse.
    QTest::newRow("across, one second too early")
        << QStringList{"08:00:00+01:00:00", "12:00:00+01:00:00"} << 0 << "12:59:59"
        << "19:00:01" << V::Overlapping << "8:00:00";
    // Now the start is right and the end, 28801 seconds, is one second past the first slot's
    // start.
    QTest::newRow("across, one second too long")
        << QStringList{"08:00:00+01:00:00", "12:00:00+01:00:00"} << 0 << "13:00:00"
        << "19:00:01" << V::Overlapping << "8:00:01";
    // Without other slots there is no last end or first start to keep clear of.
    QTest::newRow("across into an empty table") << QStringList() << 0 << "23:00:00"
                                                << "02:00:00" << V::Accepted << "1:00:00";
    // Parsed, never compared as text: "9:00:00" sorts before "10:00:00".
    QTest::newRow("one-digit hours compared as times") << QStringList{"9:00:00+01:00:00"} << 0 << "10:00:00"
                                                       << "01:00:00" << V::Accepted << "11:00:00";
    // As texts "10:00:00" comes before "9:00:00" and the overlap would be missed; as times it lies
    // inside 9:00:00 to 11:00:00.
    QTest::newRow("one-digit hours overlap as times") << QStringList{"9:00:00+02:00:00"} << 0 << "10:00:00"
                                                      << "01:00:00" << V::Overlapping << "11:00:00";

    // Typed texts that are no time.
    QTest::newRow("unfilled start") << kOneSlot << 0 << "::"
                                    << "00:30:00" << V::InvalidInput << "";
    QTest::newRow("unfilled duration") << kOneSlot << 0 << "10:00:00"
                                       << "00::00" << V::InvalidInput << "";
    // The hours end at 23, so midnight has to be typed as 0.
    QTest::newRow("hour 24") << kOneSlot << 0 << "24:00:00"
                             << "00:30:00" << V::InvalidInput << "";
    // The table holds a text that is no time as well. The verdict is about the typed one, so the
    // typed texts are parsed first.
    QTest::newRow("invalid before the table is looked at") << QStringList{"garbage+x"} << 0 << "99:00:00"
                                                           << "00:30:00" << V::InvalidInput << "";

    // Modifying: the slot being replaced takes no part in the check.
    QTest::newRow("only slot, any time") << kOneSlot << 1 << "19:10:00"
                                         << "00:30:00" << V::Accepted << "19:40:00";
    QTest::newRow("only slot, across midnight") << kOneSlot << 1 << "23:00:00"
                                                << "02:00:00" << V::Accepted << "1:00:00";
    // 12:30:00 lies inside slot 2 as it was, 12:00:00 to 13:00:00. If the old slot took part, it
    // could not be moved by less than its own length.
    QTest::newRow("overlaps only its old time") << kThree << 2 << "12:30:00"
                                                << "01:00:00" << V::Accepted << "13:30:00";
    QTest::newRow("moved later") << kThree << 2 << "14:00:00"
                                 << "01:00:00" << V::Accepted << "15:00:00";
    QTest::newRow("onto a neighbour") << kThree << 2 << "08:30:00"
                                      << "01:00:00" << V::Overlapping << "9:30:00";
    // The slot being replaced is itself the one across midnight, so no other is left to make this
    // a second.
    QTest::newRow("the one across, changed") << kAcrossMidnight << 2 << "22:00:00"
                                             << "03:00:00" << V::Accepted << "1:00:00";
    QTest::newRow("another made across as well") << kAcrossMidnight << 1 << "22:00:00"
                                                 << "03:00:00" << V::SecondAcrossMidnight << "1:00:00";
    // Without slot 1 the earliest end is 13:00:00, no longer 9:00:00, and a slot across midnight
    // is still in the table. 10:00:00 is before that end, so the slot is refused.
    QTest::newRow("first removed: earliest end is now the second's")
        << kThree << 1 << "10:00:00"
        << "01:00:00" << V::Overlapping << "11:00:00";
}

void TestScheduleEdit::check()
{
    QFETCH(QStringList, table);
    QFETCH(int, replaced);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(SlotVerdict, verdict);
    QFETCH(QString, end);

    const ScheduleTable t = tableOf(table);
    const SlotCheck c = CheckSlot(t, start, duration, replaced);
    QCOMPARE(int(c.verdict), int(verdict));
    // The texts are checked for refusals too: start and duration must come back exactly as typed,
    // with the end worked out from them. For input that is no time they are not compared.
    if (verdict != SlotVerdict::InvalidInput) {
        QCOMPARE(c.startText, start);
        QCOMPARE(c.durationText, duration);
        QCOMPARE(c.endText, end);
    }
}

// Stored texts that are no time. The check gives its own verdict with the text it stopped at, but
// just for a slot it has to read.
void TestScheduleEdit::badTableText_data()
{
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<int>("replaced");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("badText");

    QTest::newRow("in the scan") << QStringList{"08:00:00+01:00:00", "x1+y"} << 0 << "10:00:00"
                                 << "01:00:00" << true << "x1";
    // A lone + splits into two empty parts, so the slot counts and yet holds no time.
    QTest::newRow("empty texts") << QStringList{"+"} << 0 << "10:00:00"
                                 << "01:00:00" << true << "";
    QTest::newRow("the first one reached is reported") // the last slot is looked at first
        << QStringList{"a1+y", "b2+y"} << 0 << "10:00:00"
        << "01:00:00" << true << "b2";
    // The bad slot is the one about to be overwritten, so a broken entry can be mended by
    // modifying it.
    QTest::newRow("the slot being replaced is not looked at")
        << QStringList{"08:00:00+01:00:00", "bad+y"} << 2 << "10:00:00"
        << "01:00:00" << false << "";
    // 22:00:00 and nine hours end at 7:00:00. That is held against the first start, 8:00:00, and
    // the last end, 13:00:00; the bad slot in the middle is not parsed.
    QTest::newRow("across midnight looks at first and last only")
        << QStringList{"08:00:00+01:00:00", "bad+y", "12:00:00+01:00:00"} << 0 << "22:00:00"
        << "09:00:00" << false << "";
}

void TestScheduleEdit::badTableText()
{
    QFETCH(QStringList, table);
    QFETCH(int, replaced);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(bool, fails);
    QFETCH(QString, badText);

    const SlotCheck c = CheckSlot(tableOf(table), start, duration, replaced);
    // Where nothing fails the slot must be accepted, not merely get some other verdict.
    QCOMPARE(int(c.verdict), int(fails ? SlotVerdict::BadTableText : SlotVerdict::Accepted));
    QCOMPARE(c.badText, badText);
}

void TestScheduleEdit::place()
{
    ScheduleTable t = tableOf(kThree);
    // CheckSlot() only answers. PlaceSlot() then stores the texts of that answer, and must be
    // given the same slot number to replace the slot that was left out of the check.
    SlotCheck c = CheckSlot(t, "14:00:00", "01:00:00", 2);
    PlaceSlot(t, c, 2);
    QCOMPARE(slotsOf(t), (QStringList{"08:00:00+01:00:00=9:00:00", "14:00:00+01:00:00=15:00:00",
                                      "23:30:00+01:00:00=0:30:00"}));
    c = CheckSlot(t, "10:00:00", "00:10:00");
    // Without a number the slot is added at the end, after the one at 23:30:00. Placing does not
    // sort; that is left to SortSchedule().
    PlaceSlot(t, c);
    QCOMPARE(t.SlotCount, 4);
    QCOMPARE(slotsOf(t).last(), QString("10:00:00+00:10:00=10:10:00"));

    // A full table takes no more, and no place beyond it is touched.
    ScheduleTable full;
    // Only the count is set and the texts stay empty, so a write to the last place would show. The
    // check c was accepted, which leaves the full table as the one reason not to place it.
    full.SlotCount = ScheduleTable::kCapacity;
    PlaceSlot(full, c);
    QCOMPARE(full.SlotCount, ScheduleTable::kCapacity);
    QVERIFY(full.SlotStart[ScheduleTable::kCapacity].isEmpty());
}

void TestScheduleEdit::sort_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("new earliest slot goes first")
        << QStringList{"19:00:00+00:30:00", "09:00:00+00:30:00"}
        << QStringList{"09:00:00+00:30:00=9:30:00", "19:00:00+00:30:00=19:30:00"};
    // The durations of one to four minutes tell the slots apart: 2 stays before 4 at 08:00:00 and
    // 1 before 3 at 10:00:00.
    QTest::newRow("equal starts keep their order")
        << QStringList{"10:00:00+00:01:00", "08:00:00+00:02:00", "10:00:00+00:03:00", "08:00:00+00:04:00"}
        << QStringList{"08:00:00+00:02:00=8:02:00", "08:00:00+00:04:00=8:04:00", "10:00:00+00:01:00=10:01:00",
                       "10:00:00+00:03:00=10:03:00"};
    // An added slot comes last in the table, so with an equal start it stays behind the older one,
    // even when it has no length.
    QTest::newRow("new slot after an equal start")
        << QStringList{"19:00:00+00:30:00", "19:00:00+00:00:00"}
        << QStringList{"19:00:00+00:30:00=19:30:00", "19:00:00+00:00:00=19:00:00"};
    QTest::newRow("by time, not by text")
        << QStringList{"10:00:00+00:10:00", "9:00:00+00:10:00"}
        << QStringList{"9:00:00+00:10:00=9:10:00", "10:00:00+00:10:00=10:10:00"};
    QTest::newRow("already in order, one-digit hour first")
        << QStringList{"9:00:00+00:10:00", "10:00:00+00:10:00"}
        << QStringList{"9:00:00+00:10:00=9:10:00", "10:00:00+00:10:00=10:10:00"};
    // The durations and ends must move with their starts; the ends were worked out before the
    // sort.
    QTest::newRow("reversed") << QStringList{"23:30:00+01:00:00", "12:00:00+01:00:00", "08:00:00+01:00:00"}
                              << QStringList{"08:00:00+01:00:00=9:00:00", "12:00:00+01:00:00=13:00:00",
                                             "23:30:00+01:00:00=0:30:00"};
}

void TestScheduleEdit::sort()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    ScheduleTable t = tableOf(before);
    // An empty optional means every start could be read; otherwise it holds the text that could
    // not.
    QCOMPARE(SortSchedule(t), std::nullopt);
    QCOMPARE(slotsOf(t), after);
}

void TestScheduleEdit::sortStopsAtABadText()
{
    ScheduleTable t = tableOf({"12:00:00+01:00:00", "08:00:00+01:00:00", "oops+x", "10:00:00+01:00:00"});
    // 12:00:00 and 08:00:00 change places first, then the sort meets "oops" and stops. The table
    // is left partly sorted, and the caller learns of it from the returned text alone.
    const auto bad = SortSchedule(t);
    QCOMPARE(bad, std::optional<QString>(QStringLiteral("oops")));
    QCOMPARE(t.SlotCount, 4);                      // every slot is still there
    QCOMPARE(t.SlotStart[1], QString("08:00:00")); // the exchanges made before it stand
    QCOMPARE(t.SlotStart[2], QString("12:00:00"));
}

void TestScheduleEdit::deleteOne_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("after");
    const QString a = "08:00:00+01:00:00=9:00:00", b = "12:00:00+01:00:00=13:00:00",
                  c = "23:30:00+01:00:00=0:30:00";
    QTest::newRow("middle") << 2 << true << QStringList{a, c};
    QTest::newRow("first") << 1 << true << QStringList{b, c};
    QTest::newRow("last") << 3 << true << QStringList{a, b};
    // Slots count from 1, so 0 names none. A number outside 1 to the count must change nothing and
    // return false.
    QTest::newRow("row 0") << 0 << false << QStringList{a, b, c};
    QTest::newRow("beyond the count") << 4 << false << QStringList{a, b, c};
    QTest::newRow("negative") << -1 << false << QStringList{a, b, c};
}

void TestScheduleEdit::deleteOne()
{
    QFETCH(int, n);
    QFETCH(bool, deleted);
    QFETCH(QStringList, after);
    ScheduleTable t = tableOf(kThree);
    QCOMPARE(DeleteSlot(t, n), deleted);
    QCOMPARE(slotsOf(t), after);

    // Deleting from an empty table must not take the count below 0.
    ScheduleTable empty;
    QVERIFY(!DeleteSlot(empty, 1));
    QCOMPARE(empty.SlotCount, 0);
}

void TestScheduleEdit::deleteAll()
{
    ScheduleTable t = tableOf(kThree);
    DeleteAllSlots(t);
    QCOMPARE(t.SlotCount, 0);
    // The texts are emptied as well as the count set to 0, so no old slot is left in the places
    // past the count.
    for (int n = 1; n <= 3; ++n)
        QVERIFY(t.SlotStart[n].isEmpty() && t.SlotDuration[n].isEmpty() && t.SlotEnd[n].isEmpty());
    // Clearing a table that is already empty changes nothing.
    DeleteAllSlots(t);
    QCOMPARE(t.SlotCount, 0);
}

QTEST_APPLESS_MAIN(TestScheduleEdit)
#include "test_scheduleedit.moc"
