// The clock time frame, its serial text, the date line and the shutdown frame, and reading a
// frame back the way a wall clock does.
#include "clock/clockframe.h"
#include "clock/framedecoder.h"
#include "expectedtexts.h"

#include <QTest>

namespace {

// Copies the whole frame with an explicit length of 36, so the zero bytes inside it don't end the
// array early. The comparisons below work on this copy.
QByteArray bytesOf(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

// "AA 00 A4 ..." as bytes
QByteArray hexBytes(const char* text)
{
    // Spaces only group the digits for the reader; each pair of hex digits gives one byte, so "AA
    // 00 A4" becomes three bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Takes plain ints to keep the data rows short. The casts are needed because braces refuse to
// narrow an int variable to quint16. The fourth member stays 0.
ShownTime shown(int h, int m, int s)
{
    return ShownTime{quint16(h), quint16(m), quint16(s), 0};
}

// Weekdays count from Sunday as 1, so this date packs as A4 07 02 03.
const QDate kTuesday(2024, 7, 2);

} // namespace

class TestClockFrame : public QObject {
    Q_OBJECT
private slots:
    void workedExamples_data();
    void workedExamples();
    void dateOfEveryGroup_data();
    void dateOfEveryGroup();
    void packing_data();
    void packing();
    void serialTextOfEveryByte();
    void shutdownFrame();
    void decodeReadsWhatWasBuilt();
    void decodeYearsOfTheWindow();
    void decodeRefuses_data();
    void decodeRefuses();
    void describe_data();
    void describe();
};

void TestClockFrame::workedExamples_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<ShownTime>("start");
    QTest::addColumn<ShownTime>("countdown");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("serial");

    // The serial text is each frame byte written in decimal, without padding or separators. The
    // first group, AA 00 A4 07 02 03 19 00 00, gives 170 0 164 7 2 3 25 0 0, so the text starts
    // "17001647232500". Its length therefore varies with the values.
    QTest::newRow("18:59:30, before the slot")
        << QTime(18, 59, 30) << shown(19, 0, 0) << shown(0, 0, 30)
        << hexBytes("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                    "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00")
        << "1700164723250017001647232489481700164723004817001647230480";
    // Once the slot is on air, the first group carries the time elapsed since its start and the
    // third the time left: at 19:10:05 in a slot from 19:00:00 to 19:30:00 these are 00:10:05 and
    // 00:19:55.
    QTest::newRow("19:10:05, inside the slot")
        << QTime(19, 10, 5) << shown(0, 10, 5) << shown(0, 19, 55)
        << hexBytes("AA 00 A4 07 02 03 00 10 05 AA 00 A4 07 02 03 19 10 05 "
                    "AA 00 A4 07 02 03 00 19 55 AA 00 A4 07 02 03 00 30 00")
        << "17001647230165170016472325165170016472302585"
           "17001647230480";
}

void TestClockFrame::workedExamples()
{
    QFETCH(QTime, time);
    QFETCH(ShownTime, start);
    QFETCH(ShownTime, countdown);
    QFETCH(QByteArray, frame);

    // The milliseconds of the tick are not sent.
    const ClockFrameBytes f =
        BuildClockFrame(QDateTime(kTuesday, time.addMSecs(987)), start, countdown, shown(0, 30, 0));
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(bytesOf(f).toHex(' '), frame.toHex(' '));
    QTEST(BuildSerialFrameText(f), "serial");
}

void TestClockFrame::dateOfEveryGroup_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QByteArray>("dateBytes"); // year month day weekday
    QTest::addColumn<QString>("line");

    QTest::newRow("tuesday") << kTuesday << hexBytes("A4 07 02 03")
                             << ExpectedText::kDateLine.arg("2024", "07", "02", "二");
    QTest::newRow("sunday") << QDate(2024, 7, 7) << hexBytes("A4 07 07 01")
                            << ExpectedText::kDateLine.arg("2024", "07", "07", "日");
    QTest::newRow("saturday") << QDate(2024, 7, 6) << hexBytes("A4 07 06 07")
                              << ExpectedText::kDateLine.arg("2024", "07", "06", "六");
    QTest::newRow("monday") << QDate(2024, 7, 1) << hexBytes("A4 07 01 02")
                            << ExpectedText::kDateLine.arg("2024", "07", "01", "一");
    // The year byte keeps the last digit in its low nibble and the tens count modulo 16 in its
    // high nibble: 2025 has 202 tens, 202 % 16 = 10, hence A5.
    QTest::newRow("2025, new year's day") << QDate(2025, 1, 1) << hexBytes("A5 01 01 04")
                                          << ExpectedText::kDateLine.arg("2025", "01", "01", "三");
    QTest::newRow("2029") << QDate(2029, 12, 31) << hexBytes("A9 12 31 02")
                          << ExpectedText::kDateLine.arg("2029", "12", "31", "一");
    // From 2029 to 2030 the high nibble moves on from A to B, which a plain two-digit packing of
    // the year would not give.
    QTest::newRow("2030") << QDate(2030, 6, 15) << hexBytes("B0 06 15 07")
                          << ExpectedText::kDateLine.arg("2030", "06", "15", "六");
    QTest::newRow("friday") << QDate(2024, 7, 5) << hexBytes("A4 07 05 06")
                            << ExpectedText::kDateLine.arg("2024", "07", "05", "五");
    QTest::newRow("thursday") << QDate(2024, 7, 4) << hexBytes("A4 07 04 05")
                              << ExpectedText::kDateLine.arg("2024", "07", "04", "四");
}

void TestClockFrame::dateOfEveryGroup()
{
    QFETCH(QDate, date);
    QFETCH(QByteArray, dateBytes);
    // All twelve time values differ between groups, so a swapped group or field cannot pass
    // unnoticed.
    const QByteArray f = bytesOf(
        BuildClockFrame(QDateTime(date, QTime(23, 59, 59)), shown(1, 2, 3), shown(4, 5, 6), shown(7, 8, 9)));
    // Each group is nine bytes: the marker AA, a zero, four date bytes, then hour, minute and
    // second. All four groups must repeat the same date.
    for (int g = 0; g < 4; ++g) {
        QCOMPARE(f.mid(g * 9, 2).toHex(), QByteArray("aa00"));
        QCOMPARE(f.mid(g * 9 + 2, 4).toHex(' '), dateBytes.toHex(' '));
    }
    // The time sits at offset 6 of its group, hence 6, 15, 24 and 33 for start, now, countdown and
    // duration.
    QCOMPARE(f.mid(6, 3).toHex(' '), QByteArray("01 02 03"));
    QCOMPARE(f.mid(15, 3).toHex(' '), QByteArray("23 59 59"));
    QCOMPARE(f.mid(24, 3).toHex(' '), QByteArray("04 05 06"));
    QCOMPARE(f.mid(33, 3).toHex(' '), QByteArray("07 08 09"));
    QTEST(DateLine(date), "line");
}

void TestClockFrame::packing_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("packed");
    QTest::newRow("0") << 0 << 0x00;
    QTest::newRow("7") << 7 << 0x07;
    QTest::newRow("23") << 23 << 0x23;
    QTest::newRow("59") << 59 << 0x59;
    QTest::newRow("99") << 99 << 0x99;
    QTest::newRow("2000") << 2000 << 0x80;
    QTest::newRow("2024") << 2024 << 0xA4;
    QTest::newRow("2030") << 2030 << 0xB0;
    // 215 tens leave 7 modulo 16, giving 0x79, the last byte before the cycle of 160 values begins
    // again.
    QTest::newRow("2159") << 2159 << 0x79;
    QTest::newRow("2160 wraps to 2000's byte") << 2160 << 0x80;
}

