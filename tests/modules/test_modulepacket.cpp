/*
 * Checks the 368-byte packets exchanged with modules, byte by byte, and the table that collects
 * search replies. Requests are compared with bytes written out by hand, so a moved offset or a
 * swapped byte order shows up. Write requests are built over patternedRecord(), whose bytes make
 * it visible what was carried over and what was set. The later tests lay datagrams of other
 * lengths over a packet and fill ModuleRecordTable up to its limit.
 */
#include "modules/modulepacket.h"
#include "modules/moduletable.h"

#include <QTest>

namespace {

// The blanks are there for the reader and are removed before decoding.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Both ends are included, as in the offsets the tests quote: 68 to 131 gives 64 bytes.
QByteArray range(const ModulePacket& p, int from, int to)
{
    return p.toByteArray().mid(from, to - from + 1);
}

// A record as a module could send it, with every byte non-zero and distinct from the
// request's fixed bytes, so that carried-over bytes are visible.
ModulePacket patternedRecord()
{
    ModulePacket r;
    // The values run from 0x20 to 0xEF, so neither 00 nor FF occurs. Byte 1 is 0x27; byte 30 gives
    // 210 mod 208 = 2 and so 0x22.
    for (int i = 0; i < kModulePacketSize; ++i)
        r.setAt(i, static_cast<quint8>(0x20 + (i * 7) % 0xD0));
    return r;
}

ModuleParameters startUpParameters()
{
    ModuleParameters p;
    p.name = "SNTP_MODULE11";
    p.ipAddress = {192, 168, 0, 200};
    p.subnetMask = {255, 255, 255, 0};
    p.gateway = {192, 168, 0, 1};
    p.protocol = ModuleProtocol::TcpServer;
    p.destinationIp = {192, 168, 0, 1};
    p.destinationPort = 5000;
    p.localPort = 5000;
    return p;
}

} // namespace

class TestModulePacket : public QObject {
    Q_OBJECT
private slots:
    void searchRequestIsTheWorkedExample()
    {
        // 19 bytes of text and 121 zeros put the command 04 at offset 140. The address FF FF FF FF
        // FF FF follows at 141, six fixed bytes at 147, and 215 zeros fill up to 368.
        const QByteArray expected = hex("43 48 39 31 32 36 5F 4D 4F 44 55 4C 45 5F 56 31 2E 30 33") +
                                    QByteArray(121, '\0') + hex("04") + hex("FF FF FF FF FF FF") +
                                    hex("00 E0 4C 36 35 5A") + QByteArray(215, '\0');
        QCOMPARE(expected.size(), kModulePacketSize);
        QCOMPARE(BuildSearchRequest().toByteArray(), expected);
        // Two requests built one after the other must be equal: nothing in them may count up or
        // depend on the time.
        QCOMPARE(BuildSearchRequest(), BuildSearchRequest());
    }

    void factoryResetRequestNamesOneModule()
    {
        // The layout is that of the search request, but the command is 03 and the address of a
        // single module takes the place of the six FF bytes.
        const MacBytes module = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        const QByteArray expected = QByteArray("CH9126_MODULE_V1.03") + QByteArray(121, '\0') + hex("03") +
                                    hex("11 22 33 44 55 66") + hex("00 E0 4C 36 35 5A") +
                                    QByteArray(215, '\0');
        QCOMPARE(BuildFactoryResetRequest(module).toByteArray(), expected);
    }

