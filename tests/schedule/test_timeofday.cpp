// Time-of-day texts: what is a valid time, and the end texts we write back.
#include "expectedtexts.h"
#include "schedule/timeofday.h"

#include <QTest>

class TestTimeOfDay : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void format_data();
    void format();
    void formatReadsBackForEverySecond();
    void errorText();
};

// Seconds are counted from midnight, so accepted texts give 0 to 86399 and -1 can stand for a
// refusal.
void TestTimeOfDay::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds"); // -1: refused

    QTest::newRow("two-digit fields") << "19:00:00" << 68400;
    QTest::newRow("midnight") << "00:00:00" << 0;
    QTest::newRow("last second") << "23:59:59" << 86399;
    // 9 * 3600 + 5 * 60 = 32700. This row and the next two spell the same time with and without
    // leading zeros and must agree.
    QTest::newRow("one-digit hour") << "9:05:00" << 32700;
    QTest::newRow("leading zero hour") << "09:05:00" << 32700;
    QTest::newRow("one-digit fields") << "9:5:0" << 32700;
    // Fields left off at the end count as zero: 19 * 3600 = 68400.
    QTest::newRow("hours only") << "19" << 68400;
    QTest::newRow("hours and minutes") << "19:30" << 70200;
    QTest::newRow("blanks before fields") << " 9: 5: 0" << 32700;

    QTest::newRow("empty") << "" << -1;
    QTest::newRow("blanks") << "   " << -1;
    QTest::newRow("colons only") << "::" << -1;
    QTest::newRow("blanks and colons") << "  :  :  " << -1; // an unfilled masked edit
    // A field may be left off together with its colon, but once the colon is there the field must
    // have digits.
    QTest::newRow("empty middle field") << "19::00" << -1;
    QTest::newRow("trailing colon") << "19:00:" << -1;
    QTest::newRow("leading colon") << ":19:00" << -1;
    QTest::newRow("four fields") << "19:00:00:00" << -1;
    // Each field is checked against its own limit; nothing carries over, so 12:60:00 does not
    // become 13:00:00.
    QTest::newRow("hour 24") << "24:00:00" << -1;
    QTest::newRow("minute 60") << "12:60:00" << -1;
    QTest::newRow("second 60") << "12:00:60" << -1;
    QTest::newRow("sign") << "-1:00:00" << -1;
    QTest::newRow("letter") << "12:3a:00" << -1;
    // Twenty digits overflow even a 64-bit integer; the text must be refused, not wrapped into
    // some valid hour.
    QTest::newRow("huge field") << "99999999999999999999:00:00" << -1;
    // Unicode classes these as digits too, so a general digit test would let them through; only
    // ASCII digits may count.
    QTest::newRow("full-width digits") << QString::fromUtf8("１９:00:00") << -1;
}

void TestTimeOfDay::parse()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    const std::optional<int> got = ParseTimeOfDay(text);
    // value_or() keeps the failure message valid even when the optional is empty, which is the
    // passing case here.
    if (seconds < 0) {
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(-1))));
    } else {
        QVERIFY(got);
        QCOMPARE(*got, seconds);
    }
}

void TestTimeOfDay::format_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << 0 << "0:00:00";
    QTest::newRow("half past midnight") << 1800 << "0:30:00";
    QTest::newRow("morning") << 32700 << "9:05:00";
    QTest::newRow("evening") << 70200 << "19:30:00";
    QTest::newRow("last second") << 86399 << "23:59:59";
    // 88200 seconds is 24:30:00 and must read 0:30:00; the end of a slot that crosses midnight is
    // such a sum.
    QTest::newRow("a day wraps") << 86400 + 1800 << "0:30:00";
}

void TestTimeOfDay::format()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatLongTime(seconds), text);
}

// Covers the whole day because format() samples only a few values. FormatLongTime writes one-digit
// hours, and ParseTimeOfDay must take each text back to the same second.
void TestTimeOfDay::formatReadsBackForEverySecond()
{
    for (int s = 0; s < 86400; ++s) {
        const QString text = FormatLongTime(s);
        const auto back = ParseTimeOfDay(text);
        if (!back || *back != s)
            QFAIL(qPrintable(QStringLiteral("%1 -> %2 does not read back").arg(s).arg(text)));
    }
}

void TestTimeOfDay::errorText()
{
    QCOMPARE(InvalidTimeText(QStringLiteral("19::00")), ExpectedText::kInvalidTime.arg("19::00"));
}

QTEST_APPLESS_MAIN(TestTimeOfDay)
#include "test_timeofday.moc"
