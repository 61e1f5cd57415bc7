// Anyone on the LAN can send a datagram to the module window's port. Whatever arrives, in
// whichever state the window is, it may not crash it, store more than a record holds, or
// change anything it should not.
//
// Input: byte 0 picks the state (bits 0-1: idle, searching, writing, resetting), bit 2 fills
// the table with all 255 modules, bit 3 gives the selected module the datagram's own module
// address (so that replies match); byte 1 is the selected module, byte 2 how many modules are
// listed otherwise (modulo 32, to keep the runs quick); the rest is the datagram.
#include "app/tform2.h"
#include "modules/moduletable.h"
#include "platform/intervaltimer.h"
#include "platform/prompter.h"
#include "platform/stringgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "fakes.h"

#include <cstdint>
#include <cstdlib>

namespace {

class NoBoxes final : public Prompter {
public:
    void information(const QString&) override { std::abort(); }
    void message(const QString&) override { std::abort(); }
    void error(const QString&) override { std::abort(); }
    bool confirm(const QString&) override { std::abort(); }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { std::abort(); }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Everything of the window a datagram could touch.
struct Snapshot {
    std::array<ModulePacket, ModuleRecordTable::kCapacity> records;
    int count = 0;
    ModuleOperation operation = ModuleOperation::Idle;
    int tickCount = 0;
    int selectedModule = 0;
    QByteArray outgoing;
    bool timerActive = false;
    QStringList texts; // entries, status line, log, list cells
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TForm2& w)
{
    Snapshot s;
    for (int n = 1; n <= ModuleRecordTable::kCapacity; ++n)
        s.records[size_t(n - 1)] = w.ModuleTable.record(n);
    s.count = w.moduleCount();
    s.operation = w.operation;
    s.tickCount = w.tickCount;
    s.selectedModule = w.selectedModule;
    s.outgoing = w.outgoingPacket.toByteArray();
    s.timerActive = w.Timer1->isActive();
    for (const QLineEdit* e : {w.Edit1, w.Edit2, w.Edit3, w.Edit4, w.Edit5, w.Edit6, w.Edit7})
        s.texts << e->text();
    s.texts << w.ComboBox1->currentText() << w.Label9->text() << w.Memo1->toPlainText();
    s.texts << QString::number(w.StringGrid1->rows());
    for (int r = 0; r < w.StringGrid1->rows(); ++r)
        for (int c = 0; c < 3; ++c)
            s.texts << w.StringGrid1->cell(c, r);
    return s;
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

TForm2* window = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static FakeTimerFactory timers; // never fire: the harness only looks at whether they run
    static NoBoxes prompter;
    new QApplication(*argc, *argv);
    TForm2Services services;
    services.prompter = &prompter;
    services.timers = &timers;
    // The socket is never opened here; were it opened, nothing would leave loopback.
    services.socket.localPort = 0;
    services.socket.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
    window = new TForm2(services);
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

    TForm2& w = *window;
    w.FormCreate();
    w.Memo1->clear();
    const int modules = (flags & 4) ? ModuleRecordTable::kCapacity : listed;
    for (int id = 1; id <= modules; ++id) {
        MacBytes address{0x02, 0x00, 0x00, 0x00, quint8(id >> 8), quint8(id)};
        if ((flags & 8) && id == selected)
            address = reply.moduleAddress();
        w.ModuleTable.addSearchReply(searchReply(address, id));
    }
    w.StringGrid1->setRows(w.moduleCount() + 1);
    for (int n = 1; n <= w.moduleCount(); ++n)
        w.FillModuleRow(n);
    w.selectedModule = selected;
    if (selected > 0)
        w.ShowModuleRecord(selected);
    w.operation = static_cast<ModuleOperation>(flags & 3);
    if (w.operation != ModuleOperation::Idle) {
        w.Timer1->start();
        w.tickCount = 5;
    }

    const Snapshot before = snapshot(w);
    w.IdUDPServer1UDPRead(datagram);
    const Snapshot after = snapshot(w);

    check(w.moduleCount() >= 0 && w.moduleCount() <= ModuleRecordTable::kCapacity);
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
            check(w.ModuleTable.record(after.count).toByteArray() == stored);
            check(recordsOtherThan(after.count));
        } else {
            check(after.count == before.count && after.records == before.records);
        }
        if (reply.command() == ModuleCommand::SearchReply && !added)
            check(after == before); // a known module, or no room: nothing at all changes
        else
            check(w.StringGrid1->rows() == after.count + 1);
        break;
    }
    case ModuleOperation::Writing:
    case ModuleOperation::Resetting: {
        const quint8 wanted = before.operation == ModuleOperation::Writing ? ModuleCommand::WriteReply
                                                                           : ModuleCommand::ResetReply;
        const bool matches = reply.command() == wanted && ModuleRecordTable::isRecordNumber(selected) &&
                             reply.moduleAddress() == before.records[size_t(selected - 1)].moduleAddress();
        check(after.count == before.count && after.selectedModule == before.selectedModule);
        check(after.outgoing == before.outgoing);
        if (matches) {
            check(after.operation == ModuleOperation::Idle && !after.timerActive);
            QByteArray expected = before.records[size_t(selected - 1)].toByteArray();
            const qsizetype n = qMin<qsizetype>(datagram.size(), kModulePacketSize);
            expected.replace(0, n, datagram.left(n));
            check(w.ModuleTable.record(selected).toByteArray() == expected);
            check(recordsOtherThan(selected));
        } else {
            check(after.operation == before.operation && after.timerActive);
            check(after.records == before.records);
            check(after.tickCount == before.tickCount);
        }
        break;
    }
    }
    // Keep the event queue from growing over millions of runs.
    QCoreApplication::sendPostedEvents();
    return 0;
}
