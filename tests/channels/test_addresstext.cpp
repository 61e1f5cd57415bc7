// The address text of the network channel, the target list and its limit, the port box, and
// the serial port names.
#include "channels/addresstext.h"
#include "channels/serialnames.h"
#include "expectedtexts.h"
#include "platform/numbers.h"

#include <QTest>

// Checks the text rules of the channel settings with plain function calls, without sockets, serial
// ports or windows. Qt Test runs a function ending in _data before its namesake and then calls the
// namesake once for each row, so a new case usually needs only a new row. Address text is checked
// in two stages: ParseAddressText splits it into items, then StoreTargets accepts or refuses the
// whole list for a TargetList. The rest covers the message text for a list, the clock port number
// and the mapping from a list entry to a port number and on to a device name.
class TestAddressText : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void limitOfTen();
    void shorterListKeepsOlderSlots();
    void messageText();
    void clockPort_data();
    void clockPort();
    void serialPortNumber_data();
    void serialPortNumber();
    void serialDeviceName_data();
    void serialDeviceName();
};

void TestAddressText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");

    const QStringList three = {"192.168.0.46", "192.168.0.47", "192.168.0.48"};
    QTest::newRow("empty text") << "" << QStringList();
    // Nothing is left once the blanks are dropped, so there are no items at all, whereas a lone
    // semicolon below gives two empty ones.
    QTest::newRow("only blanks") << "   " << QStringList();
    QTest::newRow("default three") << "192.168.0.46;192.168.0.47;192.168.0.48" << three;
    QTest::newRow("blanks around semicolons") << "  192.168.0.46 ; 192.168.0.47 ;192.168.0.48  " << three;
    QTest::newRow("blank inside an item") << "192.168. 0.46" << QStringList{"192.168.0.46"};
    // The empty last item counts towards the limit, which limitOfTen relies on.
    QTest::newRow("trailing semicolon: empty last")
        << "192.168.0.46;192.168.0.47;192.168.0.48;" << (three + QStringList{""});
    QTest::newRow("leading semicolon: empty first") << ";a" << QStringList{"", "a"};
    QTest::newRow("two semicolons in a row") << "a;;b" << QStringList{"a", "", "b"};
    QTest::newRow("only a semicolon") << ";" << QStringList{"", ""};
    QTest::newRow("blanks between semicolons") << "a; ;b" << QStringList{"a", "", "b"};
    QTest::newRow("tab ends an item") << "a\tb;c" << QStringList{"a", "b", "c"};
    // The literal is split because a hexadecimal escape takes every hex digit after it: "\x1fb"
    // would be read as one escape.
    QTest::newRow("control run makes no empty items") << "a\x01\x02\x1f"
                                                         "b"
                                                      << QStringList{"a", "b"};
    // A control run and the semicolon after it act as one separator, so no empty item appears
    // between them.
    QTest::newRow("line end before a semicolon") << "a\r\n;b" << QStringList{"a", "b"};
    QTest::newRow("control after a semicolon") << "a;\nb" << QStringList{"a", "b"};
    QTest::newRow("field of control characters only") << "a;\x01;b" << QStringList{"a", "", "b"};
    QTest::newRow("quoted item keeps its semicolon") << "\"a;b\";c" << QStringList{"a;b", "c"};
    QTest::newRow("doubled quote stands for one") << "\"a\"\"b\"" << QStringList{"a\"b"};
    // A quote opens a quoted item only as the item's first character.
    QTest::newRow("quote inside an item is plain") << "a\"b;c" << QStringList{"a\"b", "c"};
    QTest::newRow("empty quoted item") << "\"\";x" << QStringList{"", "x"};
    // The closing quote ends the item by itself, so b starts a new one without a separator.
    QTest::newRow("text after the closing quote") << "\"a\"b;c" << QStringList{"a", "b", "c"};
    QTest::newRow("unterminated quote runs to the end") << "\"a;b" << QStringList{"a;b"};
    QTest::newRow("control character inside quotes") << "\"a\tb\"" << QStringList{"a\tb"};
    // Blanks are lost even between quotes, while the tab in the row above is kept.
    QTest::newRow("blanks go inside quotes too") << "\"a b\"" << QStringList{"ab"};
}

void TestAddressText::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(ParseAddressText(text), items);
}

void TestAddressText::limitOfTen()
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("127.0.0.%1").arg(i);

    TargetList list;
    QVERIFY(StoreTargets(ten, list));
    QCOMPARE(list.count, 10);
    QCOMPARE(list.addresses[9], QString("127.0.0.10"));

    // An eleventh address, or an empty item after a trailing ";", is refused and changes nothing.
    const TargetList before = list;
    QVERIFY(!StoreTargets(ten + QStringList{"127.0.0.11"}, list));
    // Ten addresses with a semicolon after the last parse to eleven items.
    QVERIFY(!StoreTargets(ParseAddressText(ten.join(';') + ';'), list));
    QCOMPARE(list.count, before.count);
    QCOMPARE(list.addresses, before.addresses);
}

