#include "platform/localclock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <ctime>

class TestLocalClock : public QObject {
    Q_OBJECT
private slots:
    // The clock keeps the offset from UTC between minutes; what it reads must still be the
    // local time the C library gives, in the zone the program runs in.
    void readsTheLocalTime();
    // A reading a little behind the one before is the clock's noise and gives the one before
    // again; one further back is a setting of the clock and is given as it is.
    void readingsWithoutJitter();
    // The same in other zones: each in a process of its own, since a process that changes its
    // zone while it runs confuses Qt's own local-time conversions.
    void inOtherZones_data();
    void inOtherZones();
};

void TestLocalClock::readsTheLocalTime()
{
    SystemClock clock;
    const qint64 before = MachineClockMs();
    const QDateTime now = clock.now();
    const qint64 after = MachineClockMs();
    const time_t seconds = time_t(now.toMSecsSinceEpoch() / 1000);
    tm local{};
#ifdef Q_OS_WIN
    QVERIFY(localtime_s(&local, &seconds) == 0);
    const long offset = long(_mkgmtime(&local) - seconds); // the C runtime's own offset from UTC
#else
    QVERIFY(localtime_r(&seconds, &local));
    const long offset = local.tm_gmtoff;
#endif

    QVERIFY(before <= now.toMSecsSinceEpoch() && now.toMSecsSinceEpoch() <= after);
    QCOMPARE(now.offsetFromUtc(), int(offset));
    QCOMPARE(now.date(), QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    QCOMPARE(now.time().hour(), local.tm_hour);
    QCOMPARE(now.time().minute(), local.tm_min);
    QCOMPARE(now.time().second(), local.tm_sec);
}

void TestLocalClock::readingsWithoutJitter()
{
    const struct {
        qint64 raw;
        qint64 given;
    } steps[] = {
        {10'000, 10'000}, // the first reading as it is
        {10'020, 10'020}, // forward
        {10'017, 10'020}, // 3 ms back: noise
        {10'021, 10'021}, // and on from the real time
        {9'971, 10'021},  // 50 ms back: still noise
        {9'970, 9'970},   // 51 ms back: the clock was set back
        {9'990, 9'990},   //   and it goes on from there
        {12'000, 12'000}, // set forward
    };
    WallReadings readings;
    for (const auto& step : steps)
        QCOMPARE(readings.take(step.raw), step.given);
}

void TestLocalClock::inOtherZones_data()
{
    QTest::addColumn<QString>("zone");
    QTest::newRow("UTC") << "UTC";
    QTest::newRow("Asia/Shanghai") << "Asia/Shanghai";
    QTest::newRow("America/St_Johns (half hour)") << "America/St_Johns";
    QTest::newRow("Europe/Berlin") << "Europe/Berlin";
}

void TestLocalClock::inOtherZones()
{
    QFETCH(QString, zone);
#ifdef Q_OS_WIN
    QSKIP("Windows takes the zone from the system's settings, not from TZ");
#endif
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", zone);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"readsTheLocalTime"});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardOutput().constData());
}

QTEST_GUILESS_MAIN(TestLocalClock)
#include "test_localclock.moc"
