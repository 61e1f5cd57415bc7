/*
 * Checks a settings store that keeps strings and integers in separate groups of an INI file, first
 * through the store's own calls, then against file contents written out byte by byte. The tests
 * that touch the disk make their own temporary folder and often open a second store on the same
 * path, so that what is compared has come from the file. Later tests cover writes that are
 * refused, the saving of several values through an in-memory store with a scripted prompter, and
 * the reading of integers from text. The test functions share no state and can run alone or in any
 * order.
 */
#include "expectedtexts.h"
#include "fakes.h"
#include "loglines.h"
#include "platform/numbers.h"
#include "platform/settingsstore.h"
#include "scriptedprompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test finds the tests through the private slots. A slot whose name ends in _data fills a
// table, and the slot without that ending runs once for each row, so the two names must stay a
// pair.
class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void roundTripsStringsAndIntegers();
    void valueOfTheOtherTypeIsAbsent();
    void rewritingChangesTheType();
    void integerTextThatIsNoNumberIsAbsent();
    void defaultLocationIsPerUser();
    void textsReadBackAsWritten_data();
    void textsReadBackAsWritten();
    void writeKeepsEveryOtherLine();
    void linesTypedByHand_data();
    void linesTypedByHand();
    void quickRewritesAreSeen();
    void refusedWriteSaysWhy_data();
    void refusedWriteSaysWhy();
    void storeSettingsTellsOnceAndLogsEachReason();
    void parseInteger_data();
    void parseInteger();
};

void TestSettingsStore::roundTripsStringsAndIntegers()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write has to make it. The two reads before
    // that write show that a missing file means absent values and no failure.
    QSettingsStore store(dir.filePath("sub/QVR2024.ini"));
    QVERIFY(!store.exists("qvrszwj"));
    QVERIFY(!store.readString("qvrszwj"));
    QVERIFY(store.writeString("qvrszwj", "/tmp/数据 文件.ini"));
    QVERIFY(store.writeInteger("485dkh", 16));
    // a new object reads what the file holds: nothing is cached between accesses
    QSettingsStore again(dir.filePath("sub/QVR2024.ini"));
    QVERIFY(again.exists("qvrszwj"));
    QCOMPARE(again.readString("qvrszwj").value(), QString("/tmp/数据 文件.ini"));
    QCOMPARE(again.readInteger("485dkh").value(), 16);
}

void TestSettingsStore::valueOfTheOtherTypeIsAbsent()
{
    QTemporaryDir dir;
    QSettingsStore store(dir.filePath("QVR2024.ini"));
    // The text "3" would pass as a number, yet it was stored as a string, so readInteger must not
    // find it. exists() looks at the name alone and is true whichever type is stored.
    QVERIFY(store.writeString("485dkh", "3"));
    QVERIFY(store.writeInteger("mbdkh", 5000));
    QVERIFY(store.exists("485dkh"));
    QVERIFY(!store.readInteger("485dkh"));
    QVERIFY(!store.readString("mbdkh"));
}

void TestSettingsStore::rewritingChangesTheType()
{
    QTemporaryDir dir;
    QSettingsStore store(dir.filePath("QVR2024.ini"));
    QVERIFY(store.writeString("485dkh", "x"));
    // A name holds one value of one type: writing the integer must also drop the string "x", or
    // readString would still find the old value.
    QVERIFY(store.writeInteger("485dkh", 2));
    QVERIFY(!store.readString("485dkh"));
    QCOMPARE(store.readInteger("485dkh").value(), 2);
}

void TestSettingsStore::integerTextThatIsNoNumberIsAbsent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Both lines are in the right group, so only their text can make them absent. 99999999999 is
    // above 2147483647, the largest 32-bit integer, and must come back as absent, not as a wrapped
    // or clamped number.
    f.write("[Integer]\n485dkh=three\nbig=99999999999\n");
    f.close();
    QSettingsStore store(path);
    QVERIFY(!store.readInteger("485dkh"));
    QVERIFY(!store.readInteger("big"));
}

