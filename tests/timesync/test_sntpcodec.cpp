// The SNTP packet and the timestamp arithmetic: the request on the wire, the era of 2036,
// the rules for an answer, and the offset of an exchange.
#include "timesync/sntpcodec.h"

#include <QTest>

namespace {

// 2036-02-07 06:28:16 UTC, where the NTP seconds count starts again at 0.
constexpr qint64 kEra1StartUnixMs = 2085978496000LL;

// Builds a 48-byte answer that passes every check for a request stamped `originate`;
// replyChecks_data() then spoils it field by field. Originate sits in bytes 24 to 31, receive in
// 32 to 39 and transmit in 40 to 47, highest byte first.
QByteArray goodReply(NtpTimestamp originate)
{
    QByteArray d(48, '\0');
    d[0] = static_cast<char>(0x1C); // leap 0, version 3, mode 4
    d[1] = 2;
    // The upper 32 bits count seconds, so this is one second after the request, for receipt and
    // sending alike.
    const NtpTimestamp t = originate + (NtpTimestamp(1) << 32);
    for (int i = 0; i < 8; ++i) {
        d[24 + i] = static_cast<char>(originate >> (56 - 8 * i));
        d[32 + i] = static_cast<char>(t >> (56 - 8 * i));
        d[40 + i] = static_cast<char>(t >> (56 - 8 * i));
    }
    return d;
}

} // namespace

class TestSntpCodec : public QObject {
    Q_OBJECT
private slots:
    void requestOnTheWire();
    void timestampFromUnixMs_data();
    void timestampFromUnixMs();
    void unixTimeOfTimestamp_data();
    void unixTimeOfTimestamp();
    void replyChecks_data();
    void replyChecks();
    void measurement_data();
    void measurement();
};

void TestSntpCodec::requestOnTheWire()
{
    // Eight different bytes, so a wrong byte order shows up. The 0x1B checked below is 00 011 011
    // in bits: leap 0, version 3, mode 3 (client).
    const NtpTimestamp t = 0x0123456789ABCDEFULL;
    const QByteArray d = BuildSntpRequest(t);
    QCOMPARE(d.size(), 48);
    QCOMPARE(quint8(d[0]), quint8(0x1B));
    QCOMPARE(d.mid(1, 39), QByteArray(39, '\0'));
    QCOMPARE(d.mid(40).toHex(), QByteArray("0123456789abcdef"));
}

// Seconds are counted from 1900: 0x83AA7E80 is 2208988800, the seconds from there to 1970. The
// lower 32 bits are the fraction, so 1500 ms gives one second more and 0x80000000, a half.
void TestSntpCodec::timestampFromUnixMs_data()
{
    QTest::addColumn<qint64>("unixMs");
    QTest::addColumn<quint32>("subMs");
    QTest::addColumn<NtpTimestamp>("expected");
    QTest::newRow("1970") << qint64(0) << quint32(0) << NtpTimestamp(0x83AA7E8000000000ULL);
    QTest::newRow("half a second") << qint64(1500) << quint32(0) << NtpTimestamp(0x83AA7E8180000000ULL);
    // Needs a division that rounds down: -1 ms is second -1 plus 999 ms, and 999/1000 of 2^32, cut
    // to a whole number, is 0xFFBE76C8.
    QTest::newRow("before 1970") << qint64(-1) << quint32(0) << NtpTimestamp(0x83AA7E7FFFBE76C8ULL);
    // A millisecond is 4294967.296 units of 2^-32 s. The largest subMs is scaled to 4294967, or
    // 0x418937, which still lies below the next millisecond.
    QTest::newRow("random bits stay inside the millisecond")
        << qint64(0) << quint32(0xFFFFFFFF) << NtpTimestamp(0x83AA7E8000418937ULL);
    QTest::newRow("random bits at the end of a second stay in it")
        << qint64(999) << quint32(0xFFFFFFFF) << NtpTimestamp(0x83AA7E80FFFFFFFFULL);
    // 2085978496 + 2208988800 is 2^32, so the seconds are all ones here and wrap to 0 one
    // millisecond later.
    QTest::newRow("last millisecond of era 0")
        << kEra1StartUnixMs - 1 << quint32(0) << NtpTimestamp(0xFFFFFFFFFFBE76C8ULL);
    QTest::newRow("start of era 1") << kEra1StartUnixMs << quint32(0) << NtpTimestamp(0);
    QTest::newRow("half a second into era 1")
        << kEra1StartUnixMs + 500 << quint32(0) << NtpTimestamp(0x0000000080000000ULL);
}

void TestSntpCodec::timestampFromUnixMs()
{
    QFETCH(qint64, unixMs);
    QFETCH(quint32, subMs);
    QFETCH(NtpTimestamp, expected);
    QCOMPARE(QString::number(NtpFromUnixMs(unixMs, subMs), 16), QString::number(expected, 16));
}

