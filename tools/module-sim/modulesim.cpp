/*
 * Builds module records from text descriptions and answers request datagrams out of them.
 * readPending() takes each datagram from the socket and passes it to AnswerRequest(), which
 * changes the module list in place and returns the replies; sendReply() then sends them to the
 * requester, at once or after a delay. AnswerRequest() itself uses no socket, so requests can be
 * tried on a plain list of modules. Each module keeps a current record and a factory record: a
 * write alters only the current one, and a reset copies the factory one back.
 */
#include "modulesim.h"

#include "modules/moduleinput.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

namespace {
// As the target of a search this address selects every module. Writes and resets do not look at it
// and need the module's own address.
constexpr MacBytes kEveryModule = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr char kMagic[] = "CH9126_MODULE_V1.03";

// Copies the bytes [from, from + count) of a write into the record.
void take(ModulePacket& record, const ModulePacket& write, int from, int count)
{
    // The same offset serves both sides, since a request and a record share one layout.
    for (int i = from; i < from + count; ++i)
        record.setAt(i, write.at(i));
}
} // namespace

SimulatedModule MakeSimulatedModule(const SimulatedModuleSettings& s)
{
    ModulePacket r;
    // The text has 19 characters, so bytes 0 to 18 are filled. Its closing zero is not copied, and
    // byte 19 gets its own value below.
    for (int i = 0; i < 19; ++i)
        r.setAt(i, static_cast<quint8>(kMagic[i]));
    r.setModuleAddress(s.moduleAddress);
    // A host address and firmware bytes of our own, so that a write shows whether it carried
    // the record over instead of rebuilding it.
    const MacBytes host = {0x02, 0x48, 0x4F, 0x53, 0x54, s.moduleAddress[5]};
    for (int i = 0; i < 6; ++i)
        r.setAt(ModuleField::HostAddress + i, host[static_cast<size_t>(i)]);
    r.setAt(19, 0x5A);
    r.setAt(300, s.moduleAddress[4]);
    r.setAt(367, s.moduleAddress[5]);
    // The length is not checked here: ParseModuleOption() has already refused a name that is too
    // long in GBK.
    r.setName(EncodeGbk(s.name));
    r.setMacAddress(s.macAddress);
    r.setIpAddress(s.ipAddress);
    r.setSubnetMask(s.subnetMask);
    r.setGateway(s.gateway);
    r.setAt(ModuleField::Protocol, s.protocol);
    r.setDestinationIp(s.destinationIp);
    r.setDestinationPort(s.destinationPort);
    r.setLocalPort(s.localPort);
    // The same record is stored as current and as factory state, so a reset returns to the
    // settings the module was started with.
    return {s.moduleAddress, r, r};
}

// Takes six hexadecimal groups parted by colons or hyphens, even mixed. Single digits will do:
// "2:0:0:0:0:1" gives 02:00:00:00:00:01.
std::optional<MacBytes> ParseMacText(const QString& text)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[:-]")));
    if (parts.size() != 6)
        return std::nullopt;
    MacBytes a{};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok, 16);
        // An empty group fails the conversion. The length check also refuses "001", although its
        // value would fit in a byte.
        if (!ok || parts[i].size() > 2 || v > 0xFF)
            return std::nullopt;
        a[static_cast<size_t>(i)] = static_cast<quint8>(v);
    }
    return a;
}

