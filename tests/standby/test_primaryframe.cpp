// Which datagrams at the clock port count as the primary's: a table of what a standby may hear.
#include "framesupport.h"
#include "standby/primaryframe.h"

#include <QTest>

namespace {

// The second our clock shows in the table below; a row shifts the frame's time against it, not the
// clock.
const QDateTime kNow(QDate(2024, 7, 2), QTime(18, 59, 30));
const QString kPrimary = QStringLiteral("10.77.0.1");
const QString kOther = QStringLiteral("10.77.0.9");
const QString kOwn = QStringLiteral("10.77.0.2");

ScheduleTable oneSlot()
{
    ScheduleTable t;
    PutSchedule(t, {{"19:00:00", "00:30:00"}});
    return t;
}

QByteArray frameAt(const QDateTime& at)
{
    return FrameFor(oneSlot(), at);
}

// Takes its own copy, so one valid frame can be the base of many damaged ones. The index must lie
// within the frame.
QByteArray withByte(QByteArray bytes, int index, quint8 value)
{
    bytes[index] = char(value);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Hearing)

class TestPrimaryFrame : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void offsetAndTimeOfACountingFrame();
};

// Each row is one datagram with its sender, judged against a chain. The index is the sender's
// position in that chain, or -1 when it has none or when the length was already wrong. Several
// rows break two rules at once and so fix which verdict wins.
void TestPrimaryFrame::judge_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("chain"); // --primary, each given
    QTest::addColumn<Hearing>("hearing");
    QTest::addColumn<int>("clockMs"); // our clock this far from kNow when it arrives
    QTest::addColumn<int>("chainIndex");

    // A frame is 36 bytes; the rows with 35 and 37 sit on either side of that length.
    const QByteArray valid = frameAt(kNow);
    const QStringList primary{kPrimary};
    const QStringList chain{kPrimary, kOther};
    QTest::newRow("a frame of this second") << valid << kPrimary << primary << Hearing::Counts << 0 << 0;
    QTest::newRow("from another than the primary named")
        << valid << kOther << primary << Hearing::NotPrimary << 0 << -1;
    // The same sender as in the row before: only the longer chain makes it count, at position 1.
    QTest::newRow("from the standby before us in the chain")
        << valid << kOther << chain << Hearing::Counts << 0 << 1;
    QTest::newRow("from the primary of a chain") << valid << kPrimary << chain << Hearing::Counts << 0 << 0;
    // The address is in the chain at position 0 and the frame is valid, yet our own address wins;
    // otherwise a standby could take its own frames for a living primary.
    QTest::newRow("our own address named as the primary")
        << valid << kOwn << QStringList{kOwn} << Hearing::OwnAddress << 0 << 0;
    QTest::newRow("no chain at all") << valid << kPrimary << QStringList() << Hearing::NotPrimary << 0 << -1;

    // Wrong length gives -1 although the sender is at position 0 of the chain, unlike the
    // malformed rows below, which keep the index 0.
    QTest::newRow("empty datagram") << QByteArray() << kPrimary << primary << Hearing::WrongLength << 0 << -1;
    QTest::newRow("35 bytes") << valid.left(35) << kPrimary << primary << Hearing::WrongLength << 0 << -1;
    QTest::newRow("37 bytes") << valid + '\0' << kPrimary << primary << Hearing::WrongLength << 0 << -1;
    QTest::newRow("two frames in one datagram")
        << valid + valid << kPrimary << primary << Hearing::WrongLength << 0 << -1;
    QTest::newRow("first marker wrong")
        << withByte(valid, 0, 0xAB) << kPrimary << primary << Hearing::Malformed << 0 << 0;
    QTest::newRow("last marker wrong")
        << withByte(valid, 27, 0x00) << kPrimary << primary << Hearing::Malformed << 0 << 0;
    QTest::newRow("zero byte after a marker not zero")
        << withByte(valid, 10, 0x01) << kPrimary << primary << Hearing::Malformed << 0 << 0;
    // The time bytes hold two decimal digits each, one per half byte, so the A in 0x3A cannot be a
    // digit.
    QTest::newRow("a digit that is no digit")
        << withByte(valid, 17, 0x3A) << kPrimary << primary << Hearing::Malformed << 0 << 0;
    // Exactly 36 bytes, so the length passes and the content alone must be refused.
    QTest::newRow("junk from the primary named")
        << QByteArray(36, 'x') << kPrimary << primary << Hearing::Malformed << 0 << 0;

    // Alive means sending: the primary's frame counts whatever time it carries (the check
    // warns of a clock that is off, test_standbywatch).
    QTest::newRow("3 s behind") << frameAt(kNow.addSecs(-3)) << kPrimary << primary << Hearing::Counts << 0
                                << 0;
    QTest::newRow("an hour ahead") << frameAt(kNow.addSecs(3600)) << kPrimary << primary << Hearing::Counts
                                   << 0 << 0;
    QTest::newRow("same time a day later")
        << frameAt(kNow.addDays(1)) << kPrimary << primary << Hearing::Counts << 0 << 0;
    // Bytes 12 and 13 carry month and day, so 0x06 and 0x31 turn 2 July into 31 June. The digits
    // are all decimal, which is why this counts where 0x3A above is malformed.
    QTest::newRow("a date that does not exist (31 June)")
        << withByte(withByte(frameAt(kNow), 12, 0x06), 13, 0x31) << kPrimary << primary << Hearing::Counts
        << 0 << 0;
    QTest::newRow("hour 24") << withByte(frameAt(kNow), 15, 0x24) << kPrimary << primary << Hearing::Counts
                             << 0 << 0;

    QTest::newRow("remote shutdown") << ShutdownBytes() << kPrimary << primary << Hearing::Shutdown << 0 << 0;
    // Shutdown wins over not being the primary; the index -1 is what still tells that the sender
    // is outside the chain.
    QTest::newRow("remote shutdown from another than the primary (the watch logs it)")
        << ShutdownBytes() << kOther << primary << Hearing::Shutdown << 0 << -1;
    // Our own address wins over shutdown as well, so a standby does not act on a shutdown it sent
    // itself.
    QTest::newRow("our own remote shutdown")
        << ShutdownBytes() << kOwn << QStringList{kOwn} << Hearing::OwnAddress << 0 << 0;
}