// A timestamp does not carry its era, so the way back needs a reference and takes the era that
// lands nearest to it. That holds up to 2^31 s, about 68 years, either side; the row of 60 years,
// 1893456000 s, stays inside.
void TestSntpCodec::unixTimeOfTimestamp_data()
{
    QTest::addColumn<qint64>("unixUs");
    QTest::addColumn<qint64>("referenceMs");
    QTest::newRow("2024, reference a second earlier")
        << qint64(1719939570123456LL) << qint64(1719939569123LL);
    QTest::newRow("era 1 seen from the end of era 0")
        << kEra1StartUnixMs * 1000 + 1500000 << kEra1StartUnixMs - 2000;
    QTest::newRow("era 0 seen from era 1") << kEra1StartUnixMs * 1000 - 1500000 << kEra1StartUnixMs + 2000;
    QTest::newRow("2100 seen from 2100") << qint64(4102444800000000LL) << qint64(4102444800000LL);
    QTest::newRow("60 years ahead of the reference")
        << qint64(1719939570000000LL + 1893456000000000LL) << qint64(1719939570000LL);
    QTest::newRow("before 1970") << qint64(-1500000) << qint64(0);
}

void TestSntpCodec::unixTimeOfTimestamp()
{
    QFETCH(qint64, unixUs);
    QFETCH(qint64, referenceMs);
    // 1 us is 4294.97 units and is stored as 4294, a little under 1 us; cut to whole microseconds
    // that gives 0. Hence the result may be one too low, but not too high.
    const qint64 back = NtpToUnixMicroseconds(NtpFromUnixMicroseconds(unixUs), referenceMs);
    // Whole microseconds survive the 2^-32 s units to within one.
    QVERIFY2(back <= unixUs && back >= unixUs - 1, qPrintable(QString::number(back - unixUs)));
}

void TestSntpCodec::replyChecks_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("verdict");
    const NtpTimestamp ours = 0xE9C8A1B2C3D4E5F6ULL;
    const QByteArray good = goodReply(ours);
    // Copies the good answer and changes one byte, so that a row's verdict comes from that byte
    // alone.
    const auto with = [&](int at, quint8 value) {
        QByteArray d = good;
        d[at] = static_cast<char>(value);
        return d;
    };
    QTest::newRow("server answer") << good << int(ReplyVerdict::Accepted);
    QTest::newRow("with extension fields after the packet")
        << good + QByteArray(20, 'x') << int(ReplyVerdict::Accepted);
    QTest::newRow("47 bytes") << good.left(47) << int(ReplyVerdict::TooShort);
    QTest::newRow("empty") << QByteArray() << int(ReplyVerdict::TooShort);
    // The first byte holds leap (2 bits), version (3) and mode (3). 0x24 is 00 100 100, version 4
    // in server mode; 0x5C, 0x9C and 0xDC keep version 3 and mode 4 and change only the leap, to
    // 1, 2 and 3.
    QTest::newRow("version 4 server") << with(0, 0x24) << int(ReplyVerdict::Accepted);
    QTest::newRow("leap second pending") << with(0, 0x5C) << int(ReplyVerdict::Accepted);
    QTest::newRow("leap 2") << with(0, 0x9C) << int(ReplyVerdict::Accepted);
    QTest::newRow("leap 3: not synchronised") << with(0, 0xDC) << int(ReplyVerdict::Unsynchronised);
    QTest::newRow("our own request echoed") << with(0, 0x1B) << int(ReplyVerdict::NotServerMode);
    QTest::newRow("broadcast mode") << with(0, 0x1D) << int(ReplyVerdict::NotServerMode);
    QTest::newRow("symmetric active") << with(0, 0x19) << int(ReplyVerdict::NotServerMode);
    QTest::newRow("stratum 1") << with(1, 1) << int(ReplyVerdict::Accepted);
    QTest::newRow("stratum 15") << with(1, 15) << int(ReplyVerdict::Accepted);
    QTest::newRow("stratum 0: kiss of death") << with(1, 0) << int(ReplyVerdict::BadStratum);
    QTest::newRow("stratum 16") << with(1, 16) << int(ReplyVerdict::BadStratum);
    QTest::newRow("stratum 255") << with(1, 255) << int(ReplyVerdict::BadStratum);
    // Byte 31 is the lowest of the echoed timestamp, 0xF6 in `ours`; byte 24 is the highest, where
    // 0x69 differs from 0xE9 in the top bit alone. The echo must match in all 64 bits.
    QTest::newRow("originate off by one unit") << with(31, 0xF7) << int(ReplyVerdict::WrongOriginate);
    QTest::newRow("originate of another era") << with(24, 0x69) << int(ReplyVerdict::WrongOriginate);
    QByteArray zero = good;
    zero.replace(40, 8, QByteArray(8, '\0'));
    QTest::newRow("transmit timestamp zero") << zero << int(ReplyVerdict::ZeroTransmit);
    QByteArray receiveZero = good;
    receiveZero.replace(32, 8, QByteArray(8, '\0'));
    QTest::newRow("only the receive timestamp zero") << receiveZero << int(ReplyVerdict::Accepted);
}