void TestSettingsStore::defaultLocationIsPerUser()
{
#ifndef Q_OS_WIN
    // Only the path is asked for here; the test itself writes nothing at the user's real location.
    const QString loc = QSettingsStore::defaultLocation();
    QVERIFY2(loc.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")), qPrintable(loc));
    QVERIFY(loc.endsWith("/subclock/QVR2024.ini"));
#endif
}

// The file is written here and read by QSettings: every text must come back as it went in.
void TestSettingsStore::textsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("addresses") << "192.168.0.46;192.168.0.47;192.168.0.48";
    QTest::newRow("commas, read as a list if bare") << "a, b, c";
    QTest::newRow("equal sign") << "k=v";
    QTest::newRow("blanks at both ends") << "  x  ";
    QTest::newRow("quotes and backslashes") << "\"C:\\data\\\"";
    // QSettings reads a value that begins with "@" as a stored type, here a rectangle, unless the
    // sign is doubled. The writer has to escape it for the text to stay a string.
    QTest::newRow("a type name") << "@Rect(1 2 3 4)";
    // Text that already begins with two signs must not lose one of them as if it were the escape.
    QTest::newRow("two at signs") << "@@Variant()";
    QTest::newRow("Chinese path") << "/tmp/数据 文件.ini";
    QTest::newRow("outside the basic plane") << "时钟😀";
    // In a QSettings file a \x escape takes in the hex digits after it. A tab written as \x9 with
    // "beef" right behind it would be read as one long number, so the writer must keep the two
    // apart.
    QTest::newRow("tab, then hex digits") << "a\tbeef";
    // The literal is split because C++ also lets \x run on over hex digits: "\x01" joined to "2"
    // in one literal would be \x012. The text is five characters: U+0001, "2", U+007F, "F",
    // U+001F. The "2" and the "F" are hex digits too, so they test the file's escapes in the same
    // way as the row above.
    QTest::newRow("control characters") << QString::fromUtf16(u"\x01"
                                                              u"2\x7f"
                                                              u"F\x1f");
    QTest::newRow("semicolon at the start") << ";comment?";
}

void TestSettingsStore::textsReadBackAsWritten()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    QVERIFY(QSettingsStore(path).writeString("mbip", text));
    // The second write edits the file that already holds the text, so it also shows that an edit
    // for another name leaves an escaped value intact.
    QVERIFY(QSettingsStore(path).writeInteger("485dkh", 7));
    // Comparing optionals keeps "present but empty" apart from "absent", which matters for the
    // empty row.
    QCOMPARE(QSettingsStore(path).readString("mbip"), std::optional<QString>(text));
    QCOMPARE(QSettingsStore(path).readInteger("485dkh"), std::optional<qint32>(7));
}

