// What a calibration run decides from the deviation, the texts it shows and logs, and the
// automatic interval.
#include "expectedtexts.h"
#include "timesync/calibration.h"

#include <QTest>

namespace {
// Two UTC instants 10118 ms apart: 09:05:07.008 and 09:05:17.126. Being UTC, they give the same
// texts whatever the time zone of the machine that runs the test.
const QDateTime kBefore(QDate(2024, 7, 2), QTime(9, 5, 7, 8), Qt::UTC);
const QDateTime kServer(QDate(2024, 7, 2), QTime(9, 5, 17, 126), Qt::UTC);
} // namespace

// QtTest runs each slot once per row of the slot named after it with _data, and QFETCH picks the
// row's values up by column name, so a renamed column or slot has to change on both sides. The
// functions under test get the clock's time, readings or minutes as arguments, so no row waits for
// or touches the real clock.
class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    void deviation_data();
    void deviation();
    void serverTimeInLocalTime();
    void manualDecision_data();
    void manualDecision();
    void automaticDecision_data();
    void automaticDecision();
    void texts_data();
    void texts();
    void automaticInterval_data();
    void automaticInterval();
};

// Expects the size of the deviation without its sign, in whole milliseconds with the fraction
// dropped.
void TestCalibration::deviation_data()
{
    QTest::addColumn<qint64>("serverAheadUs");
    QTest::addColumn<qint64>("expected");
    // The casts matter: a row's value must have exactly the type of its column, and a bare 0 would
    // be an int.
    QTest::newRow("same instant") << qint64(0) << qint64(0);
    QTest::newRow("9.999 ms ahead") << qint64(9999) << qint64(9);
    // The difference has to be taken in microseconds before it is cut to milliseconds. Cutting the
    // server's time first would turn 07.008000 s less 9.999 ms, which is 06.998001 s, into 06.998
    // s and give 10 instead of 9, enough to cross the 10 ms threshold.
    QTest::newRow("9.999 ms behind") << qint64(-9999) << qint64(9);
    QTest::newRow("10 ms ahead") << qint64(10000) << qint64(10);
    QTest::newRow("10 ms behind") << qint64(-10000) << qint64(10);
    QTest::newRow("one hour behind, a fraction more") << qint64(-3600000999LL) << qint64(3600000);
}

void TestCalibration::deviation()
{
    QFETCH(qint64, serverAheadUs);
    QFETCH(qint64, expected);
    QCOMPARE(DeviationMs(kBefore, kBefore.toMSecsSinceEpoch() * 1000 + serverAheadUs), expected);
}

