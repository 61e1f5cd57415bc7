/*
 * Checks how the texts typed for a module become addresses, a port, name bytes and a parameter
 * set, and which texts are refused. Table-driven tests give single texts to the parsers; the
 * others hand a complete set of entries to ReadModuleEntries(), which returns either
 * ModuleParameters or an error message. Most of those sets start from startUpEntries(), which is
 * valid, so a row that changes one field can fail through that field alone. The tests share no
 * state and may run in any order.
 */
#include "expectedtexts.h"
#include "modules/moduleinput.h"

#include <QTest>

// Types used as test data columns travel in a QVariant and so must be known as metatypes. The
// declarations stand outside the anonymous namespace because the macro specialises a template of
// Qt's own.
Q_DECLARE_METATYPE(Ipv4Bytes)
Q_DECLARE_METATYPE(ModuleEntries)

namespace {
// Returned by value, so a row can spoil one field without touching the set another row uses.
ModuleEntries startUpEntries()
{
    return {QStringLiteral("SNTP_MODULE11"), QStringLiteral("192.168.0.200"), QStringLiteral("255.255.255.0"),
            QStringLiteral("192.168.0.1"),   QStringLiteral("TCP_Server"),    QStringLiteral("192.168.0.1"),
            QStringLiteral("5000"),          QStringLiteral("5000")};
}
} // namespace