// A file that QSettings wrote, with lines a person added: only the value's own line changes.
void TestSettingsStore::writeKeepsEveryOtherLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The name mbip stands in three groups, and twice in [String], so the edit has to tell the
    // groups apart and deal with the duplicate.
    f.write("; kept\r\n[General]\r\nother=1\r\n\r\n[Integer]\r\n485dkh=3\r\nmbip=9\r\n\r\n"
            "[String]\r\nmbip=old\r\n485dev1=/dev/ttyUSB0\r\nmbip=older\r\n\r\n[Other]\r\nmbip=x\r\n");
    f.close();
    QSettingsStore store(path);
    QVERIFY(store.writeString("mbip", "127.0.0.1"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The string write takes out mbip=9 from [Integer] and both old lines from [String], then puts
    // one quoted line at the end of [String], before its blank line. [Other] keeps its own mbip,
    // and the CRLF line ends and the comment stay.
    QCOMPARE(f.readAll(), QByteArray("; kept\r\n[General]\r\nother=1\r\n\r\n[Integer]\r\n485dkh=3\r\n\r\n"
                                     "[String]\r\n485dev1=/dev/ttyUSB0\r\nmbip=\"127.0.0.1\"\r\n\r\n"
                                     "[Other]\r\nmbip=x\r\n"));
    f.close();
    QCOMPARE(store.readString("mbip").value(), QString("127.0.0.1"));
    QCOMPARE(store.readString("485dev1").value(), QString("/dev/ttyUSB0"));
    QCOMPARE(store.readInteger("485dkh").value(), 3);
    // Now the other way round: the integer write must remove the string line just written.
    QVERIFY(store.writeInteger("mbip", 5));
    QVERIFY(!store.readString("mbip"));
    QCOMPARE(store.readInteger("mbip").value(), 5);
}

// Lines an operator typed into the file without quotes, where QSettings cuts a value at an
// unquoted ";" and makes a list of one with a ",": the clocks' address list is read as meant,
// any other such value as before; either way one warning names the line and the quoted form.
void TestSettingsStore::linesTypedByHand_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected"); // invalid: absent
    QTest::addColumn<QString>("warning");   // after "settings file PATH, line "; empty: none

    const QString list = "192.168.0.46;192.168.0.47;192.168.0.48";
    QTest::newRow("address list") << "[String]\nmbip=" + list.toUtf8() + "\n"
                                  << "mbip" << QVariant(list)
                                  << "2: mbip=" + list + ": read as the address list \"" + list +
                                         "\"; put the value in double quotes (mbip=\"" + list +
                                         "\"), as an unquoted \";\" starts a comment in this file";
    // The value is read without the blanks around it, while the warning repeats the line as typed,
    // blanks included and without the carriage return.
    QTest::newRow("address list, blanks and CRLF")
        << QByteArray("[General]\r\nx=1\r\n[String]\r\n  mbip = 127.0.0.1 ; 127.0.0.2 \r\n") << "mbip"
        << QVariant("127.0.0.1 ; 127.0.0.2")
        << "4:   mbip = 127.0.0.1 ; 127.0.0.2 : read as the address list \"127.0.0.1 ; 127.0.0.2\"; put the "
           "value in double quotes (mbip=\"127.0.0.1 ; 127.0.0.2\"), as an unquoted \";\" starts a comment "
           "in "
           "this file";
    // The rescue of an address list covers semicolons only. With a comma QSettings yields a list,
    // which is no string, so the value is absent.
    QTest::newRow("address list with commas: a list, absent")
        << QByteArray("[String]\nmbip=127.0.0.1,127.0.0.2\n") << "mbip" << QVariant()
        << "2: mbip=127.0.0.1,127.0.0.2: read as nothing, as an unquoted \";\" starts a comment and a \",\" "
           "makes a list in this file; put the value in double quotes (mbip=\"127.0.0.1,127.0.0.2\")";
    // The group appears twice and the later line wins. The number in the warning counts lines of
    // the whole file, headers included, hence 6.
    QTest::newRow("the last of two lines, as QSettings reads")
        << QByteArray("[String]\nmbip=127.0.0.9\n[Integer]\nmbip=1\n[String]\nmbip=127.0.0.1;127.0.0.2\n")
        << "mbip" << QVariant("127.0.0.1;127.0.0.2")
        << "6: mbip=127.0.0.1;127.0.0.2: read as the address list \"127.0.0.1;127.0.0.2\"; put the value in "
           "double quotes (mbip=\"127.0.0.1;127.0.0.2\"), as an unquoted \";\" starts a comment in this file";
    QTest::newRow("quoted, as the program writes it")
        << QByteArray("[String]\nmbip=\"127.0.0.1;127.0.0.2\"\n") << "mbip" << QVariant("127.0.0.1;127.0.0.2")
        << QString();
    // A semicolon behind the closing quote is an ordinary comment and cuts nothing from the value,
    // so no warning is due.
    QTest::newRow("quoted, then a comment")
        << QByteArray("[String]\nmbip=\"127.0.0.1;127.0.0.2\" ; the studio\n") << "mbip"
        << QVariant("127.0.0.1;127.0.0.2") << QString();
    QTest::newRow("one address") << QByteArray("[String]\nmbip=127.0.0.1\n") << "mbip"
                                 << QVariant("127.0.0.1") << QString();
    // The bare semicolon is in [Other], which this read does not concern, so it must not cause a
    // warning.
    QTest::newRow("another group's line") << QByteArray("[String]\nmbip=127.0.0.1\n[Other]\nmbip=a;b\n")
                                          << "mbip" << QVariant("127.0.0.1") << QString();
    QTest::newRow("another value cut at the semicolon")
        << QByteArray("[String]\nntpip=127.0.0.1;old 127.0.0.2\n") << "ntpip" << QVariant("127.0.0.1")
        << "2: ntpip=127.0.0.1;old 127.0.0.2: read as \"127.0.0.1\", as an unquoted \";\" starts a comment "
           "and a \",\" makes a list in this file; put the value in double quotes "
           "(ntpip=\"127.0.0.1;old 127.0.0.2\")";
    QTest::newRow("another value made a list")
        << QByteArray("[String]\nqvrszwj=/srv/a,b.ini\n") << "qvrszwj" << QVariant()
        << "2: qvrszwj=/srv/a,b.ini: read as nothing, as an unquoted \";\" starts a comment and a \",\" "
           "makes "
           "a list in this file; put the value in double quotes (qvrszwj=\"/srv/a,b.ini\")";
    // The file holds C:\\data;x, as the C++ literal doubles each backslash again. QSettings turns
    // the pair into one backslash and ends the value at the semicolon; a line with a backslash is
    // expected to give no warning.
    QTest::newRow("a path with a backslash: QSettings' own syntax")
        << QByteArray("[String]\nqvrszwj=C:\\\\data;x\n") << "qvrszwj" << QVariant("C:\\data") << QString();
}