    void writeRequestSetsTheWorkedExampleBytesAndKeepsTheRest()
    {
        const ModulePacket record = patternedRecord();
        const ModulePacket w = BuildWriteRequest(record, startUpParameters());

        struct Set {
            int from, to;
            QByteArray bytes;
        };
        // Offsets are inclusive. The name field is cleared behind its 13 bytes, and ports go low
        // byte first: 5000 is 0x1388 and appears as 88 13.
        const QList<Set> set = {
            {68, 80, hex("53 4E 54 50 5F 4D 4F 44 55 4C 45 31 31")},
            {81, 131, QByteArray(51, '\0')},
            {140, 140, hex("01")},
            {171, 174, hex("C0 A8 00 C8")},
            {175, 178, hex("FF FF FF 00")},
            {179, 182, hex("C0 A8 00 01")},
            {196, 196, hex("01")},
            {213, 213, hex("00")},
            {226, 226, hex("01")},
            {227, 227, hex("01")},
            {230, 233, hex("C0 A8 00 01")},
            {234, 235, hex("88 13")},
            {236, 236, hex("00")},
            {237, 238, hex("88 13")},
        };
        // Marks the 90 bytes the list accounts for; the loop below then compares the other 278
        // with the record, so a stray write anywhere fails with its offset.
        QList<bool> written(kModulePacketSize, false);
        for (const Set& s : set) {
            QCOMPARE(range(w, s.from, s.to), s.bytes);
            for (int i = s.from; i <= s.to; ++i)
                written[i] = true;
        }
        // magic, hostAddress, moduleAddress and every unnamed byte come from the record
        for (int i = 0; i < kModulePacketSize; ++i)
            if (!written[i])
                QVERIFY2(w.at(i) == record.at(i), qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }

    void writeRequestKeepsTheProtocolByteWhenNoneIsNamed()
    {
        ModulePacket record = patternedRecord();
        record.setAt(ModuleField::Protocol, 0x03);
        ModuleParameters p = startUpParameters();
        // Without a protocol the byte of the record has to survive. Writing a default instead
        // would change the mode of a module whose protocol text was not recognised.
        p.protocol.reset();
        QCOMPARE(BuildWriteRequest(record, p).protocol(), quint8(0x03));
        p.protocol = ModuleProtocol::UdpClient;
        QCOMPARE(BuildWriteRequest(record, p).protocol(), quint8(0x04));
    }

    void nameField_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("field"); // offsets 68 to 131
        QTest::newRow("13 bytes") << QByteArray("SNTP_MODULE11")
                                  << QByteArray("SNTP_MODULE11") + QByteArray(51, '\0');
        QTest::newRow("64 bytes, no 00 left") << QByteArray(64, 'N') << QByteArray(64, 'N');
        // The 80 bytes would run on to offset 147, over the command and into the module address,
        // if they were not cut at 64.
        QTest::newRow("longer than the field") << QByteArray(80, 'L') << QByteArray(64, 'L');
        QTest::newRow("empty") << QByteArray() << QByteArray(64, '\0');
    }
    void nameField()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, field);
        const ModulePacket record = patternedRecord();
        ModuleParameters p = startUpParameters();
        p.name = name;
        const ModulePacket w = BuildWriteRequest(record, p);
        QCOMPARE(range(w, 68, 131), field);
        // The bytes just behind the name field must still be the record's, whatever the length of
        // the name.
        QCOMPARE(range(w, 132, 139), range(record, 132, 139));
    }

    void shownName_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stops at the first 00") << QByteArray("ABC\0DEF", 7) << QStringLiteral("ABC");
        // The field holds 64 bytes, but at most 55 of them are shown.
        QTest::newRow("60 bytes shown as 55") << QByteArray(60, 'x') << QString(55, u'x');
        QTest::newRow("GBK") << QByteArray::fromHex("d7d3d6d3313233") << QStringLiteral("子钟123");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void shownName()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, shown);
        // A new packet is all zeros, so the bytes behind a short field act as its terminator.
        ModulePacket p;
        for (int i = 0; i < field.size(); ++i)
            p.setAt(ModuleField::Name + i, static_cast<quint8>(field[i]));
        QCOMPARE(p.shownName(), shown);
        // The raw form keeps its full length, while shownName() stops at the first 00.
        QCOMPARE(p.shownNameBytes().size(), 55);
    }

    void gbkRoundTrip()
    {
        // Mixes double-byte characters with a single-byte digit, so that the round trip crosses
        // from one width to the other.
        const QString name = QStringLiteral("演播室子钟1");
        const QByteArray bytes = EncodeGbk(name);
        QCOMPARE(bytes.left(4), QByteArray::fromHex("d1ddb2a5"));
        QCOMPARE(DecodeGbk(bytes), name);
    }

    void fieldReadersAndTextForms()
    {
        ModulePacket p;
        // Four neighbouring fields in one run: a MAC address of 6 bytes, then address, mask and
        // gateway of 4 bytes each.
        const QByteArray fields = hex("00 E0 4C 36 35 5A C0 A8 00 C8 FF FF FF 00 C0 A8 00 01");
        for (int i = 0; i < fields.size(); ++i)
            p.setAt(ModuleField::MacAddress + i, static_cast<quint8>(fields[i]));
        p.setAt(ModuleField::Command, 0x84);
        p.setAt(ModuleField::Protocol, 2);
        // The lone 00 after 88 13 is the byte at offset 236, which separates the two ports.
        // Without it the local port would be read one byte too early.
        const QByteArray tail = hex("0A 00 00 7F 88 13 00 FF FF");
        for (int i = 0; i < tail.size(); ++i)
            p.setAt(ModuleField::DestinationIp + i, static_cast<quint8>(tail[i]));
        QCOMPARE(p.command(), quint8(0x84));
        QCOMPARE(MacText(p.macAddress()), QStringLiteral("00:E0:4C:36:35:5A"));
        QCOMPARE(Ipv4Text(p.ipAddress()), QStringLiteral("192.168.0.200"));
        QCOMPARE(Ipv4Text(p.subnetMask()), QStringLiteral("255.255.255.0"));
        QCOMPARE(Ipv4Text(p.gateway()), QStringLiteral("192.168.0.1"));
        QCOMPARE(p.protocol(), quint8(2));
        QCOMPARE(Ipv4Text(p.destinationIp()), QStringLiteral("10.0.0.127"));
        QCOMPARE(PortText(p.destinationPort()), QStringLiteral("5000"));
        QCOMPARE(p.localPort(), quint16(65535));
        QCOMPARE(MacText({0xAB, 0x0C, 0xDE, 0x01, 0x9F, 0xF0}), QStringLiteral("AB:0C:DE:01:9F:F0"));
    }

    void portEncoding_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0") << 0 << hex("00 00");
        QTest::newRow("5000") << 5000 << hex("88 13");
        QTest::newRow("65535") << 65535 << hex("FF FF");
        // 256 tells the byte orders apart: low byte first gives 00 01, the other way round 01 00.
        QTest::newRow("256") << 256 << hex("00 01");
    }
    void portEncoding()
    {
        QFETCH(int, port);
        QFETCH(QByteArray, bytes);
        ModuleParameters p = startUpParameters();
        p.destinationPort = static_cast<quint16>(port);
        p.localPort = static_cast<quint16>(port);
        const ModulePacket w = BuildWriteRequest(ModulePacket(), p);
        QCOMPARE(range(w, 234, 235), bytes);
        QCOMPARE(range(w, 237, 238), bytes);
        QCOMPARE(int(w.destinationPort()), port);
        QCOMPARE(int(w.localPort()), port);
    }

    void datagramIsLaidOverZeros_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("command");
        // The command sits at offset 140, so 140 bytes end just before it and it reads 00; one
        // more byte brings it in.
        QTest::newRow("140 bytes: no command") << 140 << 0x00;
        QTest::newRow("141 bytes") << 141 << 0x84;
        QTest::newRow("368 bytes") << 368 << 0x84;
        QTest::newRow("1000 bytes, cut") << 1000 << 0x84;
    }
    void datagramIsLaidOverZeros()
    {
        QFETCH(int, size);
        QFETCH(int, command);
        QByteArray d(size, char(0x84));
        const ModulePacket p = ModulePacket::fromDatagram(d);
        QCOMPARE(int(p.command()), command);
        const int kept = std::min(size, kModulePacketSize);
        QCOMPARE(p.toByteArray(), QByteArray(kept, char(0x84)) + QByteArray(kModulePacketSize - kept, '\0'));
    }

    void overlayKeepsTheRestOfTheRecord()
    {
        ModulePacket record = patternedRecord();
        const ModulePacket before = record;
        // A short datagram replaces the front of the record and leaves bytes 150 to 367 as they
        // were. The longer one further down is cut at 368.
        record.overlay(QByteArray(150, '\x11'));
        QCOMPARE(range(record, 0, 149), QByteArray(150, '\x11'));
        QCOMPARE(range(record, 150, 367), range(before, 150, 367));
        record.overlay(QByteArray(400, '\x22'));
        QCOMPARE(record.toByteArray(), QByteArray(368, '\x22'));
    }

    void tableMatchesModulesByModuleAddressOnly()
    {
        ModuleRecordTable table;
        table.clear();
        auto reply = [](quint8 id, quint8 mac) {
            ModulePacket p;
            p.setAt(ModuleField::Command, 0x84);
            p.setModuleAddress({2, 0, 0, 0, 0, id});
            p.setMacAddress({9, 9, 9, 9, 9, mac});
            return p.toByteArray();
        };
        QCOMPARE(table.addSearchReply(reply(1, 1)), ModuleRecordTable::AddResult::Added);
        QCOMPARE(table.addSearchReply(reply(2, 2)), ModuleRecordTable::AddResult::Added);
        // The module address is the same as in the first reply and the MAC address differs. The
        // reply counts as known, and record 1 keeps the MAC address it was stored with.
        QCOMPARE(table.addSearchReply(reply(1, 7)), ModuleRecordTable::AddResult::Known);
        QCOMPARE(table.count(), 2);
        QCOMPARE(table.record(1).macAddress()[5], quint8(1));
        QCOMPARE(table.find({2, 0, 0, 0, 0, 2}), std::optional<int>(2));
        // a short datagram reads 00 past its end: its address is 00 00 00 00 00 00
        QCOMPARE(table.addSearchReply(QByteArray(141, '\x84')), ModuleRecordTable::AddResult::Added);
        QCOMPARE(table.record(3).moduleAddress(), (MacBytes{0, 0, 0, 0, 0, 0}));
    }

    void tableStoresNoMoreThan255Modules()
    {
        ModuleRecordTable table;
        for (int i = 0; i < 256; ++i) {
            ModulePacket p;
            // The last two bytes spell out i, so no two addresses are equal and the 256th reply is
            // refused for lack of room, not as a repeat.
            p.setModuleAddress({1, 0, 0, 0, static_cast<quint8>(i >> 8), static_cast<quint8>(i)});
            const auto r = table.addSearchReply(p.toByteArray());
            QCOMPARE(r, i < 255 ? ModuleRecordTable::AddResult::Added : ModuleRecordTable::AddResult::Full);
        }
        QCOMPARE(table.count(), 255);
        // Records are numbered from 1, so number 255 came from i = 254.
        QCOMPARE(table.record(255).moduleAddress()[5], quint8(254));
        table.clear();
        QCOMPARE(table.count(), 0);
        // Clearing also zeroes the stored records; they stay readable by number although the count
        // is 0.
        QCOMPARE(table.record(255), ModulePacket());
    }
};

QTEST_APPLESS_MAIN(TestModulePacket)
#include "test_modulepacket.moc"