class TestModuleInput : public QObject {
    Q_OBJECT
private slots:
    void ipv4Text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Ipv4Bytes>("bytes");
        // Fills the column for refused texts; ipv4Text() compares the bytes of accepted texts
        // only.
        const Ipv4Bytes none{};
        const Ipv4Bytes a200{192, 168, 0, 200};
        QTest::newRow("plain") << "192.168.0.200" << true << a200;
        QTest::newRow("field above 255") << "192.168.0.256" << false << none;
        QTest::newRow("three fields") << "192.168.0" << false << none;
        QTest::newRow("five fields") << "192.168.0.1.5" << false << none;
        QTest::newRow("trailing dot: empty fifth field") << "192.168.0.1." << false << none;
        QTest::newRow("empty field") << "192.168..1" << false << none;
        QTest::newRow("field below 0") << "-1.2.3.4" << false << none;
        QTest::newRow("blanks for dots") << "192 168 0 200" << true << a200;
        QTest::newRow("blank before and after") << " 192.168.0.200 " << true << a200;
        // A blank next to a dot joins it in one separator, so this text still has four fields and
        // no empty ones.
        QTest::newRow("blanks around dots") << "192 . 168 .0. 200" << true << a200;
        QTest::newRow("run of blanks is one separator") << "192   168\t0\r\n200" << true << a200;
        // The literal is split because a hex escape takes in all hex digits that follow it: the
        // 192 would otherwise become part of the \x01.
        QTest::newRow("control characters are blanks") << "\x01"
                                                          "192.168.0.200\x1f"
                                                       << true << a200;
        QTest::newRow("blank and dot mixed") << "192 168.0 200" << true << a200;
        // The blank after the last dot is what makes this pass. The same dot with nothing after
        // it, or with the blank before it as in the next row, opens an empty fifth field and is
        // refused.
        QTest::newRow("dot then blank at the end: no extra field") << "192.168.0.200. " << true << a200;
        QTest::newRow("blank then dot at the end") << "192.168.0.200 ." << false << none;
        QTest::newRow("leading dot") << ".192.168.0" << false << none;
        QTest::newRow("hex with $") << "$C0.$A8.0.$c8" << true << a200;
        QTest::newRow("hex with x and 0X") << "xC0.0XA8.0x0.0xC8" << true << a200;
        QTest::newRow("plus sign") << "+192.168.+0.200" << true << a200;
        // The range applies to the value and not to the sign: minus zero is 0 and passes, while
        // the -1 above is refused.
        QTest::newRow("minus zero") << "-0.0.0.0" << true << Ipv4Bytes{0, 0, 0, 0};
        QTest::newRow("leading zeros") << "010.001.000.0255" << true << Ipv4Bytes{10, 1, 0, 255};
        // This is 2^32, which would turn into a valid 0 if the number were cut to 32 bits.
        QTest::newRow("hex past 32 bits") << "0x100000000.0.0.0" << false << none;
        QTest::newRow("hex all ones is -1") << "$FFFFFFFF.0.0.0" << false << none;
        // 4294967488 is 2^32 + 192, so a number cut to 32 bits would let this through as
        // 192.168.0.200.
        QTest::newRow("decimal past 32 bits") << "4294967488.168.0.200" << false << none;
        QTest::newRow("letters") << "abc" << false << none;
        QTest::newRow("letter in a field") << "192.168.0.2a" << false << none;
        QTest::newRow("bare sign") << "+.1.2.3" << false << none;
        QTest::newRow("bare hex prefix") << "$.1.2.3" << false << none;
        QTest::newRow("comma is no separator") << "192,168,0,200" << false << none;
        QTest::newRow("empty") << "" << false << none;
        QTest::newRow("blanks only") << "   " << false << none;
        QTest::newRow("four dots only") << "..." << false << none;
        QTest::newRow("full-width digits") << QStringLiteral("１92.168.0.200") << false << none;
    }
    void ipv4Text()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(Ipv4Bytes, bytes);
        const auto a = ParseIpv4Text(text);
        QCOMPARE(a.has_value(), valid);
        if (valid)
            QCOMPARE(*a, bytes);
    }

    void port_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // -1: refused
        QTest::newRow("5000") << "5000" << 5000;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("65535") << "65535" << 65535;
        QTest::newRow("-1") << "-1" << -1;
        // The two ends differ: spaces in front are skipped, but a blank behind the number is
        // refused, and so is a tab in front.
        QTest::newRow("trailing blank") << "5000 " << -1;
        QTest::newRow("leading spaces") << "  5000" << 5000;
        QTest::newRow("leading tab") << "\t5000" << -1;
        QTest::newRow("hex") << "$1388" << 5000;
        QTest::newRow("0x hex") << "0x1388" << 5000;
        // Cut to 16 bits, 70000 would become the plausible port 4464, so it has to be refused
        // instead.
        QTest::newRow("past 16 bits") << "70000" << -1;
        QTest::newRow("65536") << "65536" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("text") << "port" << -1;
        QTest::newRow("plus") << "+80" << 80;
    }
    void port()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        const auto p = ParsePortText(text);
        // The column uses -1 for a refusal because 0 is a port the parser accepts.
        QCOMPARE(p.has_value(), port >= 0);
        if (p)
            QCOMPARE(int(*p), port);
    }

    void moduleName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("trailing blanks dropped") << "ABC  " << QByteArray("ABC");
        QTest::newRow("leading blanks kept") << "  ABC" << QByteArray("  ABC");
        QTest::newRow("trailing control characters dropped") << "AB C\t\r\n" << QByteArray("AB C");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("blanks only") << "   " << QByteArray();
        QTest::newRow("GBK") << QStringLiteral("子钟") << QByteArray::fromHex("d7d3d6d3");
        QTest::newRow("64 bytes kept whole") << QString(64, u'n') << QByteArray(64, 'n');
        // The limit counts encoded bytes, not characters. In the next row the two-byte character
        // would need bytes 64 and 65, so the name ends at 63.
        QTest::newRow("cut to 64") << QString(70, u'n') << QByteArray(64, 'n');
        // 63 single bytes and then a double-byte character: the character does not fit
        QTest::newRow("no half character") << QString(63, u'n') + QStringLiteral("钟") << QByteArray(63, 'n');
    }
    void moduleName()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ModuleNameBytes(text), bytes);
    }

    // The checks run in this order; the first failure's message is the one shown.
    void entryChecks_data()
    {
        QTest::addColumn<ModuleEntries>("entries");
        QTest::addColumn<QString>("message");
        // The field is a pointer to member, so one lambda can replace any text of a fresh valid
        // set.
        auto with = [](auto field, const QString& value) {
            ModuleEntries e = startUpEntries();
            e.*field = value;
            return e;
        };
        QTest::newRow("ip") << with(&ModuleEntries::ipAddress, "192.168.0.256")
                            << ExpectedText::kModuleIpInvalid;
        QTest::newRow("mask") << with(&ModuleEntries::subnetMask, "255.255.255")
                              << ExpectedText::kModuleMaskInvalid;
        QTest::newRow("gateway") << with(&ModuleEntries::gateway, "192.168..1")
                                 << ExpectedText::kModuleGatewayInvalid;
        QTest::newRow("protocol empty")
            << with(&ModuleEntries::protocol, "") << ExpectedText::kModuleNoProtocol;
        QTest::newRow("destination ip")
            << with(&ModuleEntries::destinationIp, "abc") << ExpectedText::kModuleDestinationIpInvalid;
        QTest::newRow("destination port")
            << with(&ModuleEntries::destinationPort, "-1") << ExpectedText::kModuleDestinationPortInvalid;
        QTest::newRow("local port") << with(&ModuleEntries::localPort, "5000 ")
                                    << ExpectedText::kModuleLocalPortInvalid;
        // One set is corrected step by step, and each row expects the message of the first field
        // that is still wrong. A row keeps its own copy of the set, so later corrections do not
        // reach back into it.
        ModuleEntries all{QStringLiteral("x"), "a", "b", "c", "", "d", "e", "f"};
        QTest::newRow("all wrong: the address first") << all << ExpectedText::kModuleIpInvalid;
        all.ipAddress = "1.2.3.4";
        QTest::newRow("then the mask") << all << ExpectedText::kModuleMaskInvalid;
        all.subnetMask = all.gateway = "1.2.3.4";
        QTest::newRow("then the protocol") << all << ExpectedText::kModuleNoProtocol;
        // A text that names no protocol passes this check, which refuses an empty one, so the
        // destination address is the next to fail.
        all.protocol = "xyz";
        QTest::newRow("then the destination") << all << ExpectedText::kModuleDestinationIpInvalid;
        all.destinationIp = "1.2.3.4";
        QTest::newRow("then the destination port") << all << ExpectedText::kModuleDestinationPortInvalid;
        all.destinationPort = "1";
        QTest::newRow("then the local port") << all << ExpectedText::kModuleLocalPortInvalid;
        QTest::newRow("all valid") << startUpEntries() << QString();
        QTest::newRow("protocol of blanks passes") << with(&ModuleEntries::protocol, "  ") << QString();
    }
    void entryChecks()
    {
        QFETCH(ModuleEntries, entries);
        QFETCH(QString, message);
        const Result<ModuleParameters> r = ReadModuleEntries(entries);
        // An empty message stands for success here, and a successful result must also have an
        // empty error().
        QCOMPARE(r.ok(), message.isEmpty());
        QCOMPARE(r.error(), message);
    }

    void entriesGiveTheParameters()
    {
        // Mixes the accepted spellings: blanks for dots, hex in an address and in a port (0x1388
        // is 5000), and padding around the name and the protocol.
        ModuleEntries e{QStringLiteral("  钟 A  "),      "10 0 0 7",  "255.255.0.0", "10.0.0.1",
                        QStringLiteral(" UDP_Client\t"), "$0A.0.0.9", "0",           "0x1388"};
        const Result<ModuleParameters> r = ReadModuleEntries(e);
        QVERIFY(r);
        const ModuleParameters p = *r;
        QCOMPARE(p.name, QByteArray("  ") + QByteArray::fromHex("d6d3") + QByteArray(" A"));
        QCOMPARE(p.ipAddress, (Ipv4Bytes{10, 0, 0, 7}));
        QCOMPARE(p.subnetMask, (Ipv4Bytes{255, 255, 0, 0}));
        QCOMPARE(p.gateway, (Ipv4Bytes{10, 0, 0, 1}));
        QCOMPARE(p.protocol, std::optional<ModuleProtocol>(ModuleProtocol::UdpClient));
        QCOMPARE(p.destinationIp, (Ipv4Bytes{10, 0, 0, 9}));
        QCOMPARE(p.destinationPort, quint16(0));
        QCOMPARE(p.localPort, quint16(5000));
    }

    void protocolTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code"); // 0: names none
        QTest::newRow("TCP_Server") << "TCP_Server" << 1;
        QTest::newRow("TCP_Client padded") << "  TCP_Client " << 2;
        QTest::newRow("UDP_Server") << "UDP_Server" << 3;
        QTest::newRow("UDP_Client") << "UDP_Client" << 4;
        QTest::newRow("other case") << "tcp_server" << 0;
        QTest::newRow("xyz") << "xyz" << 0;
        QTest::newRow("blanks") << "   " << 0;
    }
    void protocolTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        ModuleEntries e = startUpEntries();
        e.protocol = text;
        // The other entries are valid and no row's text is empty, so the result is sure to hold a
        // value.
        const auto p = ReadModuleEntries(e).value().protocol;
        QCOMPARE(p ? int(*p) : 0, code);
    }
};

// No application object is made, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestModuleInput)
#include "test_moduleinput.moc"