void TestSettingsStore::linesTypedByHand()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QSettingsStore store(path);
    // The capture has to be in place before the read, since the warning is logged while the value
    // is being read.
    CapturedLog log("subclock.app");
    const std::optional<QString> read = store.readString(name);
    QCOMPARE(read, expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
    // The whole list is compared, so a second warning for the same line would fail the test as
    // surely as a missing one.
    QCOMPARE(log.lines, warning.isEmpty() ? QStringList()
                                          : QStringList{QStringLiteral("warning: settings file %1, line %2")
                                                            .arg(QDir::toNativeSeparators(path), warning)});
    // The rows whose value is absent have nothing to write back and end here.
    if (!read)
        return;
    // Written back, the value is quoted as every value the program writes, and reads as it is.
    QVERIFY(store.writeString(name, *read));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(name.toUtf8() + '=' + SettingsFileText(*read)));
    f.close();
    // The first read's warning is dropped, so that the check below sees only what reading the
    // rewritten line logs.
    log.lines.clear();
    QCOMPARE(store.readString(name), read);
    QVERIFY(log.lines.isEmpty());
}

// Values of the same length one after the other: each read sees the latest.
void TestSettingsStore::quickRewritesAreSeen()
{
    QTemporaryDir dir;
    QSettingsStore store(dir.filePath("QVR2024.ini"));
    // The values run from 5000 to 5019, always four digits, so the file's size stays the same. A
    // cache that relied on the size, or on a coarse modification time, would return an old value
    // here.
    for (int i = 0; i < 20; ++i) {
        QVERIFY(store.writeString("mbdkh", QString::number(5000 + i)));
        QCOMPARE(store.readString("mbdkh").value(), QString::number(5000 + i));
    }
}

// Something at the path that is no settings file to edit: the write is refused with the reason,
// and what is there stays as it was.
void TestSettingsStore::refusedWriteSaysWhy_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("reason"); // a part of the reason
    QTest::newRow("a folder") << true << "could not be read";
    QTest::newRow("a file over the limit") << false << "larger than";
}