void TestCalibration::serverTimeInLocalTime()
{
    // Shown with the UTC offset the local clock has, here UTC+8.
    const QDateTime local =
        QDateTime(QDate(2024, 7, 2), QTime(7, 59, 59, 999), Qt::UTC).toOffsetFromUtc(8 * 3600);
    // Midnight UTC and 4.999 ms: at UTC+8 that reads 08:00:00:004, the fraction cut and not
    // rounded up to 005. Of the local time above, only the offset enters the expected values.
    const qint64 serverUs =
        QDateTime(QDate(2024, 7, 2), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000 + 4999;
    const QDateTime shown = ServerLocalTime(serverUs, local);
    QCOMPARE(shown.offsetFromUtc(), 8 * 3600);
    QCOMPARE(CalibrationTimeText(shown), QString("08:00:00:004"));
    QCOMPARE(shown.toMSecsSinceEpoch(), serverUs / 1000);
}

void TestCalibration::manualDecision_data()
{
    QTest::addColumn<QList<qint64>>("readings"); // the deviation at each successive clock reading
    QTest::addColumn<int>("expected");
    QTest::newRow("0 ms") << QList<qint64>{0} << int(ManualAction::ReportNoSyncNeeded);
    QTest::newRow("9 ms") << QList<qint64>{9} << int(ManualAction::ReportNoSyncNeeded);
    QTest::newRow("10 ms") << QList<qint64>{10} << int(ManualAction::SyncWithoutAsking);
    QTest::newRow("9999 ms") << QList<qint64>{9999} << int(ManualAction::SyncWithoutAsking);
    QTest::newRow("10000 ms") << QList<qint64>{10000} << int(ManualAction::AskBeforeSync);
    QTest::newRow("a day") << QList<qint64>{86400000} << int(ManualAction::AskBeforeSync);
    // The first reading, 10, is not below 10, so a sync is needed; the second, 10000, is the one
    // held against the upper threshold and leads to the question. A single reading kept for both
    // would give SyncWithoutAsking.
    QTest::newRow("each threshold reads the clock anew")
        << QList<qint64>{10, 10000} << int(ManualAction::AskBeforeSync);
}

void TestCalibration::manualDecision()
{
    QFETCH(QList<qint64>, readings);
    QFETCH(int, expected);
    qsizetype next = 0;
    // Hands out the readings in turn and then repeats the last, so a row with one value stands for
    // a deviation that does not change. A row needs at least one reading.
    const auto reading = [&] { return readings.at(qMin(next++, readings.size() - 1)); };
    QCOMPARE(int(DecideManual(reading)), expected);
}

void TestCalibration::automaticDecision_data()
{
    QTest::addColumn<QList<qint64>>("readings"); // the deviation at each successive clock reading
    QTest::addColumn<qint64>("limitMs");         // the step limit; 0: none (the window's runs)
    QTest::addColumn<int>("expected");
    QTest::newRow("9 ms") << QList<qint64>{9} << qint64(0) << int(AutomaticAction::LogNoSyncNeeded);
    QTest::newRow("10 ms") << QList<qint64>{10} << qint64(0) << int(AutomaticAction::Sync);
    QTest::newRow("9999 ms") << QList<qint64>{9999} << qint64(0) << int(AutomaticAction::Sync);
    // Without a limit, the deviation at which a manual run asks is simply synchronised.
    QTest::newRow("10000 ms: never asks") << QList<qint64>{10000} << qint64(0) << int(AutomaticAction::Sync);
    QTest::newRow("a day") << QList<qint64>{86400000} << qint64(0) << int(AutomaticAction::Sync);
    QTest::newRow("limit 10000, 9999 ms")
        << QList<qint64>{9999} << qint64(10000) << int(AutomaticAction::Sync);
    // The limit itself is already refused; 9999 is the largest step that passes.
    QTest::newRow("limit 10000, 10000 ms")
        << QList<qint64>{10000} << qint64(10000) << int(AutomaticAction::RefuseLargeStep);
    QTest::newRow("limit 10000, 2 h")
        << QList<qint64>{7200000} << qint64(10000) << int(AutomaticAction::RefuseLargeStep);
    QTest::newRow("limit 10000, 9 ms")
        << QList<qint64>{9} << qint64(10000) << int(AutomaticAction::LogNoSyncNeeded);
    // 10 gets past the check for no sync needed, and the fresh reading of 20 then meets the limit
    // of 20. Judged by the first reading alone, the run would synchronise.
    QTest::newRow("limit 20, each threshold reads the clock anew")
        << QList<qint64>{10, 20} << qint64(20) << int(AutomaticAction::RefuseLargeStep);
}

void TestCalibration::automaticDecision()
{
    QFETCH(QList<qint64>, readings);
    QFETCH(qint64, limitMs);
    QFETCH(int, expected);
    qsizetype next = 0;
    const auto reading = [&] { return readings.at(qMin(next++, readings.size() - 1)); };
    const auto limit = limitMs > 0 ? std::optional<qint64>(limitMs) : std::nullopt;
    QCOMPARE(int(DecideAutomatic(reading, limit)), expected);
}

void TestCalibration::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The texts are built here, while the rows are made; the test function only compares strings.
    // The placeholders take the clock's time, the server's time and the deviation, in that order.
    QTest::newRow("manual, no sync needed")
        << NoSyncNeededMessage(kBefore, kServer, 10118)
        << ExpectedText::kNoSyncNeededBox.arg("09:05:07:008", "09:05:17:126", "10118");
    QTest::newRow("manual, synchronised")
        << SyncedMessage(kBefore, kServer, 10118)
        << ExpectedText::kClockSetBox.arg("09:05:07:008", "09:05:17:126", "10118");
    QTest::newRow("manual, not synchronised")
        << NotSyncedMessage(kBefore, kServer, 10118)
        << ExpectedText::kNotSyncedBox.arg("09:05:07:008", "09:05:17:126", "10118");
    // The deviation of 0 does not fit the two times, which shows that the line prints the number
    // it is given instead of working it out from them.
    QTest::newRow("automatic, no sync needed")
        << NoSyncNeededLine(kBefore, kServer, 0)
        << ExpectedText::kNoSyncNeededLine.arg("09:05:07:008", "09:05:17:126", "0");
    QTest::newRow("automatic, synchronised")
        << SyncedLine(kBefore, kServer, 10118)
        << ExpectedText::kClockSetLine.arg("09:05:07:008", "09:05:17:126", "10118");
    QTest::newRow("time of day only, 24-hour")
        << CalibrationTimeText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), Qt::UTC))
        << QString("23:59:59:999");
}

