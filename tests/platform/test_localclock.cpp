#include "platform/localclock.h"

#include <QTest>

#include <ctime>

class TestLocalClock : public QObject {
    Q_OBJECT
private slots:
    // The clock keeps the offset from UTC between minutes; what it reads must still be the
    // local time the system would give, in every time zone.
    void readsTheLocalTime_data();
    void readsTheLocalTime();
};

void TestLocalClock::readsTheLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("Asia/Shanghai") << QByteArray("Asia/Shanghai");
    QTest::newRow("America/St_Johns (half hour)") << QByteArray("America/St_Johns");
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin");
}

void TestLocalClock::readsTheLocalTime()
{
    QFETCH(QByteArray, zone);
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    SystemClock clock;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = clock.now();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // what the C library makes of the same instant in that zone
    const time_t seconds = time_t(now.toMSecsSinceEpoch() / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    if (old.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", old);
    tzset();

    QVERIFY(before <= now.toMSecsSinceEpoch() && now.toMSecsSinceEpoch() <= after);
    QCOMPARE(now.offsetFromUtc(), int(local.tm_gmtoff));
    QCOMPARE(now.date(), QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    QCOMPARE(now.time().hour(), local.tm_hour);
    QCOMPARE(now.time().minute(), local.tm_min);
    QCOMPARE(now.time().second(), local.tm_sec);
}

QTEST_GUILESS_MAIN(TestLocalClock)
#include "test_localclock.moc"
