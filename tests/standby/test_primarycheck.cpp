// The standby's check of a frame of the primary against our own schedule: what it finds, and
// the box the operator reads when the two disagree.
#include "expectedtexts.h"
#include "framesupport.h"
#include "standby/primarycheck.h"

#include <QTest>

namespace {

// Fixed, because the expected texts are literals built on it: 18:59:30 is 30 seconds before a slot
// at 19:00:00 and 30 minutes 30 seconds before one at 19:30:00.
const QDateTime kNow(QDate(2024, 7, 2), QTime(18, 59, 30));

ScheduleTable slotAt(const QString& start)
{
    ScheduleTable t;
    // PutSchedule dereferences the parsed start, so an empty one must not reach it; the table then
    // stays as constructed and stands for a PC without slots.
    if (!start.isEmpty())
        PutSchedule(t, {{start, "00:30:00"}});
    return t;
}

} // namespace

// Must stay outside the unnamed namespace, since the macro specializes a template of Qt's.
Q_DECLARE_METATYPE(PrimaryCheck::Result)

class TestPrimaryCheck : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

void TestPrimaryCheck::check_data()
{
    QTest::addColumn<QString>("primarys"); // the primary's one slot starts then
    QTest::addColumn<QString>("ours");     // ours; empty: no slots
    QTest::addColumn<int>("clockMs");      // our clock this far from the frame's second
    QTest::addColumn<PrimaryCheck::Result>("result");
    QTest::addColumn<QString>("box");

    using R = PrimaryCheck::Result;
    const QString ourValues = ExpectedText::kStandbyFrameValues.arg("19:00:00", "00:00:30", "00:30:00");
    // Same second, later slot: 19:30:00 less 18:59:30 leaves 00:30:30, where our own slot leaves
    // 00:00:30.
    const QString itsValues = ExpectedText::kStandbyFrameValues.arg("19:30:00", "00:30:30", "00:30:00");
    QTest::newRow("the same frame") << "19:00:00"
                                    << "19:00:00" << 0 << R::Agrees << QString();
    QTest::newRow("another schedule")
        << "19:30:00"
        << "19:00:00" << 0 << R::ScheduleDiffers
        << ExpectedText::kStandbyScheduleDiffers.arg("18:59:30", itsValues, ourValues);
    QTest::newRow("no slots here") << "19:30:00"
                                   << "" << 0 << R::ScheduleDiffers
                                   << ExpectedText::kStandbyScheduleDiffers.arg(
                                          "18:59:30", itsValues, ExpectedText::kStandbyNoSlots);
    // The schedules are equal here, so only the clock can differ: the frame says 18:59:30, ours
    // reads 1500 ms less, 18:59:28.500.
    QTest::newRow("clocks 1.5 s apart")
        << "19:00:00"
        << "19:00:00" << -1500 << R::ClockDiffers
        << ExpectedText::kStandbyClockDiffers.arg("1.5", "18:59:30", "18:59:28.500");
    // With the row above this brackets the tolerance: 999 ms still agrees, 1500 ms does not.
    QTest::newRow("clocks just under a second apart") << "19:00:00"
                                                      << "19:00:00" << -999 << R::Agrees << QString();
}

void TestPrimaryCheck::check()
{
    QFETCH(QString, primarys);
    QFETCH(QString, ours);
    QFETCH(int, clockMs);
    QFETCH(PrimaryCheck::Result, result);
    QFETCH(QString, box);
    using R = PrimaryCheck::Result;
    const ListeningRule rule{{QStringLiteral("10.77.0.1")}, [](const QString&) { return false; }};
    // The frame is always built for kNow; clockMs moves only the time at which we receive it.
    const HeardDatagram heard = JudgeDatagram(FrameFor(slotAt(primarys), kNow), QStringLiteral("10.77.0.1"),
                                              kNow.addMSecs(clockMs), rule);
    // The check is given a judged datagram, so a frame that did not count would make the results
    // below meaningless.
    QCOMPARE(heard.hearing, Hearing::Counts);
    const PrimaryCheck c = CheckPrimaryFrame(heard, slotAt(ours));
    QCOMPARE(c.result, result);
    QCOMPARE(c.boxText, box);
    // Box and log go together: both are filled on a difference and both stay empty on agreement.
    QCOMPARE(c.logText.isEmpty(), box.isEmpty());
    QCOMPARE(c.clockKnown, true);
    if (result == R::ClockDiffers)
        QVERIFY2(c.logText.contains("calibrate both PCs"), qPrintable(c.logText));
}

QTEST_APPLESS_MAIN(TestPrimaryCheck)
#include "test_primarycheck.moc"