void TestCalibration::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The interval is minutes times 60000 modulo 2^32: 71583 minutes make 4294980000, less 4294967296
// leaves 12704. An interval above 2147483647 ms, the largest int, is split into two timer periods.
void TestCalibration::automaticInterval_data()
{
    QTest::addColumn<qint32>("minutes");
    QTest::addColumn<quint32>("intervalMs");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("ticksPerRun");
    QTest::newRow("1 minute") << 1 << 60000u << true << 60000 << 1;
    QTest::newRow("0: on, but never a run") << 0 << 0u << false << 0 << 1;
    QTest::newRow("35791 minutes: one timer period") << 35791 << 2147460000u << true << 2147460000 << 1;
    QTest::newRow("35792 minutes: two periods of half") << 35792 << 2147520000u << true << 1073760000 << 2;
    QTest::newRow("71582 minutes: the largest before the wrap")
        << 71582 << 4294920000u << true << 2147460000 << 2;
    QTest::newRow("71583 minutes wrap to 12.7 s") << 71583 << 12704u << true << 12704 << 1;
    QTest::newRow("-1 wraps to 49.7 days") << -1 << 4294907296u << true << 2147453648 << 2;
    QTest::newRow("2^27 minutes wrap to 0") << (1 << 27) << 0u << false << 0 << 1;
    // 2147483647 is 2^31 - 1, and 2^31 times 60000 is a multiple of 2^32, so what remains is
    // -60000, the same interval as for -1 minute.
    QTest::newRow("largest whole number") << 2147483647 << 4294907296u << true << 2147453648 << 2;
}

void TestCalibration::automaticInterval()
{
    QFETCH(qint32, minutes);
    QFETCH(quint32, intervalMs);
    QFETCH(bool, runs);
    QFETCH(int, timerMs);
    QFETCH(int, ticksPerRun);
    QCOMPARE(AutomaticIntervalMs(minutes), intervalMs);
    const AutomaticTimerPlan plan = PlanAutomaticTimer(intervalMs);
    QCOMPARE(plan.runs, runs);
    // For an interval of 0 the timer columns are only fillers and are not compared.
    if (!runs)
        return;
    QCOMPARE(plan.timerIntervalMs, timerMs);
    QCOMPARE(plan.ticksPerRun, ticksPerRun);
    // No time may be lost in the split. Halving is exact because 60000 and 2^32 are both multiples
    // of 32, so every wrapped interval is even. The product is taken in 64 bits, since 2147453648
    // times 2 does not fit an int.
    QCOMPARE(quint64(plan.timerIntervalMs) * quint64(plan.ticksPerRun), quint64(intervalMs));
}

// Makes no application object, which is enough for plain functions; a test here that needs an
// event loop or running timers would need QTEST_MAIN.
QTEST_APPLESS_MAIN(TestCalibration)
#include "test_calibration.moc"
