// Anyone on the LAN can send a datagram to the module session's port. Whatever arrives, in
// whichever state the session is, it may not crash it, store more than a record holds, or
// change anything it should not.
//
// Input: byte 0 picks the state (bits 0-1: idle, searching, writing, resetting), bit 2 fills
// the table with all 255 modules, bit 3 gives the selected module the datagram's own module
// address (so that replies match); byte 1 is the selected module, byte 2 how many modules are
// listed otherwise (modulo 32, to keep the runs quick); the rest is the datagram.
//
// The state is reached as the operator reaches it: a search, or a write or a reset of the
// selected module (module 1 when none is, since neither starts without a selection), then five
// ticks. Its requests go to a socket of the harness on loopback.
#include "modules/modulesession.h"
#include "modules/moduletable.h"
#include "platform/intervaltimer.h"
#include "platform/prompter.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include "fakes.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Only the harness's own confirmations are asked, and answered Yes; a datagram shows no box.
class YesAndNoBoxes final : public Prompter {
public:
    void information(const QString&) override { std::abort(); }
    void message(const QString&) override { std::abort(); }
    void error(const QString&) override { std::abort(); }
    bool confirm(const QString&) override { return true; }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { std::abort(); }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Harness {
    YesAndNoBoxes prompter;
    FakeTimerFactory timers; // fired by the harness only
    QUdpSocket requests;     // where the session's broadcasts go; never read
    ModuleSession* session = nullptr;
    int logged = 0;
    int recordsShown = 0;
};
Harness* harness = nullptr;

// Everything of the session a datagram could touch.
struct Snapshot {
    std::array<ModulePacket, ModuleRecordTable::kCapacity> records;
    int count = 0;
    ModuleOperation operation = ModuleOperation::Idle;
    int tickCount = 0;
    int selectedModule = 0;
    QByteArray request;
    bool timerActive = false;
    QString status;
    QList<ModuleListRow> rows;
    int logged = 0;
    int recordsShown = 0;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Harness& h)
{
    const ModuleSession& s = *h.session;
    Snapshot shot;
    for (int n = 1; n <= ModuleRecordTable::kCapacity; ++n)
        shot.records[size_t(n - 1)] = s.records().record(n);
    shot.count = s.moduleCount();
    shot.operation = s.operation();
    shot.tickCount = s.tickCount();
    shot.selectedModule = s.selectedModule();
    shot.request = s.pendingRequest().toByteArray();
    shot.timerActive = s.tickTimer().isActive();
    shot.status = s.statusText();
    for (int n = 1; n <= s.listRowCount(); ++n)
        shot.rows << s.listRow(n);
    shot.logged = h.logged;
    shot.recordsShown = h.recordsShown;
    return shot;
}

QByteArray searchReply(const MacBytes& moduleAddress, int id)
{
    ModulePacket p;
    p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
    p.setModuleAddress(moduleAddress);
    p.setMacAddress({0x84, 0xC2, 0xE4, 0x10, quint8(id >> 8), quint8(id)});
    p.setName(QByteArray("clock ") + QByteArray::number(id));
    p.setIpAddress({127, 0, quint8(id >> 8), quint8(id)});
    p.setAt(ModuleField::Protocol, quint8(1 + id % 4));
    return p.toByteArray();
}

// Entries a write accepts.
ModuleEntries validEntries()
{
    return {QStringLiteral("clock"),     QStringLiteral("127.0.0.10"), QStringLiteral("255.0.0.0"),
            QStringLiteral("127.0.0.1"), QStringLiteral("UDP_Client"), QStringLiteral("127.0.0.2"),
            QStringLiteral("5000"),      QStringLiteral("5001")};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    harness = new Harness;
    check(harness->requests.bind(QHostAddress::LocalHost, 0));
    ModuleSocketConfig socket;
    socket.localPort = 0;
    socket.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
    socket.destinationPort = harness->requests.localPort();
    harness->session = new ModuleSession(harness->prompter, harness->timers, socket);
    QObject::connect(harness->session, &ModuleSession::logged, [] { ++harness->logged; });
    QObject::connect(harness->session, &ModuleSession::recordShown, [] { ++harness->recordsShown; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t flags = size > 0 ? data[0] : 0;
    const int selected = size > 1 ? data[1] : 0;
    const int listed = size > 2 ? data[2] % 32 : 0;
    const QByteArray datagram =
        size > 3 ? QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3)) : QByteArray();
    const ModulePacket reply = ModulePacket::fromDatagram(datagram);

    ModuleSession& s = *harness->session;
    s.resetToStart();
    const auto operation = static_cast<ModuleOperation>(flags & 3);
    if (operation == ModuleOperation::Searching)
        s.search(); // it empties the table the modules are then put in
    const int modules = (flags & 4) ? ModuleRecordTable::kCapacity : listed;
    for (int id = 1; id <= modules; ++id) {
        MacBytes address{0x02, 0x00, 0x00, 0x00, quint8(id >> 8), quint8(id)};
        if ((flags & 8) && id == selected)
            address = reply.moduleAddress();
        s.records().addSearchReply(searchReply(address, id));
    }
    const bool writeOrReset =
        operation == ModuleOperation::Writing || operation == ModuleOperation::Resetting;
    const int chosen = selected == 0 && writeOrReset ? 1 : selected;
    if (chosen > 0)
        s.selectModule(chosen);
    if (operation == ModuleOperation::Writing)
        s.writeParameters(validEntries);
    else if (operation == ModuleOperation::Resetting)
        s.factoryReset();
    check(s.operation() == operation);
    for (int k = 0; k < 5; ++k)
        static_cast<FakeTimer&>(s.tickTimer()).fire();

    const Snapshot before = snapshot(*harness);
    s.handleDatagram(datagram);
    const Snapshot after = snapshot(*harness);

    check(s.moduleCount() >= 0 && s.moduleCount() <= ModuleRecordTable::kCapacity);
    // A record is the first 368 bytes of a datagram, over 00 bytes.
    const QByteArray stored = datagram.left(kModulePacketSize).leftJustified(kModulePacketSize, '\0');
    const auto recordsOtherThan = [&](int n) {
        for (int k = 1; k <= ModuleRecordTable::kCapacity; ++k)
            if (k != n && after.records[size_t(k - 1)] != before.records[size_t(k - 1)])
                return false;
        return true;
    };

    switch (before.operation) {
    case ModuleOperation::Idle:
        check(after == before);
        break;
    case ModuleOperation::Searching: {
        check(after.operation == ModuleOperation::Searching && after.timerActive);
        check(after.selectedModule == before.selectedModule && after.tickCount == before.tickCount);
        bool known = false;
        for (int n = 1; n <= before.count; ++n)
            known = known || before.records[size_t(n - 1)].moduleAddress() == reply.moduleAddress();
        const bool added = reply.command() == ModuleCommand::SearchReply && !known &&
                           before.count < ModuleRecordTable::kCapacity;
        if (added) {
            check(after.count == before.count + 1);
            check(s.records().record(after.count).toByteArray() == stored);
            check(recordsOtherThan(after.count));
        } else {
            check(after.count == before.count && after.records == before.records);
        }
        if (reply.command() == ModuleCommand::SearchReply && !added) {
            check(after == before); // a known module, or no room: nothing at all changes
        } else {
            // The list shows the table, and the log has it again with the count.
            check(s.listRowCount() == after.count);
            for (int n = 1; n <= after.count; ++n)
                check(s.listRow(n) == ListRowOf(s.records().record(n)));
            check(after.logged == before.logged + 3 * after.count + 1);
        }
        break;
    }
    case ModuleOperation::Writing:
    case ModuleOperation::Resetting: {
        const quint8 wanted = before.operation == ModuleOperation::Writing ? ModuleCommand::WriteReply
                                                                           : ModuleCommand::ResetReply;
        const bool matches = reply.command() == wanted &&
                             reply.moduleAddress() == before.records[size_t(chosen - 1)].moduleAddress();
        check(after.count == before.count && after.selectedModule == before.selectedModule);
        check(after.request == before.request);
        if (matches) {
            check(after.operation == ModuleOperation::Idle && !after.timerActive);
            QByteArray expected = before.records[size_t(chosen - 1)].toByteArray();
            const qsizetype n = qMin<qsizetype>(datagram.size(), kModulePacketSize);
            expected.replace(0, n, datagram.left(n));
            check(s.records().record(chosen).toByteArray() == expected);
            check(recordsOtherThan(chosen));
            check(after.recordsShown == before.recordsShown + 1);
        } else {
            check(after.operation == before.operation && after.timerActive);
            check(after.records == before.records && after.rows == before.rows);
            check(after.tickCount == before.tickCount && after.status == before.status);
            check(after.recordsShown == before.recordsShown);
        }
        break;
    }
    }
    // Keep the event queue from growing over millions of runs.
    QCoreApplication::sendPostedEvents();
    return 0;
}
