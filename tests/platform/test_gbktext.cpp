#include "platform/gbktext.h"

#include <QCryptographicHash>
#include <QTest>

// The module name converter must give the same bytes on every platform: Windows goes through
// the system's code page 936, Linux through ICU. The cases are the ones both must agree on.
class TestGbkText : public QObject {
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void everyUnifiedIdeographRoundTrips();
    void everyDoubleByteCodeReads();
};

void TestGbkText::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII") << QStringLiteral("SNTP_MODULE11") << QByteArray("SNTP_MODULE11");
    QTest::newRow("two ideographs") << QStringLiteral("子钟") << QByteArray::fromHex("d7d3d6d3");
    QTest::newRow("mixed") << QStringLiteral("演播室子钟1") << QByteArray::fromHex("d1ddb2a5cad2d7d3d6d331");
    QTest::newRow("ideographic space, full-width digit")
        << QStringLiteral("\u3000\uff11") << QByteArray::fromHex("a1a1a3b1");
    QTest::newRow("euro sign, one byte") << QStringLiteral("\u20ac") << QByteArray::fromHex("80");
    QTest::newRow("Latin letter with accent")
        << QStringLiteral("a\u00e9b") << QByteArray::fromHex("61a8a662");
    // No best-fit guess: a character outside GBK is one '?', the rest converts.
    QTest::newRow("Hangul outside GBK") << QStringLiteral("a\ud55cb钟") << QByteArray::fromHex("613f62d6d3");
    QTest::newRow("Latin letter outside GBK") << QStringLiteral("\u0141x") << QByteArray::fromHex("3f78");
    QTest::newRow("surrogate pair is one character")
        << QStringLiteral("a\U0001F600b") << QByteArray::fromHex("613f62");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x")
                                    << QByteArray::fromHex("3f78");
}

void TestGbkText::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeGbk(text).toHex(), bytes.toHex());
}

void TestGbkText::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII") << QByteArray("ABC 123") << QStringLiteral("ABC 123");
    QTest::newRow("ideographs and digits")
        << QByteArray::fromHex("d7d3d6d3313233") << QStringLiteral("子钟123");
    QTest::newRow("mixed") << QByteArray::fromHex("d1ddb2a5cad2d7d3d6d331") << QStringLiteral("演播室子钟1");
    QTest::newRow("euro sign") << QByteArray::fromHex("80") << QStringLiteral("\u20ac");
    QTest::newRow("FF alone") << QByteArray::fromHex("41ff42") << QStringLiteral("A\uf8f5B");
    QTest::newRow("GBK extension, trail below A1")
        << QByteArray::fromHex("81408141") << QStringLiteral("\u4e02\u4e04");
    // A name cut at 55 bytes can end inside a character: that half is not shown.
    QTest::newRow("half character at the end") << QByteArray::fromHex("41d7d3d6") << QStringLiteral("A子");
    QTest::newRow("lead byte alone") << QByteArray::fromHex("d7") << QString();
    // A lead byte before a byte that cannot follow it: one replacement, then that byte.
    QTest::newRow("lead byte before 7F") << QByteArray::fromHex("817f41") << QStringLiteral("\ufffd\u007fA");
    QTest::newRow("lead byte before a blank") << QByteArray::fromHex("a12041") << QStringLiteral("\ufffd A");
    QTest::newRow("lead byte before a digit")
        << QByteArray::fromHex("d731d7d3") << QStringLiteral("\ufffd1子");
}

void TestGbkText::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeGbk(bytes), text);
}

// Every character of the CJK Unified Ideographs block that GBK holds (U+4E00 to U+9FA5): the
// bytes are those the Linux build gets from ICU (their digest below), and each reads back.
void TestGbkText::everyUnifiedIdeographRoundTrips()
{
    QString all;
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c)
        all += QChar(c);
    const QByteArray bytes = EncodeGbk(all);
    QCOMPARE(bytes.size(), 2 * all.size());
    QVERIFY(!bytes.contains('?'));
    QCOMPARE(DecodeGbk(bytes), all);
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex(),
             QByteArray("86e6827c90c6062b13d1b5342530b5df0b80c3ea"));
}

// Every lead byte 81 to FE with every trail byte 40 to FE but 7F: each pair is one character,
// and the characters are those ICU gives on Linux (their digest below).
void TestGbkText::everyDoubleByteCodeReads()
{
    QByteArray bytes;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) {
                bytes += char(lead);
                bytes += char(trail);
            }
    const QString text = DecodeGbk(bytes);
    QCOMPARE(text.size(), bytes.size() / 2);
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QCOMPARE(QCryptographicHash::hash(utf16, QCryptographicHash::Sha1).toHex(),
             QByteArray("ec9e3bf33f8a6deaf577ce959a4bf572c3ab2fff"));
}

QTEST_GUILESS_MAIN(TestGbkText)
#include "test_gbktext.moc"