void TestPrimaryFrame::judge()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sender);
    QFETCH(QStringList, chain);
    QFETCH(Hearing, hearing);
    QFETCH(int, clockMs);
    QFETCH(int, chainIndex);
    // The rule asks this function which addresses are ours; here only kOwn is.
    const ListeningRule rule{chain, [](const QString& a) { return a == kOwn; }};
    // Every row leaves clockMs at 0, so the datagram arrives at kNow; a clock that differs is
    // covered by the next test.
    const HeardDatagram heard = JudgeDatagram(bytes, sender, kNow.addMSecs(clockMs), rule);
    QCOMPARE(heard.hearing, hearing);
    QCOMPARE(heard.chainIndex, chainIndex);
}

void TestPrimaryFrame::offsetAndTimeOfACountingFrame()
{
    const ListeningRule rule{{kPrimary}, [](const QString&) { return false; }};
    // Across midnight: the frame of 00:00:01 the next day, our clock at 23:59:59.900.
    const QDateTime now(QDate(2024, 12, 31), QTime(23, 59, 59, 900));
    // 23:59:59.900 plus 1100 ms is 00:00:01.000 on 1 January, a whole second, so the frame loses
    // nothing and the offset can be compared exactly.
    const HeardDatagram heard = JudgeDatagram(frameAt(now.addMSecs(1100)), kPrimary, now, rule);
    QCOMPARE(heard.hearing, Hearing::Counts);
    QCOMPARE(heard.frameTime, QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)));
    // Frame time less our clock: positive means the frame is ahead. The date must take part, or
    // midnight would make this nearly a day behind.
    QCOMPARE(heard.offsetMs, 1100);
    // A time that is no real one: counted, nothing to compare.
    QByteArray noTime = frameAt(now);
    // Byte 15 is the hour: 23 becomes 24, decimal digits but no time of day.
    noTime[15] = char(0x24);
    QVERIFY(!JudgeDatagram(noTime, kPrimary, now, rule).frameTime.isValid());
}

QTEST_GUILESS_MAIN(TestPrimaryFrame)
#include "test_primaryframe.moc"
