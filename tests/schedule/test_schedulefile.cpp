// The schedule's section of the data file: reading it into the table and writing it back.
#include "platform/inifile.h"
#include "schedule/schedulefile.h"

#include <QTest>

namespace {

// A slot as "start|duration|end".
QStringList slotsOf(const ScheduleTable& t)
{
    // Slots are numbered from 1, so the loop runs up to and including SlotCount and place 0 is
    // left out of the result.
    QStringList out;
    for (int n = 1; n <= t.SlotCount; ++n)
        out << t.SlotStart[n] + '|' + t.SlotDuration[n] + '|' + t.SlotEnd[n];
    return out;
}

ScheduleTable tableOf(const QStringList& list)
{
    // Relies on a newly made table starting with SlotCount 0, because the loop below only ever
    // adds to it.
    ScheduleTable t;
    for (const QString& s : list) {
        const QStringList f = s.split('|');
        // The count goes up before the texts are stored, so the first entry lands in place 1 and
        // SlotCount ends as the number of the last slot filled.
        ++t.SlotCount;
        // value() yields an empty string when a field is absent, so a short entry gives empty
        // texts instead of an out-of-range access.
        t.SlotStart[t.SlotCount] = f.value(0);
        t.SlotDuration[t.SlotCount] = f.value(1);
        t.SlotEnd[t.SlotCount] = f.value(2);
    }
    return t;
}

IniFile fileWith(const QByteArray& content)
{
    IniFile f;
    f.setContent(content);
    return f;
}

} // namespace

// Qt Test runs a test once per row of the function with the same name plus "_data", so a new case
// usually needs just a new row there.
class TestScheduleFile : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void countOutsideTheTable_data();
    void countOutsideTheTable();
    void readLeavesPlacesAboveTheCountAlone();
    void write_data();
    void write();
    void roundTripKeepsTextsAsHeld();
};

void TestScheduleFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no file") << QByteArray() << QStringList();
    QTest::newRow("no section") << QByteArray("[other]\nqvrzs=2\n") << QStringList();
    QTest::newRow("no count") << QByteArray("[qvr2024]\nqvrkb1=19:00:00\n") << QStringList();
    // A count that is not a number reads as 0, and then the key for slot 1 is ignored although it
    // is present.
    QTest::newRow("count is no number")
        << QByteArray("[qvr2024]\nqvrzs=two\nqvrkb1=19:00:00\n") << QStringList();
    QTest::newRow("one slot")
        << QByteArray("[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n")
        << QStringList{"19:00:00|00:30:00|19:30:00"};
    // The count may be written in hexadecimal: 0x3 loads three slots. End times with a one-digit
    // hour, such as 9:00:00, stay as they are in the file.
    QTest::newRow("hexadecimal count")
        << QByteArray("[qvr2024]\nqvrzs=0x3\nqvrkb1=08:00:00\nqvrsc1=01:00:00\nqvrjs1=9:00:00\n"
                      "qvrkb2=12:00:00\nqvrsc2=01:00:00\nqvrjs2=13:00:00\n"
                      "qvrkb3=23:30:00\nqvrsc3=01:00:00\nqvrjs3=0:30:00\n")
        << QStringList{"08:00:00|01:00:00|9:00:00", "12:00:00|01:00:00|13:00:00",
                       "23:30:00|01:00:00|0:30:00"};
    // The count decides how many slots exist, not the keys: with qvrzs=2 and keys for slot 1
    // alone, slot 2 is still loaded, as "||".
    QTest::newRow("missing keys give empty texts")
        << QByteArray("[qvr2024]\nqvrzs=2\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n")
        << QStringList{"19:00:00|00:30:00|19:30:00", "||"};
    QTest::newRow("names in any case, blanks around values")
        << QByteArray(
               "[QVR2024]\r\nQVRZS = 1\r\nQvrKb1 =  07:05:00  \r\nqvrSC1=00:30:00\r\nQVRJS1=7:35:00\r\n")
        << QStringList{"07:05:00|00:30:00|7:35:00"};
    // Reading does no time check, so a text like 25:99 reaches the table and whoever later treats
    // it as a time has to cope with it.
    QTest::newRow("texts not checked")
        << QByteArray("[qvr2024]\nqvrzs=1\nqvrkb1=garbage\nqvrsc1=\nqvrjs1=25:99\n")
        << QStringList{"garbage||25:99"};
    // qvrkb1 stands before the section and qvrjs1 after it, so slot 1 gets its duration and
    // nothing else.
    QTest::newRow("keys of another section ignored")
        << QByteArray("[x]\nqvrkb1=01:00:00\n[qvr2024]\nqvrzs=1\nqvrsc1=00:30:00\n[y]\nqvrjs1=02:00:00\n")
        << QStringList{"|00:30:00|"};
}

void TestScheduleFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    ScheduleTable t;
    t.SlotCount = 7; // whatever was loaded before is replaced
    const ScheduleReadResult r = ReadSchedule(fileWith(content), t);
    QCOMPARE(t.SlotCount, expected.size());
    QCOMPARE(r.storedCount, expected.size());
    QCOMPARE(slotsOf(t), expected);
}

void TestScheduleFile::countOutsideTheTable_data()
{
    // The count is text so that a row can hold any notation; stored is the number found in the
    // file, loaded the number of slots that reach the table.
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("loaded");
    QTest::newRow("exactly full") << "320" << 320 << 320;
    QTest::newRow("one too many") << "321" << 321 << 320;
    QTest::newRow("far too many") << "2147483647" << 2147483647 << 320;
    QTest::newRow("negative") << "-1" << -1 << 0;
    // As a 32-bit int this is -2147483648. It is reported unchanged as stored, while the table
    // gets 0 slots.
    QTest::newRow("most negative") << "0x80000000" << int(0x80000000) << 0;
}

void TestScheduleFile::countOutsideTheTable()
{
    QFETCH(QString, count);
    QFETCH(int, stored);
    QFETCH(int, loaded);
    // Keys are supplied for 330 slots, ten more than the table's 320 places, so the limit is
    // tested with real data lying beyond it.
    QByteArray content = "[qvr2024]\nqvrzs=" + count.toLatin1() + "\n";
    for (int n = 1; n <= 330; ++n)
        content += "qvrkb" + QByteArray::number(n) + "=s" + QByteArray::number(n) + "\n";
    ScheduleTable t;
    const ScheduleReadResult r = ReadSchedule(fileWith(content), t);
    QCOMPARE(r.storedCount, stored);
    // A negative count also loads fewer slots than a caller might expect, but it does not count as
    // truncated: for -1 the flag stays false.
    QCOMPARE(r.truncated(), stored > 320);
    QCOMPARE(t.SlotCount, loaded);
    // Checks the last place filled, where an index off by one would show: for a count of 321 it is
    // place 320 holding "s320". With nothing loaded there is no such place.
    if (loaded > 0)
        QCOMPARE(t.SlotStart[loaded], QString("s%1").arg(loaded));
}

void TestScheduleFile::readLeavesPlacesAboveTheCountAlone()
{
    // Two slots are in the table beforehand and the file's count is 1, so place 2 must keep "d"
    // even though the file offers qvrkb2=y. Code using the table must therefore stop at SlotCount.
    ScheduleTable t = tableOf({"a|b|c", "d|e|f"});
    ReadSchedule(fileWith("[qvr2024]\nqvrzs=1\nqvrkb1=x\nqvrkb2=y\n"), t);
    QCOMPARE(t.SlotCount, 1);
    QCOMPARE(t.SlotStart[1], QString("x"));
    QCOMPARE(t.SlotStart[2], QString("d"));
}

void TestScheduleFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file")
        << QByteArray() << QStringList{"19:00:00|00:30:00|19:30:00"}
        << QByteArray("[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n");
    // Ten slots are the smallest number that shows the order: qvrkb10 has to follow qvrjs9,
    // whereas sorting by name would put it right after qvrkb1.
    QTest::newRow("keys in order, numbers without leading zeros")
        << QByteArray()
        << QStringList{"01:00:00|00:01:00|1:01:00", "02:00:00|00:01:00|2:01:00", "03:00:00|00:01:00|3:01:00",
                       "04:00:00|00:01:00|4:01:00", "05:00:00|00:01:00|5:01:00", "06:00:00|00:01:00|6:01:00",
                       "07:00:00|00:01:00|7:01:00", "08:00:00|00:01:00|8:01:00", "09:00:00|00:01:00|9:01:00",
                       "10:00:00|00:01:00|10:01:00"}
        << QByteArray(
               "[qvr2024]\nqvrzs=10\n"
               "qvrkb1=01:00:00\nqvrsc1=00:01:00\nqvrjs1=1:01:00\nqvrkb2=02:00:00\nqvrsc2=00:01:00\n"
               "qvrjs2=2:01:00\nqvrkb3=03:00:00\nqvrsc3=00:01:00\nqvrjs3=3:01:00\nqvrkb4=04:00:00\n"
               "qvrsc4=00:01:00\nqvrjs4=4:01:00\nqvrkb5=05:00:00\nqvrsc5=00:01:00\nqvrjs5=5:01:00\n"
               "qvrkb6=06:00:00\nqvrsc6=00:01:00\nqvrjs6=6:01:00\nqvrkb7=07:00:00\nqvrsc7=00:01:00\n"
               "qvrjs7=7:01:00\nqvrkb8=08:00:00\nqvrsc8=00:01:00\nqvrjs8=8:01:00\nqvrkb9=09:00:00\n"
               "qvrsc9=00:01:00\nqvrjs9=9:01:00\nqvrkb10=10:00:00\nqvrsc10=00:01:00\nqvrjs10=10:01:00\n");
    // The old section is taken out of the middle and the new one added at the end, with the name
    // in lower case and the file's own CRLF line ends. The unknown key stray goes with the old
    // section, while qvrkb1 under [last] and the blanks in "A = 1 " survive.
    QTest::newRow("other sections kept byte for byte")
        << QByteArray("; kept\r\n[first]\r\nA = 1 \r\n\r\n[QVR2024]\r\nqvrzs=3\r\nqvrkb1=old\r\nstray=1\r\n"
                      "[last]\r\nqvrkb1=not ours\r\n")
        << QStringList{"07:05:00|00:30:00|7:35:00"}
        << QByteArray("; kept\r\n[first]\r\nA = 1 \r\n\r\n[last]\r\nqvrkb1=not ours\r\n"
                      "[qvr2024]\r\nqvrzs=1\r\nqvrkb1=07:05:00\r\nqvrsc1=00:30:00\r\nqvrjs1=7:35:00\r\n");
    // The remaining slots are renumbered without gaps: g|h|i was slot 3 and is written with the
    // keys ending in 2, and no key ending in 3 may remain.
    QTest::newRow("fewer slots leave no keys behind")
        << QByteArray("[qvr2024]\nqvrzs=3\nqvrkb1=a\nqvrsc1=b\nqvrjs1=c\nqvrkb2=d\nqvrsc2=e\nqvrjs2=f\n"
                      "qvrkb3=g\nqvrsc3=h\nqvrjs3=i\n")
        << QStringList{"a|b|c", "g|h|i"}
        << QByteArray("[qvr2024]\nqvrzs=2\nqvrkb1=a\nqvrsc1=b\nqvrjs1=c\nqvrkb2=g\nqvrsc2=h\nqvrjs2=i\n");
    QTest::newRow("empty schedule keeps only the count")
        << QByteArray("[qvr2024]\nqvrzs=1\nqvrkb1=a\nqvrsc1=b\nqvrjs1=c\n") << QStringList()
        << QByteArray("[qvr2024]\nqvrzs=0\n");
    // Section names match in any case, so both copies are removed and a single one is written,
    // after [a].
    QTest::newRow("every copy of the section replaced")
        << QByteArray("[qvr2024]\nqvrzs=1\n[a]\nx=1\n[Qvr2024]\nqvrzs=9\n") << QStringList()
        << QByteArray("[a]\nx=1\n[qvr2024]\nqvrzs=0\n");
}

void TestScheduleFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, after);
    IniFile f = fileWith(before);
    WriteSchedule(tableOf(expected), f);
    // The whole file is compared as bytes, so key order, line ends and blanks are part of what is
    // checked.
    QCOMPARE(f.content(), after);
}

void TestScheduleFile::roundTripKeepsTextsAsHeld()
{
    // "9:5:0" must not come back as 09:05:00, and the slot with three empty texts must still count
    // as a slot.
    const QStringList expected{"07:05:00|00:30:00|7:35:00", "9:5:0|0:0:1|9:05:01", "||",
                               "23:30:00|01:00:00|0:30:00"};
    IniFile f;
    WriteSchedule(tableOf(expected), f);
    // The content goes through a second IniFile, so the texts are parsed again from bytes and not
    // taken from what the first object still holds.
    IniFile again = fileWith(f.content());
    ScheduleTable t;
    ReadSchedule(again, t);
    QCOMPARE(slotsOf(t), expected);
}

QTEST_APPLESS_MAIN(TestScheduleFile)
#include "test_schedulefile.moc"
