// The module session driven as the module window drives it, against simulated modules on
// loopback, without a window. Every request goes to 127.0.0.1 at the simulator's port; the
// tick timer is a fake whose ticks the tests fire by hand, and each datagram is waited for,
// never slept for.
#include "expectedtexts.h"
#include "fakes.h"
#include "modules/modulesession.h"
#include "privatenetwork.h"
#include "scriptedprompter.h"
#include "simulatedmodules.h"

#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <functional>

namespace {

// What the window would show in the entries for a record, as they would be read back.
ModuleEntries entriesShowing(const ModuleRecordTexts& r)
{
    // The protocol index counts from 0 into the list of names. A record whose protocol byte is
    // outside 1 to 4 has no index and gives an empty text, which the entry checks refuse.
    return {r.name,
            r.ipAddress,
            r.subnetMask,
            r.gateway,
            r.protocolIndex ? ModuleProtocolNames().at(*r.protocolIndex) : QString(),
            r.destinationIp,
            r.destinationPort,
            r.localPort};
}

ModuleRecordTexts texts(const QString& name, const QString& ip, const QString& mask, const QString& gateway,
                        std::optional<int> protocolIndex, const QString& destinationIp,
                        const QString& destinationPort, const QString& localPort)
{
    return {name, ip, mask, gateway, protocolIndex, destinationIp, destinationPort, localPort};
}

// The texts in the order of the entries, the protocol by its name.
QStringList textList(const ModuleRecordTexts& r)
{
    // Goes through entriesShowing() so that a record without a protocol compares as an empty text
    // and the others by name.
    const ModuleEntries e = entriesShowing(r);
    return {e.name,     e.ipAddress,     e.subnetMask,      e.gateway,
            e.protocol, e.destinationIp, e.destinationPort, e.localPort};
}

// What an all-zero record shows: protocol byte 0 names none, so there is no index.
const ModuleRecordTexts kZeroRecord =
    texts("", "0.0.0.0", "0.0.0.0", "0.0.0.0", std::nullopt, "0.0.0.0", "0", "0");

} // namespace

// A test calls setUp(), usually runs a whole search, and then starts a write or a reset. The spies
// count from setUp() on and are never reset in between, so expected counts are totals: after one
// search the next request is number 13.
class TestModuleSession : public QObject {
    Q_OBJECT

    // One session and one simulator, made fresh for each test.
    ScriptedPrompter* prompter = nullptr;
    FakeTimerFactory* timers = nullptr;
    ModuleSimulator* sim = nullptr;
    ModuleSession* session = nullptr;
    // Borrowed from the session and not deleted by tearDown(); makeSession() sets it anew.
    FakeTimer* tick = nullptr;
    QSignalSpy* received = nullptr; // datagrams that reached the session
    QSignalSpy* requests = nullptr; // requests that reached the simulator
    QList<ModuleRecordTexts> shown; // every record the session had the entries show
    QList<int> rowsChanged;         // every list row it had refilled

    void setUp(QList<SimulatedModule> modules, std::function<void(ModuleSocketConfig&)> adjust = {})
    {
        // Clears up first, because a failed check in cleanup() returns before its own tearDown()
        // and would leave the old objects behind.
        tearDown();
        prompter = new ScriptedPrompter;
        timers = new FakeTimerFactory;
        sim = new ModuleSimulator(std::move(modules));
        // Port 0 lets the system choose a free port, which sim->port() reports below. The result
        // of listen() is false when listening succeeded.
        QVERIFY(!sim->listen(QHostAddress::LocalHost, 0));
        requests = new QSignalSpy(sim, &ModuleSimulator::requestHandled);
        ModuleSocketConfig socket;
        socket.localPort = 0; // any free port; the simulator answers to the sender
        socket.broadcastAddress = QHostAddress::LocalHost;
        socket.destinationPort = sim->port();
        // Runs after the loopback settings are in place, so a test can replace any of them before
        // the session gets its configuration.
        if (adjust)
            adjust(socket);
        makeSession(*prompter, socket);
    }

    void makeSession(Prompter& boxes, const ModuleSocketConfig& socket)
    {
        // The session receives the prompter and the timer factory by reference and works with them
        // from here on, so both have to outlive it.
        session = new ModuleSession(boxes, *timers, socket);
        // The session must have asked for exactly one timer. This is the one the tests fire by
        // hand, so a second would go unnoticed and never tick.
        QCOMPARE(timers->created.size(), 1);
        tick = qobject_cast<FakeTimer*>(&session->tickTimer());
        QVERIFY(tick);
        received = new QSignalSpy(&session->socket(), &ModuleSocket::datagramReceived);
        // Connected before any operation starts, so that shown and rowsChanged hold the complete
        // sequence of signals and tests can compare order as well as content.
        connect(session, &ModuleSession::recordShown, this,
                [this](const ModuleRecordTexts& r) { shown << r; });
        connect(session, &ModuleSession::listRowChanged, this, [this](int n) { rowsChanged << n; });
    }