// Starts from defaults that depend on the index and lets each pair replace one of them, so the
// later of two equal keys wins. The first bad item ends the parsing with no module, and error,
// which may be null, receives the reason.
std::optional<SimulatedModule> ParseModuleOption(const QString& option, int index, QString* error)
{
    SimulatedModuleSettings s;
    const auto low = static_cast<quint8>(index + 1);
    s.moduleAddress = {0x02, 0x00, 0x00, 0x00, 0x00, low};
    s.macAddress = {0x84, 0xC2, 0xE4, 0x00, 0x00, low};
    s.name = QStringLiteral("SIM_MODULE%1").arg(index + 1);
    // The last byte stays within 200 to 249: index 49 gives 249 and index 50 starts again at 200.
    s.ipAddress = {192, 168, 0, static_cast<quint8>(200 + (index % 50))};
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("module %1: %2").arg(index + 1).arg(why);
        return std::nullopt;
    };
    // The split comes before any value is looked at, so a name cannot contain a comma.
    for (const QString& item : option.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first equals sign separates: "name=a=b" sets the name "a=b". Blanks around the
        // key are dropped, those in the value are kept.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(QStringLiteral("'%1' is not key=value").arg(item));
        const QString key = item.left(eq).trimmed();
        const QString value = item.mid(eq + 1);
        auto address = [&](Ipv4Bytes& to) {
            const auto a = ParseIpv4Text(value);
            if (a)
                to = *a;
            return a.has_value();
        };
        auto portValue = [&](quint16& to) {
            const auto p = ParsePortText(value);
            if (p)
                to = *p;
            return p.has_value();
        };
        bool ok = true;
        if (key == QLatin1String("id")) {
            const auto a = ParseMacText(value);
            ok = a.has_value();
            if (a)
                s.moduleAddress = *a;
        } else if (key == QLatin1String("mac")) {
            const auto a = ParseMacText(value);
            ok = a.has_value();
            if (a)
                s.macAddress = *a;
        } else if (key == QLatin1String("name")) {
            // The limit counts GBK bytes, not characters: 新的子钟名 is 5 characters but 10 bytes.
            const qsizetype bytes = EncodeGbk(value).size();
            if (bytes > ModuleField::NameSize)
                return fail(QStringLiteral("name '%1' is %2 bytes in GBK, the module holds %3")
                                .arg(value)
                                .arg(bytes)
                                .arg(ModuleField::NameSize));
            s.name = value;
        } else if (key == QLatin1String("ip")) {
            ok = address(s.ipAddress);
        } else if (key == QLatin1String("mask")) {
            ok = address(s.subnetMask);
        } else if (key == QLatin1String("gateway")) {
            ok = address(s.gateway);
        } else if (key == QLatin1String("dest")) {
            ok = address(s.destinationIp);
        } else if (key == QLatin1String("dport")) {
            ok = portValue(s.destinationPort);
        } else if (key == QLatin1String("lport")) {
            ok = portValue(s.localPort);
        } else if (key == QLatin1String("protocol")) {
            if (const auto p = ModuleProtocolFromName(value)) {
                s.protocol = static_cast<quint8>(*p);
            } else {
                // A number is tried only when the text is no protocol name. Text that does not
                // convert clears ok, and 0 or 5 fail the range; the value stored next is then
                // dropped with the settings.
                const uint v = value.toUInt(&ok);
                ok = ok && v >= 1 && v <= 4;
                s.protocol = static_cast<quint8>(v);
            }
        } else {
            return fail(QStringLiteral("unknown key '%1'").arg(key));
        }
        if (!ok)
            return fail(QStringLiteral("bad value for %1: '%2'").arg(key, value));
    }
    return MakeSimulatedModule(s);
}

// Applies one request to the modules in list order and collects their answers. A search for every
// module yields one reply per module, while an unknown command or an address nobody has yields
// none.
QList<SimulatorReply> AnswerRequest(QList<SimulatedModule>& modules, const QByteArray& request,
                                    const SimulatorFaults& faults)
{
    QList<SimulatorReply> replies;
    const ModulePacket req = ModulePacket::fromDatagram(request);
    const quint8 command = req.command();
    const bool faulty = faults.affects.contains(command);
    // Returning before the loop means that a silenced write or reset leaves the records unchanged
    // as well.
    if (faulty && faults.silent)
        return replies;
    for (int i = 0; i < modules.size(); ++i) {
        SimulatedModule& m = modules[i];
        const bool forUs = req.moduleAddress() == m.moduleAddress;
        // Stays 0 for a module the request does not concern, which then sends nothing.
        quint8 answer = 0;
        if (command == ModuleCommand::Search && (forUs || req.moduleAddress() == kEveryModule)) {
            answer = ModuleCommand::SearchReply;
        } else if (command == ModuleCommand::WriteParameters && forUs) {
            if (!faults.ignoreWrites) {
                // Only these settings are taken over; the other bytes, the MAC address among them,
                // stay as the module has them. Ports are copied as raw bytes, so their byte order
                // does not matter here.
                take(m.record, req, ModuleField::Name, ModuleField::NameSize);
                take(m.record, req, ModuleField::IpAddress, 12); // address, mask, gateway
                take(m.record, req, ModuleField::Protocol, 1);
                take(m.record, req, ModuleField::DestinationIp, 4);
                take(m.record, req, ModuleField::DestinationPort, 2);
                take(m.record, req, ModuleField::LocalPort, 2);
            }
            // Set outside the condition: with ignoreWrites the write is still answered, but with
            // the old values.
            answer = ModuleCommand::WriteReply;
        } else if (command == ModuleCommand::FactoryReset && forUs) {
            m.record = m.factory;
            answer = ModuleCommand::ResetReply;
        }
        if (!answer)
            continue;
        // The copy is made after the change, so the answer to a write or reset shows the new
        // state. Command and address are then set on the copy, leaving the stored record alone.
        ModulePacket reply = m.record;
        reply.setAt(ModuleField::Command, answer);
        // A wrong address appears only in the reply; the module is still matched by its own.
        reply.setModuleAddress(faulty && faults.wrongAddress ? *faults.wrongAddress : m.moduleAddress);
        replies.append({static_cast<int>(i), reply});
    }
    return replies;
}