// Storing overwrites only as many slots as the new list has, so count alone tells which are
// current. After "a", "b", "c" and then "x", the slots hold x, b, c with a count of 1.
void TestAddressText::shorterListKeepsOlderSlots()
{
    TargetList list;
    QVERIFY(StoreTargets({"a", "b", "c"}, list));
    QVERIFY(StoreTargets({"x"}, list));
    QCOMPARE(list.count, 1);
    QCOMPARE(list.addresses[0], QString("x"));
    QCOMPARE(list.addresses[1], QString("b"));
    QCOMPARE(list.addresses[2], QString("c"));
    // An empty list is accepted: it sets the count to 0 and leaves the slots as they were.
    QVERIFY(StoreTargets({}, list));
    QCOMPARE(list.count, 0);
    QCOMPARE(list.addresses[0], QString("x"));
}

void TestAddressText::messageText()
{
    // Two blanks precede each address, an empty one included, which makes four between the first
    // and the third.
    QCOMPARE(TargetListText({"127.0.0.1", "", "127.0.0.3"}), QString("  127.0.0.1    127.0.0.3"));
    QCOMPARE(TargetListText({}), QString());
}

void TestAddressText::clockPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // -1: refused
    QTest::addColumn<QString>("error");

    QTest::newRow("decimal") << "5000" << 5000 << "";
    QTest::newRow("leading blanks") << "  5000" << 5000 << "";
    // 0x1388 is 4096 + 768 + 128 + 8 = 5000.
    QTest::newRow("hexadecimal") << "$1388" << 5000 << "";
    QTest::newRow("zero x") << "0x1388" << 5000 << "";
    QTest::newRow("largest") << "65535" << 65535 << "";
    QTest::newRow("not a number") << "abc" << -1 << InvalidIntegerText("abc");
    QTest::newRow("empty") << "" << -1 << InvalidIntegerText("");
    // Blanks are tolerated only in front; the message quotes the text with its trailing blank.
    QTest::newRow("trailing blank") << "5000 " << -1 << InvalidIntegerText("5000 ");
    // A readable number outside the port range gets a different message from text that is no
    // number.
    QTest::newRow("too large") << "65536" << -1 << ExpectedText::kPortOutOfRange.arg("65536");
    QTest::newRow("negative") << "-1" << -1 << ExpectedText::kPortOutOfRange.arg("-1");
}

void TestAddressText::clockPort()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, error);
    const Result<quint16> p = ParseClockPort(text);
    QCOMPARE(p.ok(), port >= 0);
    QCOMPARE(p.error(), error);
    // A refused text has no port to compare, so the result is dereferenced only where one is
    // expected.
    if (port >= 0)
        QCOMPARE(int(*p), port);
}

void TestAddressText::serialPortNumber_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("number");
    QTest::newRow("first") << "Com1" << 1;
    QTest::newRow("tenth") << "Com10" << 10;
    QTest::newRow("last") << "Com16" << 16;
    // Entries match exactly, including case; whatever does not match falls back to port 1.
    QTest::newRow("lower case") << "com3" << 1;
    QTest::newRow("upper case") << "COM3" << 1;
    QTest::newRow("beyond the list") << "Com17" << 1;
    // The digits are not simply converted, or this would give 5.
    QTest::newRow("leading zero") << "Com05" << 1;
}

void TestAddressText::serialPortNumber()
{
    QFETCH(QString, entry);
    QFETCH(int, number);
    QCOMPARE(SerialPortNumber(entry), number);
}

void TestAddressText::serialDeviceName_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<std::optional<QString>>("configured");
    QTest::addColumn<QString>("device");
#ifdef Q_OS_WIN
    // On Windows the number alone makes the name and the configured device is ignored.
    QTest::newRow("com3") << 3 << std::optional<QString>("/dev/ttyUSB0") << "COM3";
#else
    // Ports count from 1 but the ttyS devices from 0, so port 16 is ttyS15.
    QTest::newRow("default first") << 1 << std::optional<QString>() << "/dev/ttyS0";
    QTest::newRow("default last") << 16 << std::optional<QString>() << "/dev/ttyS15";
    QTest::newRow("configured") << 3 << std::optional<QString>("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("configured with blanks")
        << 3 << std::optional<QString>(" /dev/ttyUSB1 ") << "/dev/ttyUSB1";
    // A setting of blanks falls back to the default for the number: port 3 gives ttyS2.
    QTest::newRow("blank setting is unset") << 3 << std::optional<QString>("  ") << "/dev/ttyS2";
#endif
}

void TestAddressText::serialDeviceName()
{
    QFETCH(int, number);
    QFETCH(std::optional<QString>, configured);
    QFETCH(QString, device);
    QCOMPARE(SerialDeviceName(number, configured), device);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAddressText)
#include "test_addresstext.moc"