    void tearDown()
    {
        // The session goes before the timer factory and the prompter it refers to. Deleting a null
        // pointer does nothing, so this may run before the first setUp() and twice in a row.
        delete received;
        delete requests;
        delete session;
        delete sim;
        delete timers;
        delete prompter;
        received = requests = nullptr;
        session = nullptr;
        sim = nullptr;
        timers = nullptr;
        prompter = nullptr;
        shown.clear();
        rowsChanged.clear();
    }

    // Waits until the simulator has handled `sent` requests and the session has taken `replies`
    // datagrams in all.
    bool settle(int sent, int replies) { return ::settle(*requests, *received, sent, replies); }

    // A whole search: the first request and eleven ticks, with `perRequest` answers to each.
    void runSearch(int perRequest)
    {
        // Taken at the start so that a test can run several searches: the waits below add to the
        // totals already reached.
        const int sent0 = requests->count();
        const int got0 = received->count();
        session->search();
        QCOMPARE(session->operation(), ModuleOperation::Searching);
        // search() sends the first request and each tick one more. The eleventh tick sends the
        // twelfth request and also ends the search, so the last round waits for its traffic but
        // fires nothing.
        for (int k = 1; k <= 12; ++k) {
            QVERIFY(settle(sent0 + k, got0 + k * perRequest));
            if (k < 12) {
                QVERIFY(tick->isActive());
                tick->fire();
            }
        }
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(!tick->isActive());
    }

    // The entries the window would read: those of the record shown last.
    void write()
    {
        // value() gives an empty record when nothing has been shown yet, where last() would fail.
        // The session calls the lambda itself, after the confirmation, so it sees the record shown
        // at that moment.
        session->writeParameters([this] { return entriesShowing(shown.value(shown.size() - 1)); });
    }
    void write(const ModuleEntries& entries)
    {
        // Captures a copy, so the session reads these entries whatever is shown in the meantime.
        session->writeParameters([entries] { return entries; });
    }

    QStringList row(int n) const
    {
        // Rows are numbered from 1, like the records of the table.
        const ModuleListRow r = session->listRow(n);
        return {r.name, r.ipAddress, r.macAddress};
    }

    // A datagram from somewhere else on loopback to the session's socket.
    void inject(const QByteArray& datagram)
    {
        // A socket of its own, so the datagram comes from a port that is not the simulator's. The
        // session must have opened its socket before, normally through a search, or there is no
        // port to send to.
        QUdpSocket s;
        const int before = received->count();
        QCOMPARE(s.writeDatagram(datagram, QHostAddress::LocalHost, session->socket().boundPort()),
                 qint64(datagram.size()));
        // The datagram is taken in by the event loop, so the count has to be waited for. Checks
        // that something was dropped mean nothing until it has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(received->count(), before + 1, kWait);
    }

    void searchWithTheDefaults()
    {
        // Never broadcast outside the namespace: every interface here must be loopback.
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
            QVERIFY2(i.flags().testFlag(QNetworkInterface::IsLoopBack), qPrintable(i.name()));
        tearDown();
        prompter = new ScriptedPrompter;
        timers = new FakeTimerFactory;
        sim = new ModuleSimulator({module(1, "NS", {10, 30, 0, 1})});
        QVERIFY(!sim->listen(QHostAddress::AnyIPv4, 50000));
        requests = new QSignalSpy(sim, &ModuleSimulator::requestHandled);
        // The untouched configuration is the point here: setUp() would replace the ports and the
        // broadcast address.
        makeSession(*prompter, ModuleSocketConfig{});
        runSearch(1);
        QCOMPARE(session->socket().boundPort(), quint16(60000));
        QCOMPARE(session->statusText(),
                 ExpectedText::kModulesFoundPrefix + "1" + ExpectedText::kModulesFoundSuffix);
        QCOMPARE(shown.last().name, QStringLiteral("NS"));
    }

    // Counts whole lines that are equal to the text, not lines that merely contain it.
    int count(const QString& line) const { return int(session->logLines().count(line)); }

private slots:
    void cleanup()
    {
        // Runs after each test, also after a failed one. The prompter is asked before tearDown()
        // deletes it, and it is null when the test made no session.
        if (prompter)
            QVERIFY2(prompter->verifyDone(), qPrintable(prompter->failure()));
        tearDown();
    }

    void socketDefaults()
    {
        // Looks at the values without opening a socket; theDefaultsWorkInAPrivateNetwork() is
        // where they are put to use.
        const ModuleSocketConfig c;
        QCOMPARE(c.localPort, quint16(60000));
        QCOMPARE(c.broadcastAddress, QHostAddress(QStringLiteral("255.255.255.255")));
        QCOMPARE(c.destinationPort, quint16(50000));
        QCOMPARE(c.receiveLimit, qint64(60000));
    }

    void startState()
    {
        setUp({});
        QCOMPARE(tick->interval(), 200);
        QVERIFY(!tick->isActive());
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(session->destinationEntriesUsed());
        QCOMPARE(session->moduleCount(), 0);
        QCOMPARE(session->selectedModule(), 0);
        QCOMPARE(session->pendingRequest(), ModulePacket());
        QCOMPARE(session->records().record(1), ModulePacket());
        // Records up to 255 can be read before any search and are all zeros, although the module
        // count is 0.
        QCOMPARE(session->records().record(255), ModulePacket());
        QVERIFY(!session->socket().isOpen());
        // The list starts with four empty rows. They can be selected too, which other tests rely
        // on when they place a record by hand.
        QCOMPARE(session->listRowCount(), 4);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(session->listRow(n), ModuleListRow());
        // The idle status is a single blank, not an empty text.
        QCOMPARE(session->statusText(), QStringLiteral(" "));
        QVERIFY(session->logLines().isEmpty());
    }