void TestSettingsStore::refusedWriteSaysWhy()
{
    QFETCH(bool, folder);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    // With header, name and newline this comes to 1,048,591 bytes, 15 more than 1 MiB.
    const QByteArray large = "[String]\nmbip=" + QByteArray(1024 * 1024, 'x') + '\n';
    if (folder) {
        QVERIFY(QDir(dir.path()).mkdir("QVR2024.ini"));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(large), large.size());
    }
    QSettingsStore store(path);
    // Both writes are made before the first check, so the string and the integer path must each
    // refuse by themselves.
    for (const Result<>& written :
         {store.writeString("mbip", "127.0.0.1"), store.writeInteger("485dkh", 2)}) {
        QVERIFY(!written);
        QVERIFY2(written.error().contains(reason), qPrintable(written.error()));
    }
    if (folder) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == large);
    }
}

// Every value is tried; the operator reads one box however many failed, the log each reason.
void TestSettingsStore::storeSettingsTellsOnceAndLogsEachReason()
{
    MemorySettingsStore store;
    store.failWrites = true;
    ScriptedPrompter prompter;
    prompter.strict = true;
    // The expected box has to be announced before StoreSettings runs. One is announced although
    // two writes will fail.
    prompter.expectError(ExpectedText::kSettingsNotSaved);
    CapturedLog log("subclock.app");
    QVERIFY(!StoreSettings(store, prompter, {{"mbip", QStringLiteral("127.0.0.1")}, {"485dkh", 2}}));
    QVERIFY(prompter.verifyDone());
    // The second call proves that the first failure did not end the loop. The type of each value
    // picks the call: a QString goes to writeString, an int to writeInteger.
    QCOMPARE(store.calls, (QStringList{"writeString mbip 127.0.0.1", "writeInteger 485dkh 2"}));
    QCOMPARE(log.matching(MemorySettingsStore::kRefusedWrite).size(), 2);

    store.failWrites = false;
    // The same prompter is used again, so the failed save's box must be cleared before the check
    // that a good save shows none.
    prompter.clear();
    QVERIFY(StoreSettings(store, prompter, {{"mbip", QStringLiteral("127.0.0.2")}}));
    QVERIFY(prompter.texts().isEmpty());
    QCOMPARE(store.readString("mbip"), std::optional<QString>("127.0.0.2"));
}

void TestSettingsStore::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("valid");
    // In the rows that are not valid, the 0 is only a filler and is never compared.
    QTest::newRow("decimal") << "5000" << 5000 << true;
    QTest::newRow("leading blanks") << "  123" << 123 << true;
    QTest::newRow("plus") << "+7" << 7 << true;
    QTest::newRow("minus") << "-1" << -1 << true;
    QTest::newRow("dollar hex") << "$FF" << 255 << true;
    QTest::newRow("x hex") << "x10" << 16 << true;
    QTest::newRow("0x hex") << "0X1f" << 31 << true;
    // Hex is taken as a 32-bit pattern, so eight F digits give -1. Decimal text gets no such wrap:
    // 2147483648 is refused below.
    QTest::newRow("full 32-bit hex") << "$FFFFFFFF" << -1 << true;
    QTest::newRow("largest") << "2147483647" << 2147483647 << true;
    // The LL suffix lets the literal 2147483648 be formed before the minus sign is applied; the
    // result then fits an int.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483648LL) << true;
    QTest::newRow("too large") << "2147483648" << 0 << false;
    // Blanks are accepted in front of the number, as in "  123", but not behind it.
    QTest::newRow("trailing blank") << "5000 " << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("sign only") << "-" << 0 << false;
    QTest::newRow("hex prefix only") << "0x" << 0 << false;
    QTest::newRow("letters") << "12a" << 0 << false;
}

void TestSettingsStore::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, valid);
    const auto n = ParseInteger(text);
    // QCOMPARE leaves the function on a mismatch, so once past this line a valid row is sure to
    // hold a number and *n may be read.
    QCOMPARE(n.has_value(), valid);
    if (valid)
        QCOMPARE(*n, value);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