void TestSntpCodec::replyChecks()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, verdict);
    // This timestamp must stay equal to `ours` in replyChecks_data(), or the good answer fails as
    // WrongOriginate.
    QCOMPARE(ReplyVerdictName(CheckSntpReply(datagram, 0xE9C8A1B2C3D4E5F6ULL)),
             ReplyVerdictName(ReplyVerdict(verdict)));
}

void TestSntpCodec::measurement_data()
{
    // Times in microseconds from a base; the timestamps are made from base + time.
    QTest::addColumn<qint64>("baseUs");
    QTest::addColumn<qint64>("t1");
    QTest::addColumn<qint64>("t2");
    QTest::addColumn<qint64>("t3");
    QTest::addColumn<qint64>("t4");
    QTest::addColumn<qint64>("offsetUs");
    QTest::addColumn<qint64>("delayUs");
    const qint64 y2024 = 1719939570000000LL;
    const qint64 eraEdge = kEra1StartUnixMs * 1000;
    // Offset is ((T2 - T1) + (T3 - T4)) / 2: (1010000 + 990000) / 2 = 1000000. Delay is (T4 - T1)
    // - (T3 - T2): 22000 - 2000 = 20000, with the server's own time taken out.
    QTest::newRow("server 1 s ahead, 10 ms each way, 2 ms in the server")
        << y2024 << qint64(0) << qint64(1010000) << qint64(1012000) << qint64(22000) << qint64(1000000)
        << qint64(20000);
    QTest::newRow("server 5 s behind") << y2024 << qint64(0) << qint64(-4999000) << qint64(-4998500)
                                       << qint64(2500) << qint64(-5000000) << qint64(2000);
    // 3 ms out and 1 ms back on equal clocks: (3000 - 1000) / 2 = 1000. An uneven path cannot be
    // told from an offset, so the error is expected in the result.
    QTest::newRow("same clock, slow way out")
        << y2024 << qint64(0) << qint64(3000) << qint64(3000) << qint64(4000) << qint64(1000) << qint64(4000);
    QTest::newRow("request before the era edge, answer after it")
        << eraEdge << qint64(-500000) << qint64(1500250) << qint64(1500250) << qint64(-499500)
        << qint64(2000000) << qint64(500);
    QTest::newRow("request after the era edge, server still in era 0")
        << eraEdge << qint64(200000) << qint64(-1799750) << qint64(-1799750) << qint64(200500)
        << qint64(-2000000) << qint64(500);
    // Each difference fits a signed 64-bit count of 2^-32 s units, which reaches 2^31 s, but their
    // sum, 3786912000 s, does not; they cannot simply be added in that type and then halved.
    QTest::newRow("server 60 years ahead")
        << y2024 << qint64(0) << qint64(1893456000000000LL) << qint64(1893456000000000LL) << qint64(0)
        << qint64(1893456000000000LL) << qint64(0);
    QTest::newRow("server 60 years behind")
        << y2024 << qint64(0) << qint64(-1893456000000000LL) << qint64(-1893456000000000LL) << qint64(0)
        << qint64(-1893456000000000LL) << qint64(0);
}

void TestSntpCodec::measurement()
{
    QFETCH(qint64, baseUs);
    QFETCH(qint64, t1);
    QFETCH(qint64, t2);
    QFETCH(qint64, t3);
    QFETCH(qint64, t4);
    QFETCH(qint64, offsetUs);
    QFETCH(qint64, delayUs);
    const SntpMeasurement m =
        MeasureSntpExchange(NtpFromUnixMicroseconds(baseUs + t1), NtpFromUnixMicroseconds(baseUs + t2),
                            NtpFromUnixMicroseconds(baseUs + t3), NtpFromUnixMicroseconds(baseUs + t4));
    // Each timestamp is rounded down to 2^-32 s, so a microsecond either way.
    QVERIFY2(qAbs(m.offsetUs - offsetUs) <= 1, qPrintable(QString::number(m.offsetUs)));
    QVERIFY2(qAbs(m.delayUs - delayUs) <= 1, qPrintable(QString::number(m.delayUs)));
}

QTEST_APPLESS_MAIN(TestSntpCodec)
#include "test_sntpcodec.moc"