void TestClockFrame::packing()
{
    QFETCH(int, value);
    QFETCH(int, packed);
    QCOMPARE(int(PackDigits(quint16(value))), packed);
}

// The serial line's text is each byte's decimal number without padding, whatever the byte.
void TestClockFrame::serialTextOfEveryByte()
{
    for (int v = 0; v < 256; ++v) {
        ClockFrameBytes f;
        f.fill(quint8(v));
        f[35] = quint8(255 - v); // the last byte another width, so no byte's digits run into the next
        QCOMPARE(BuildSerialFrameText(f), QString::number(v).repeated(35) + QString::number(255 - v));
    }
}

void TestClockFrame::shutdownFrame()
{
    const QByteArray f = bytesOf(ShutdownFrame());
    // The marker and zero byte stay in every group; only the seven date and time bytes become FF.
    QCOMPARE(f, hexBytes("AA 00 FF FF FF FF FF FF FF").repeated(4));
    QCOMPARE(DecodeClockFrame(f).kind, DecodedFrame::Kind::Shutdown);
}

void TestClockFrame::decodeReadsWhatWasBuilt()
{
    const QByteArray f = bytesOf(BuildClockFrame(QDateTime(kTuesday, QTime(18, 59, 30)), shown(19, 0, 0),
                                                 shown(0, 0, 30), shown(0, 30, 0)));
    const DecodedFrame d = DecodeClockFrame(f);
    QCOMPARE(d.kind, DecodedFrame::Kind::Time);
    // In frame order: start, now, countdown, duration.
    const int times[4][3] = {{19, 0, 0}, {18, 59, 30}, {0, 0, 30}, {0, 30, 0}};
    for (int g = 0; g < 4; ++g) {
        const DecodedGroup& x = d.groups[g];
        QCOMPARE(x.yearByte, quint8(0xA4));
        QCOMPARE(x.year, 2024);
        QCOMPARE(x.month, 7);
        QCOMPARE(x.day, 2);
        QCOMPARE(x.weekday, 3);
        QCOMPARE(x.hour, times[g][0]);
        QCOMPARE(x.minute, times[g][1]);
        QCOMPARE(x.second, times[g][2]);
    }
}