    void searchListsEachModuleOnceInOrderOfFirstAnswer()
    {
        // The addresses are not in the order the modules answer, so a sorted list would show.
        setUp({module(9, QStringLiteral("演播室"), {10, 1, 0, 21}), module(3, "HALL", {10, 1, 0, 22}),
               module(5, "LOBBY", {10, 1, 0, 23})});
        // Three modules answer each of the 12 requests, 36 answers in all. Three of them add a
        // module, and the other 33 must leave list and log alone.
        runSearch(3);

        QCOMPARE(requests->count(), 12);
        QCOMPARE(sim->requestsReceived, 12);
        QCOMPARE(session->moduleCount(), 3);
        QCOMPARE(session->listRowCount(), 3);
        const QList<QStringList> rows = {{QStringLiteral("演播室"), "10.1.0.21", "84:C2:E4:10:20:09"},
                                         {"HALL", "10.1.0.22", "84:C2:E4:10:20:03"},
                                         {"LOBBY", "10.1.0.23", "84:C2:E4:10:20:05"}};
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(row(r), rows[r - 1]);
        QCOMPARE(session->statusText(),
                 ExpectedText::kModulesFoundPrefix + "3" + ExpectedText::kModulesFoundSuffix);
        // The end of a successful search selects module 1, and this is the one time a record is
        // shown; the answers themselves show none.
        QCOMPARE(session->selectedModule(), 1);
        QCOMPARE(shown.size(), 1);
        // module() uses protocol 2 unless told otherwise, which is index 1 in the list of names.
        QCOMPARE(shown.last(), texts(QStringLiteral("演播室"), "10.1.0.21", "255.255.0.0", "10.1.0.1", 1,
                                     "10.1.0.9", "6001", "7001"));
        // One rebuild per new module: rows 1; 1, 2; 1, 2, 3.
        QCOMPARE(rowsChanged, (QList<int>{1, 1, 2, 1, 2, 3}));

        // The list was rebuilt once per new module, and never for the 33 repeated answers.
        const QStringList log = session->logLines();
        // A rebuild logs three lines for each module listed and one with the count: 4, then 7,
        // then 10 lines.
        QCOMPARE(log.size(), 4 + 7 + 10);
        QCOMPARE(log[3], ExpectedText::kModuleSearchReplyLine + "1");
        QCOMPARE(log[10], ExpectedText::kModuleSearchReplyLine + "2");
        QCOMPARE(log.last(), ExpectedText::kModuleSearchReplyLine + "3");
        // The 55 bytes of the shown name in upper-case hex: 6 bytes for the three GBK characters
        // and 49 zeros.
        QCOMPARE(log[0], QString::fromLatin1(QByteArray::fromHex("d1ddb2a5cad2").toHex().toUpper() +
                                             QByteArray(49 * 2, '0')));
        QCOMPARE(log[1], QStringLiteral("演播室"));
        QCOMPARE(log[2], QStringLiteral("$00"));

        // every request was the search request, from the session's socket
        QCOMPARE(session->pendingRequest(), BuildSearchRequest());
    }