QString DescribePacket(const ModulePacket& p)
{
    return QStringLiteral("command 0x%1 module %2 name \"%3\" mac %4 ip %5 mask %6 gateway %7 protocol %8 "
                          "dest %9:%10 local port %11")
        .arg(p.command(), 2, 16, QLatin1Char('0'))
        .arg(MacText(p.moduleAddress()), p.shownName(), MacText(p.macAddress()), Ipv4Text(p.ipAddress()),
             Ipv4Text(p.subnetMask()), Ipv4Text(p.gateway()))
        .arg(p.protocol())
        .arg(Ipv4Text(p.destinationIp()))
        .arg(p.destinationPort())
        .arg(p.localPort());
}

ModuleSimulator::ModuleSimulator(QList<SimulatedModule> modules, QObject* parent)
    : QObject(parent), m_modules(std::move(modules)), m_socket(new QUdpSocket(this))
{
    // Connected before listen() binds the socket, so the handler is in place for the first
    // datagram.
    connect(m_socket, &QUdpSocket::readyRead, this, &ModuleSimulator::readPending);
}

std::optional<QString> ModuleSimulator::listen(const QHostAddress& address, quint16 port)
{
    if (!m_socket->bind(address, port, QAbstractSocket::DefaultForPlatform))
        return m_socket->errorString();
    return std::nullopt;
}

quint16 ModuleSimulator::port() const
{
    // Tells the port really in use, which matters after listen() with port 0. Before a successful
    // bind it is 0.
    return m_socket->localPort();
}

void ModuleSimulator::readPending()
{
    // At least one read per notification, even when nothing seems pending: only a read turns
    // the socket's notifier back on.
    constexpr qint64 kMaxDatagram = 65536;
    bool first = true;
    while (first || m_socket->hasPendingDatagrams()) {
        first = false;
        const QNetworkDatagram d = m_socket->receiveDatagram(kMaxDatagram);
        // The forced first read may find nothing; it then ends here, before anything is counted or
        // logged.
        if (!d.isValid())
            break;
        const QHostAddress from = d.senderAddress();
        const quint16 fromPort = static_cast<quint16>(d.senderPort());
        ++requestsReceived;
        emit logLine(QStringLiteral("recv %1 bytes from %2:%3 %4")
                         .arg(d.data().size())
                         .arg(from.toString())
                         .arg(fromPort)
                         .arg(DescribePacket(ModulePacket::fromDatagram(d.data()))));
        // Only the sending is late. AnswerRequest() runs at once, so with a delay of 500 ms a
        // write changes the record now, and its reply carries the state of this moment even if
        // another write follows meanwhile.
        const bool late =
            faults.delayMs > 0 && faults.affects.contains(ModulePacket::fromDatagram(d.data()).command());
        for (const SimulatorReply& r : AnswerRequest(m_modules, d.data(), faults)) {
            const QByteArray bytes = r.packet.toByteArray();
            // Bytes, address and port are captured by value because the datagram is gone when the
            // timer fires. Naming this as the context drops the call if the simulator is destroyed
            // first.
            if (late)
                QTimer::singleShot(faults.delayMs, this,
                                   [this, bytes, from, fromPort] { sendReply(bytes, from, fromPort); });
            else
                sendReply(bytes, from, fromPort);
        }
        // Emitted even when no module answered, and possibly while delayed replies are still
        // waiting.
        emit requestHandled();
    }
}

void ModuleSimulator::sendReply(const QByteArray& bytes, const QHostAddress& to, quint16 port)
{
    const qint64 sent = m_socket->writeDatagram(bytes, to, port);
    // Counts attempts: a failed send is included and shows as FAILED in its log line.
    ++repliesSent;
    emit logLine(QStringLiteral("send %1 bytes to %2:%3 %4%5")
                     .arg(bytes.size())
                     .arg(to.toString())
                     .arg(port)
                     .arg(DescribePacket(ModulePacket::fromDatagram(bytes)),
                          sent < 0 ? QStringLiteral(" FAILED: ") + m_socket->errorString() : QString()));
}