void TestClockFrame::decodeYearsOfTheWindow()
{
    // These 160 years are one full cycle of the year byte, so each has a byte of its own. 2160
    // would come back as 2000, which is why the loop ends at 2159.
    for (int year = 2000; year <= 2159; ++year)
        QCOMPARE(YearFromPackedByte(PackDigits(quint16(year))), year);
}

void TestClockFrame::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    const QByteArray good = hexBytes("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                                     "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00");
    // Works on a copy, so each row has exactly one byte wrong and the others stay valid.
    const auto with = [&good](int index, quint8 value) {
        QByteArray b = good;
        b[index] = char(value);
        return b;
    };
    QTest::newRow("empty") << QByteArray() << "length 0, expected 36";
    QTest::newRow("one short") << good.left(35) << "length 35, expected 36";
    QTest::newRow("one over") << good + '\0' << "length 37, expected 36";
    QTest::newRow("two frames at once") << good + good << "length 72, expected 36";
    QTest::newRow("marker of group 2") << with(9, 0x00) << "byte 9 (now marker) is 00, expected AA";
    QTest::newRow("zero byte of group 4") << with(28, 0x01) << "byte 28 (duration marker) is 01, expected 00";
    QTest::newRow("hour low nibble") << with(24, 0x1A)
                                     << "byte 24 (countdown hour) is 1A, not packed decimal digits";
    QTest::newRow("month high nibble")
        << with(3, 0xA1) << "byte 3 (start month) is A1, not packed decimal digits";
    // The high nibble A is legal in a year byte, unlike in a month; it is the low nibble B that is
    // refused.
    QTest::newRow("year low nibble") << with(20, 0xAB)
                                     << "byte 20 (countdown year) is AB, not packed decimal digits";
    // One changed byte is enough to lose the shutdown meaning. The frame is then checked as a time
    // frame, and the problem names the first byte that fails, byte 2, rather than the altered byte
    // 35.
    QByteArray brokenShutdown = hexBytes("AA 00 FF FF FF FF FF FF FF").repeated(4);
    brokenShutdown[35] = 0x00;
    QTest::newRow("shutdown with one byte changed")
        << brokenShutdown << "byte 2 (start year) is FF, not packed decimal digits";
}

void TestClockFrame::decodeRefuses()
{
    QFETCH(QByteArray, bytes);
    const DecodedFrame d = DecodeClockFrame(bytes);
    QCOMPARE(d.kind, DecodedFrame::Kind::Malformed);
    QTEST(d.problem, "problem");
}

void TestClockFrame::describe_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    QTest::newRow("time frame") << hexBytes("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                                            "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00")
                                << "start 19:00:00  now 18:59:30  countdown 00:00:30  duration 00:30:00  "
                                   "date 2024-07-02 Tue (year byte A4)";
    // Only the start group still has the day before. The line prints the date of the later groups
    // and adds a note about the difference.
    QTest::newRow("groups with different dates")
        << hexBytes("AA 00 A4 07 01 02 23 59 59 AA 00 A4 07 02 03 00 00 00 "
                    "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00")
        << "start 23:59:59  now 00:00:00  countdown 00:00:30  duration 00:30:00  date 2024-07-02 Tue (year "
           "byte A4)"
           "  [the groups carry different dates]";
    QTest::newRow("shutdown") << hexBytes("AA 00 FF FF FF FF FF FF FF").repeated(4) << "SHUTDOWN";
    // The raw bytes follow the reason, so DescribeFrame needs the original bytes as well as the
    // decoded frame.
    QTest::newRow("malformed") << hexBytes("AA 00 A4") << "MALFORMED: length 3, expected 36: AA 00 A4";
}

void TestClockFrame::describe()
{
    QFETCH(QByteArray, bytes);
    QTEST(DescribeFrame(DecodeClockFrame(bytes), bytes), "line");
}

// Creates no application object, so tests added here must not rely on an event loop.
QTEST_APPLESS_MAIN(TestClockFrame)
#include "test_clockframe.moc"