    void duplicateAddressWithAnotherMacIsListedOnce()
    {
        SimulatedModule twin = module(1, "TWIN", {10, 2, 0, 2});
        // Same module address but another MAC address, name and IP address. Modules are told apart
        // by the module address alone, so the second answer counts as a repeat.
        twin.record.setMacAddress({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
        setUp({module(1, "FIRST", {10, 2, 0, 1}), twin});
        // Both still answer each request, hence two replies per round although one row comes of
        // them.
        runSearch(2);
        QCOMPARE(session->moduleCount(), 1);
        QCOMPARE(session->listRowCount(), 1);
        QCOMPARE(row(1), (QStringList{"FIRST", "10.2.0.1", "84:C2:E4:10:20:01"}));
        QCOMPARE(session->statusText(),
                 ExpectedText::kModulesFoundPrefix + "1" + ExpectedText::kModulesFoundSuffix);
    }

    void searchWithoutAnswerTimesOutAndKeepsTheOldRows()
    {
        setUp({module(1, "ONE", {10, 3, 0, 1}), module(2, "TWO", {10, 3, 0, 2})});
        runSearch(2);
        session->selectModule(2);
        QCOMPARE(session->selectedModule(), 2);

        // A silent simulator still counts the requests it handles, so runSearch() can wait for
        // them and expect no reply.
        sim->faults.silent = true;
        const QStringList before = session->logLines();
        const int shownBefore = int(shown.size());
        runSearch(0);
        QCOMPARE(requests->count(), 24);
        // The whole second search adds a single line: without an answer the list is not rebuilt.
        QCOMPARE(session->logLines().mid(before.size()),
                 QStringList{ExpectedText::kModuleSearchTimedOutLine});
        QCOMPARE(session->statusText(), ExpectedText::kModuleSearchTimedOut);
        QCOMPARE(session->moduleCount(), 0);
        // Count and records are cleared when a search starts, but the rows and the selection stay
        // from the search before.
        QCOMPARE(session->selectedModule(), 2);
        QCOMPARE(shown.size(), shownBefore); // a search without modules shows no record
        QCOMPARE(session->listRowCount(), 2);
        QCOMPARE(session->listRow(2).name, QStringLiteral("TWO"));

        // the rows now stand for records of 00 bytes
        session->selectModule(1);
        QCOMPARE(session->selectedModule(), 1);
        QCOMPARE(shown.last(), kZeroRecord);
    }

    void answersOutsideASearchAreDropped()
    {
        setUp({module(1, "ONE", {10, 4, 0, 1})});
        runSearch(1);
        const QStringList log = session->logLines();
        // A copy of a real record with an address not seen before: if the search were still open,
        // this answer would add a second module.
        ModulePacket late = sim->modules()[0].record;
        late.setAt(ModuleField::Command, ModuleCommand::SearchReply);
        late.setModuleAddress({0x02, 0, 0, 0, 0, 0x77});
        inject(late.toByteArray());
        QCOMPARE(session->moduleCount(), 1);
        QCOMPARE(session->listRowCount(), 1);
        QCOMPARE(session->logLines(), log);
    }

    void otherDatagramsDuringASearchRebuildTheListOnly_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        ModulePacket write = BuildSearchRequest();
        write.setAt(ModuleField::Command, ModuleCommand::WriteReply);
        write.setModuleAddress({0x02, 0, 0, 0, 0, 0x44});
        QTest::newRow("write reply") << write.toByteArray();
        // 100 bytes do not reach the command at offset 140, so it reads 00 in spite of the 84 that
        // fills the datagram.
        QTest::newRow("short datagram") << QByteArray(100, '\x84');
    }
    void otherDatagramsDuringASearchRebuildTheListOnly()
    {
        QFETCH(QByteArray, datagram);
        setUp({module(1, "ONE", {10, 5, 0, 1})});
        session->search();
        // Waits for the real answer first, so that the list holds one module before the other
        // datagram comes in.
        QVERIFY(settle(1, 1));
        inject(datagram);
        QCOMPARE(session->moduleCount(), 1);
        // Row 1 is refilled twice: once for the module that was added and once for the datagram
        // that adds none.
        QCOMPARE(rowsChanged, (QList<int>{1, 1}));
        const QStringList log = session->logLines();
        QCOMPARE(log.size(), 8);
        // The second rebuild logs the same four lines as the first, three for the row and one with
        // the unchanged count.
        QCOMPARE(log.mid(4), log.mid(0, 4));
    }

    void aLongAnswerIsKeptTo368Bytes()
    {
        setUp({});
        session->search();
        QVERIFY(settle(1, 0));
        ModulePacket p;
        p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
        p.setModuleAddress({1, 2, 3, 4, 5, 6});
        // The surplus is non-zero, so any of it that got into the record would break the
        // comparison below.
        inject(p.toByteArray() + QByteArray(1000, '\x7F'));
        QCOMPARE(session->moduleCount(), 1);
        QCOMPARE(session->records().record(1), p);
    }

    void aSearchStoresAt255Modules()
    {
        setUp({});
        session->search();
        // The answers go straight into handleDatagram(), so nothing has to be waited for. The
        // table has room for 255, and the one with i = 255 finds it full.
        for (int i = 0; i < 256; ++i) {
            ModulePacket p;
            p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
            p.setModuleAddress({0x02, 0, 0, 0, static_cast<quint8>(i >> 8), static_cast<quint8>(i)});
            p.setName(QByteArray::number(i));
            session->handleDatagram(p.toByteArray());
        }
        QCOMPARE(session->moduleCount(), 255);
        QCOMPARE(session->listRowCount(), 255);
        // The names count from 0 and the rows from 1, so the last row carries 254.
        QCOMPARE(session->listRow(255).name, QStringLiteral("254"));
        QCOMPARE(session->logLines().last(), ExpectedText::kModuleSearchReplyLine + "255");
    }

    void theLogKeepsItsNewestLines()
    {
        setUp({});
        QStringList logged;
        // Collects each line as it is announced, without the limit of the session's own log, and
        // so gives the full sequence to compare with.
        connect(session, &ModuleSession::logged, this, [&](const QString& line) { logged << line; });
        session->search();
        for (int i = 1; i <= 40; ++i) {
            ModulePacket p;
            p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
            p.setModuleAddress({0x02, 0, 0, 0, 0, static_cast<quint8>(i)});
            session->handleDatagram(p.toByteArray());
        }
        // 3 * (1 + ... + 40) + 40 = 2500 lines; every stray adds 121 more.
        for (int i = 0; i < 30; ++i)
            session->handleDatagram(QByteArray(10, '\x85'));
        // Each stray rebuilds a list of 40 rows: 40 * 3 + 1 = 121 lines. With the 2500 from before
        // that makes 6130.
        QCOMPARE(logged.size(), 2500 + 30 * 121);
        QCOMPARE(session->logLines().size(), ModuleSession::kLogLines);
        QCOMPARE(session->logLines(), logged.mid(logged.size() - ModuleSession::kLogLines));
    }

    void selectingARecordShowsItsTexts_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("index"); // -1: none
        QTest::newRow("TCP_Server") << 1 << 0;
        QTest::newRow("UDP_Client") << 4 << 3;
        QTest::newRow("0, outside the list") << 0 << -1;
        QTest::newRow("5, outside the list") << 5 << -1;
    }
    void selectingARecordShowsItsTexts()
    {
        QFETCH(int, protocol);
        QFETCH(int, index);
        setUp({});
        // a record put in place of a search reply
        session->records().record(2) = module(2, "PICKED", {10, 6, 0, 2}, quint8(protocol)).record;
        // Number 2 can be selected with a module count of 0 because the four starting rows exist.
        session->selectModule(2);
        QCOMPARE(session->selectedModule(), 2);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.last(),
                 texts("PICKED", "10.6.0.2", "255.255.0.0", "10.6.0.1",
                       index < 0 ? std::nullopt : std::optional<int>(index), "10.6.0.9", "6001", "7001"));
        // before any search the rows stand for records of 00 bytes
        session->selectModule(1);
        QCOMPARE(shown.last(), kZeroRecord);
    }

    void protocolRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("enabled"); // -1: the entries stay as they are
        QTest::newRow("TCP_Server") << "TCP_Server" << 0;
        QTest::newRow("UDP_Server with blanks") << "  UDP_Server " << 0;
        QTest::newRow("TCP_Client") << "TCP_Client" << 1;
        QTest::newRow("UDP_Client with a tab") << "UDP_Client\t" << 1;
        QTest::newRow("xyz") << "xyz" << -1;
        QTest::newRow("other case") << "tcp_client" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void protocolRule()
    {
        QFETCH(QString, text);
        QFETCH(int, enabled);
        setUp({});
        QList<bool> said;
        // Records the value of each signal, so the test sees how often the session spoke and not
        // just the final state.
        connect(session, &ModuleSession::destinationEntriesEnabled, this, [&](bool e) { said << e; });
        // said every time, not only on a change: the entries may have been set another way
        session->protocolEdited(text);
        session->protocolEdited(text);
        // Two edits give two equal signals, or none at all when the text names no protocol.
        const QList<bool> expected = enabled < 0 ? QList<bool>() : QList<bool>(2, enabled == 1);
        QCOMPARE(said, expected);
        // The entries start out as used, so a text that names no protocol (-1) leaves them used;
        // only a server protocol (0) turns them off.
        QCOMPARE(session->destinationEntriesUsed(), enabled != 0);
        // A text that names no protocol afterwards leaves the state as it was.
        session->protocolEdited(QStringLiteral("xyz"));
        QCOMPARE(session->destinationEntriesUsed(), enabled != 0);
        QCOMPARE(said.size(), expected.size());
    }

    void writeShowsWhatTheModuleAnswered_data()
    {
        QTest::addColumn<bool>("moduleTakesIt");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("module takes the write")
            << true
            << QStringList{"ABC", "10.0.0.7", "255.0.0.0", "10.0.0.1", "TCP_Client", "10.0.0.9", "5000", "0"};
        QTest::newRow("module keeps its settings")
            << false << QStringList{"OLD",        "10.8.0.1", "255.255.0.0", "10.8.0.1",
                                    "TCP_Client", "10.8.0.9", "6001",        "7001"};
    }
    void writeShowsWhatTheModuleAnswered()
    {
        QFETCH(bool, moduleTakesIt);
        QFETCH(QStringList, shown);
        setUp({module(1, "OLD", {10, 8, 0, 1})});
        // The module then still answers the write, but with its old settings. The window has to
        // show that answer and not what was typed.
        sim->faults.ignoreWrites = !moduleTakesIt;
        runSearch(1);
        // A copy, because the answer to the write replaces the record in the table and the
        // expected request is built from the old one.
        const ModulePacket record = session->records().record(1);

        // typed the operator's way: blanks for dots, hex, a protocol text that names none
        prompter->answerConfirm(true, ExpectedText::kConfirmModuleWrite);
        const int log0 = int(session->logLines().size());
        write({"ABC  ", "10 0 0 7", " 255.0.0.0 ", "10.0.0.1", "xyz", "$0A.0.0.9", "0x1388", "0"});
        QCOMPARE(session->statusText(), ExpectedText::kModuleWriting);

        // The protocol stays unset because xyz names none. The request then keeps the record's
        // protocol byte 2, which is why both rows expect TCP_Client.
        ModuleParameters p;
        p.name = "ABC";
        p.ipAddress = {10, 0, 0, 7};
        p.subnetMask = {255, 0, 0, 0};
        p.gateway = {10, 0, 0, 1};
        p.destinationIp = {10, 0, 0, 9};
        p.destinationPort = 5000;
        p.localPort = 0;
        QCOMPARE(session->pendingRequest(), BuildWriteRequest(record, p));
        // The search accounts for 12 requests and 12 answers; the write adds one of each and needs
        // no tick, since its first answer ends it.
        QVERIFY(settle(13, 13));
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(!tick->isActive());
        QCOMPARE(session->statusText(), ExpectedText::kModuleWritten);
        QCOMPARE(session->logLines().mid(log0),
                 (QStringList{ExpectedText::kModuleWriteReplyLine + "1",
                              ExpectedText::kModuleWriteStoppedLine, ExpectedText::kModuleWritten}));
        // The fetched column hides the member of the same name, hence this->.
        QCOMPARE(textList(this->shown.last()), shown);
        QCOMPARE(row(1), (QStringList{shown[0], shown[1], "84:C2:E4:10:20:01"}));
        ModulePacket answered = sim->modules()[0].record;
        answered.setAt(ModuleField::Command, ModuleCommand::WriteReply);
        // The stored record is the complete answer, including its command byte, and not the
        // request that was sent.
        QCOMPARE(session->records().record(1), answered);
        // the module's unnamed bytes travelled in the write and back
        QCOMPARE(session->records().record(1).at(300), record.at(300));
    }

    void writeAnsweredByAnotherModuleTimesOut()
    {
        setUp({module(1, "ONE", {10, 9, 0, 1}), module(2, "TWO", {10, 9, 0, 2})});
        runSearch(2);
        const ModulePacket record = session->records().record(1);
        // The module answers the write under the address of module 2. The session waits for the
        // selected module's address, so it logs such answers but does not end the write.
        sim->faults.wrongAddress = MacBytes{0x02, 0, 0, 0, 0, 2};
        sim->faults.affects = QSet<quint8>() << ModuleCommand::WriteParameters;
        prompter->answerConfirm(true);
        ModuleEntries entries = entriesShowing(shown.last());
        entries.name = "CHANGED";
        write(entries);
        const QString heard = ExpectedText::kModuleWriteReplyLine + "1";
        for (int k = 1; k <= 12; ++k) {
            // The search left 12 requests and 24 answers from two modules. A write names one
            // module, so each round adds a single answer.
            QVERIFY(settle(12 + k, 24 + k));
            // the answer to the twelfth request comes after the time-out and is dropped
            QCOMPARE(count(heard), std::min(k, 11));
            if (k < 12) {
                QCOMPARE(session->operation(), ModuleOperation::Writing);
                // Each tick repeats the write; the eleventh also ends it, so no tick is left for
                // the last round.
                tick->fire();
            }
        }
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(!tick->isActive());
        QCOMPARE(session->logLines().last(), ExpectedText::kModuleWriteTimedOutLine);
        QCOMPARE(session->statusText(), ExpectedText::kModuleWriteFailed);
        // A write that timed out must leave the stored record as it was, even though answers from
        // another address came in.
        QCOMPARE(session->records().record(1), record);
        QCOMPARE(count(ExpectedText::kModuleWriteStoppedLine), 0);
    }

    void resetBringsBackTheFactoryRecord()
    {
        SimulatedModule m = module(4, "FACTORY", {10, 10, 0, 4});
        // Changed after module() has made the simulated module, so only its current record is
        // renamed and the factory settings keep FACTORY and 10.10.0.4.
        m.record.setName("RENAMED");
        m.record.setIpAddress({10, 10, 0, 99});
        setUp({m});
        runSearch(1);
        QCOMPARE(shown.last().name, QStringLiteral("RENAMED"));
        prompter->answerConfirm(true, ExpectedText::kConfirmModuleReset);
        const int log0 = int(session->logLines().size());
        session->factoryReset();
        // The request names the selected module by its address, whose last byte is the id 4.
        QCOMPARE(session->pendingRequest(), BuildFactoryResetRequest({0x02, 0, 0, 0, 0, 4}));
        QCOMPARE(session->statusText(), ExpectedText::kModuleResetting);
        QVERIFY(settle(13, 13));
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QCOMPARE(session->statusText(), ExpectedText::kModuleReset);
        QCOMPARE(session->logLines().mid(log0),
                 (QStringList{ExpectedText::kModuleResetReplyLine + "1",
                              ExpectedText::kModuleResetStoppedLine, ExpectedText::kModuleReset}));
        // The answer to the reset carries the factory record, which replaces the stored one and so
        // reaches both the entries and the list.
        QCOMPARE(shown.last().name, QStringLiteral("FACTORY"));
        QCOMPARE(shown.last().ipAddress, QStringLiteral("10.10.0.4"));
        QCOMPARE(session->listRow(1).name, QStringLiteral("FACTORY"));
    }

    void resetWithoutAnswerTimesOut()
    {
        setUp({module(1, "ONE", {10, 11, 0, 1})});
        runSearch(1);
        const ModulePacket record = session->records().record(1);
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        session->factoryReset();
        // No answer can arrive, so the ticks need no waiting in between. The first request and
        // eleven repeats make 12, on top of the 12 from the search.
        for (int k = 1; k <= 11; ++k)
            tick->fire();
        QVERIFY(settle(24, 12));
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(!tick->isActive());
        QCOMPARE(session->logLines().last(), ExpectedText::kModuleResetTimedOutLine);
        QCOMPARE(session->statusText(), ExpectedText::kModuleResetFailed);
        QCOMPARE(session->records().record(1), record);
    }

    void aWrongReplyCodeIsDroppedSilently()
    {
        setUp({module(1, "ONE", {10, 12, 0, 1})});
        runSearch(1);
        // Keeps the reset pending, so that the injected datagram is the one reply the session has
        // to judge.
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        session->factoryReset();
        QVERIFY(settle(13, 12));
        const QStringList log = session->logLines();
        // Taken from the stored record, so the address fits and the command code is the one thing
        // wrong with it.
        ModulePacket wrong = session->records().record(1);
        wrong.setAt(ModuleField::Command, ModuleCommand::WriteReply); // a reset waits for 0x83
        inject(wrong.toByteArray());
        QCOMPARE(session->logLines(), log);
        // The wrong code neither ends the reset nor counts as its answer; it goes on waiting.
        QCOMPARE(session->operation(), ModuleOperation::Resetting);
    }

    void noToAConfirmationSendsNothing_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("write") << true;
        QTest::newRow("reset") << false;
    }
    void noToAConfirmationSendsNothing()
    {
        QFETCH(bool, write);
        setUp({module(1, "ONE", {10, 13, 0, 1})});
        runSearch(1);
        // The last search request is still the pending one and must remain so after a No.
        const QByteArray request = session->pendingRequest().toByteArray();
        const QString status = session->statusText();
        const QStringList log = session->logLines();
        bool entriesRead = false;
        prompter->answerConfirm(false);
        if (write)
            session->writeParameters([&] {
                // Notes whether the session asked for the entries at all: after a No it must not
                // even read them.
                entriesRead = true;
                return entriesShowing(shown.last());
            });
        else
            session->factoryReset();
        QVERIFY(!entriesRead);
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QCOMPARE(session->pendingRequest().toByteArray(), request);
        QCOMPARE(session->statusText(), status);
        QCOMPARE(session->logLines(), log);
        QVERIFY(!tick->isActive());
        QCOMPARE(requests->count(), 12);
    }

    void writeOrResetWithoutSelection_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("write") << true;
        QTest::newRow("reset") << false;
    }
    void writeOrResetWithoutSelection()
    {
        QFETCH(bool, write);
        setUp({module(1, "ONE", {10, 15, 0, 1})});
        // The confirmation comes first and the message about the missing selection after it, in
        // this order.
        prompter->answerConfirm(true).expectMessage(ExpectedText::kNoModuleSelected);
        if (write)
            session->writeParameters([] { return ModuleEntries{}; });
        else
            session->factoryReset();
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        // The missing selection is noticed before the socket is opened, so nothing can have been
        // sent.
        QVERIFY(!session->socket().isOpen());
        QCOMPARE(session->pendingRequest(), ModulePacket());
        QCOMPARE(session->statusText(), QStringLiteral(" "));
    }

    void anInvalidEntrySendsNothingAndThePendingSearchGoesOn()
    {
        setUp({module(1, "ONE", {10, 16, 0, 1})});
        // Placed by hand so that a module can be selected, and its entries shown, before any
        // search has run.
        session->records().record(1) = module(1, "ONE", {10, 16, 0, 1}).record;
        session->selectModule(1);
        session->search();
        QVERIFY(settle(1, 1));
        // The search has not ended and so has shown nothing; the last record shown is the one
        // selected by hand.
        ModuleEntries entries = entriesShowing(shown.last());
        entries.destinationIp = "abc";
        prompter->answerConfirm(true).expectMessage(ExpectedText::kModuleDestinationIpInvalid);
        write(entries);
        QCOMPARE(session->operation(), ModuleOperation::Searching);
        // The entries are checked before the new operation replaces the pending one, so the search
        // keeps its request, its status and its timer.
        QCOMPARE(session->pendingRequest(), BuildSearchRequest());
        QCOMPARE(session->statusText(), ExpectedText::kModuleSearching);
        tick->fire();
        QVERIFY(settle(2, 2));
    }

    void aSearchDuringAPendingWriteAbandonsIt()
    {
        setUp({module(1, "ONE", {10, 17, 0, 1})});
        runSearch(1);
        sim->faults.affects = QSet<quint8>() << ModuleCommand::WriteParameters;
        // Silence applies to write requests alone, so the search started below is answered as
        // usual.
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        ModuleEntries entries = entriesShowing(shown.last());
        entries.name = "NEVER";
        write(entries);
        QVERIFY(settle(13, 12));
        QCOMPARE(session->operation(), ModuleOperation::Writing);

        session->search();
        QCOMPARE(session->operation(), ModuleOperation::Searching);
        // The new search starts its own count and does not inherit the ticks of the abandoned
        // write.
        QCOMPARE(session->tickCount(), 0);
        QVERIFY(settle(14, 13));
        // A copy of what the search stored, to show that the late answer does not overwrite it.
        const ModulePacket searched = session->records().record(1);
        const QStringList log = session->logLines();

        // the write's answer comes after all: it only rebuilds the list and logs the count
        ModulePacket late = searched;
        late.setAt(ModuleField::Command, ModuleCommand::WriteReply);
        late.setName("NEVER");
        inject(late.toByteArray());
        QCOMPARE(session->records().record(1), searched);
        QCOMPARE(session->moduleCount(), 1);
        // The four new lines repeat the last rebuild: three for the one row and one with the
        // count.
        QCOMPARE(session->logLines().mid(log.size()), log.mid(log.size() - 4));
        QCOMPARE(session->listRow(1).name, QStringLiteral("ONE"));
        QCOMPARE(count(ExpectedText::kModuleWritten), 0);
    }

    void theSelectionIsReadAfterTheConfirmation()
    {
        // The search ends while the confirmation box is open: its end selects module 1, and
        // the write goes to module 1 with the entries read once the box is closed.
        setUp({module(1, "ONE", {10, 18, 0, 1}), module(2, "TWO", {10, 18, 0, 2})});
        session->search();
        QVERIFY(settle(1, 2));
        // Selects module 2 while the search is pending, so that the switch to module 1 at its end
        // can be seen.
        session->selectModule(2);
        QCOMPARE(session->selectedModule(), 2);
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        // Called while the confirmation is up. Eleven ticks end the search at that point, which
        // selects module 1 and shows its record before the question is answered.
        prompter->whileOpen = [this](ScriptedPrompter::Kind, const QString&) {
            for (int k = 1; k <= 11; ++k)
                tick->fire();
        };
        // Stays -1 if the session never asks for the entries, so that this cannot be mistaken for
        // a selection.
        int selectedWhenRead = -1;
        session->writeParameters([&] {
            selectedWhenRead = session->selectedModule();
            return entriesShowing(shown.last());
        });
        QCOMPARE(selectedWhenRead, 1);
        QCOMPARE(session->selectedModule(), 1);
        QCOMPARE(session->operation(), ModuleOperation::Writing);
        // Address and name must belong to the same module. A selection read before the box would
        // send the entries of module 1 to module 2.
        QCOMPARE(session->pendingRequest().moduleAddress(), (MacBytes{0x02, 0, 0, 0, 0, 1}));
        QCOMPARE(session->pendingRequest().shownName(), QStringLiteral("ONE"));
    }

    void bindFailureIsShownAndNothingStarts_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("search") << 1;
        QTest::newRow("write") << 2;
        QTest::newRow("reset") << 3;
    }
    void bindFailureIsShownAndNothingStarts()
    {
        QFETCH(int, which);
        QUdpSocket occupant;
        // Holds the port without sharing it, so the session's own attempt to bind it is refused by
        // the system.
        QVERIFY(occupant.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        const quint16 taken = occupant.localPort();
        setUp({module(1, "ONE", {10, 19, 0, 1})}, [taken](ModuleSocketConfig& c) { c.localPort = taken; });
        // A write and a reset need a selected module to get as far as the socket, and with the
        // port taken no search can provide one.
        session->records().record(1) = module(1, "ONE", {10, 19, 0, 1}).record;
        session->selectModule(1);
        // A search asks for no confirmation; an answer scripted for it would never be used.
        if (which != 1)
            prompter->answerConfirm(true);
        prompter->expectError();
        if (which == 1)
            session->search();
        else if (which == 2)
            write();
        else
            session->factoryReset();
        // The wording is left open, but the error box must say something.
        QVERIFY(!prompter->texts(ScriptedPrompter::Kind::Error).value(0).isEmpty());
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(!tick->isActive());
        QCOMPARE(session->pendingRequest(), ModulePacket());
        QCOMPARE(session->statusText(), QStringLiteral(" "));
        // the search had emptied the table before it tried the socket
        QCOMPARE(session->records().record(1) == ModulePacket(), which == 1);
        QCOMPARE(sim->requestsReceived, 0);
    }

    // The real defaults (port 60000, broadcast to 255.255.255.255 port 50000) can only be tried
    // where a broadcast reaches no one: this test runs itself again in a network namespace of
    // its own that holds nothing but loopback, and is skipped where no namespace can be made.
    void theDefaultsWorkInAPrivateNetwork()
    {
        // True in the second run, inside the namespace, where the real test takes place. The first
        // run goes past this and starts the second.
        if (InPrivateNetwork()) {
            searchWithTheDefaults();
            return;
        }
        // The route sends the broadcast to loopback, where the simulator listens. The name passed
        // must be that of this very function, because it selects what the second run executes.
        RunInPrivateNetwork(
            QStringLiteral("ip link set lo up && ip route add 255.255.255.255/32 dev lo src 127.0.0.1"),
            QStringLiteral("theDefaultsWorkInAPrivateNetwork"), kWait);
    }

    void aFailedSendEndsTheOperation()
    {
        // An IPv6 target from the IPv4 socket cannot be sent to; nothing leaves the machine.
        setUp({}, [](ModuleSocketConfig& c) { c.broadcastAddress = QHostAddress::LocalHostIPv6; });
        // The send fails inside this call, so the checks follow at once without any waiting.
        session->search();
        QCOMPARE(session->operation(), ModuleOperation::Idle);
        QVERIFY(!tick->isActive());
        // Compares the beginning only, since the text may go on with the details of the failure.
        QVERIFY2(session->statusText().startsWith(ExpectedText::kModuleSendFailedStatus),
                 qPrintable(session->statusText()));
        QVERIFY(session->logLines().last().startsWith(ExpectedText::kModuleSendFailedLine));
    }
};

// Sockets need the event loop of an application object, but no window is opened, so the version
// without a GUI is enough.
QTEST_GUILESS_MAIN(TestModuleSession)
#include "test_modulesession.moc"
