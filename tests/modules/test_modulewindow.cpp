// The module window driven as the operator drives it, against simulated modules on loopback.
// Every request of the window goes to 127.0.0.1 at the simulator's port; Timer1 is a fake
// whose ticks the tests fire by hand, and each datagram is waited for, never slept for.
#include "app/tform2.h"
#include "fakes.h"
#include "modules/moduleinput.h"
#include "modulesim.h"
#include "platform/stringgrid.h"
#include "scriptedprompter.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace {

constexpr int kWait = 10000; // generous: CI machines may be busy

SimulatedModule module(quint8 id, const QString& name, Ipv4Bytes ip, quint8 protocol = 2)
{
    SimulatedModuleSettings s;
    s.moduleAddress = {0x02, 0x00, 0x00, 0x00, 0x00, id};
    s.macAddress = {0x84, 0xC2, 0xE4, 0x10, 0x20, id};
    s.name = name;
    s.ipAddress = ip;
    s.subnetMask = {255, 255, 0, 0};
    s.gateway = {ip[0], ip[1], 0, 1};
    s.protocol = protocol;
    s.destinationIp = {ip[0], ip[1], 0, 9};
    s.destinationPort = 6001;
    s.localPort = 7001;
    return MakeSimulatedModule(s);
}

// A prompter that runs something while its confirmation box is open, as the event loop of a
// real box would let ticks and replies through.
class DuringBoxPrompter final : public Prompter {
public:
    std::function<void()> whileOpen;
    bool answer = true;
    QStringList shown;
    void information(const QString& text) override { shown << text; }
    void message(const QString& text) override { shown << text; }
    void error(const QString& text) override { shown << text; }
    bool confirm(const QString& text) override
    {
        shown << text;
        if (whileOpen)
            whileOpen();
        return answer;
    }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { return {}; }
};

// What a No must leave untouched.
struct Snapshot {
    QStringList texts;
    int selectedModule;
    ModuleOperation operation;
    int tickCount;
    QByteArray outgoing;
    bool timer;
    bool visible;
    QString status;
    QByteArray record1;
    bool operator==(const Snapshot&) const = default;
};

} // namespace

class TestModuleWindow : public QObject {
    Q_OBJECT

    // One window and one simulator, made fresh for each test.
    ScriptedPrompter* prompter = nullptr;
    FakeTimerFactory* timers = nullptr;
    ModuleSimulator* sim = nullptr;
    TForm2* form = nullptr;
    FakeTimer* timer1 = nullptr;
    QSignalSpy* received = nullptr; // datagrams that reached the window
    QSignalSpy* requests = nullptr; // requests that reached the simulator

    void setUp(QList<SimulatedModule> modules, Prompter* otherPrompter = nullptr,
               std::function<void(ModuleSocketConfig&)> adjust = {}, bool show = true)
    {
        tearDown();
        prompter = new ScriptedPrompter;
        timers = new FakeTimerFactory;
        sim = new ModuleSimulator(std::move(modules));
        QVERIFY(!sim->listen(QHostAddress::LocalHost, 0));
        requests = new QSignalSpy(sim, &ModuleSimulator::requestHandled);
        TForm2Services services;
        services.prompter = otherPrompter ? otherPrompter : prompter;
        services.timers = timers;
        services.socket.localPort = 0; // any free port; the simulator answers to the sender
        services.socket.broadcastAddress = QHostAddress::LocalHost;
        services.socket.destinationPort = sim->port();
        if (adjust)
            adjust(services.socket);
        form = new TForm2(services);
        QCOMPARE(timers->created.size(), 1);
        timer1 = timers->created.first();
        received = new QSignalSpy(form->IdUDPServer1, &ModuleSocket::datagramReceived);
        if (show) {
            // shown on the offscreen platform, so the list has its real geometry for the mouse
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
        }
    }

    void tearDown()
    {
        delete received;
        delete requests;
        delete form;
        delete sim;
        delete timers;
        delete prompter;
        received = requests = nullptr;
        form = nullptr;
        sim = nullptr;
        timers = nullptr;
        prompter = nullptr;
    }

    // Waits until the simulator has handled `sent` requests and the window has taken `replies`
    // datagrams in all.
    bool settle(int sent, int replies)
    {
        (void)QTest::qWaitFor([&] { return requests->count() >= sent && received->count() >= replies; },
                              kWait);
        if (requests->count() == sent && received->count() == replies)
            return true;
        qWarning("expected %d requests and %d replies, have %d and %d", sent, replies, int(requests->count()),
                 int(received->count()));
        return false;
    }

    // A whole search: the first request and eleven ticks, with `perRequest` answers to each.
    void runSearch(int perRequest)
    {
        const int sent0 = requests->count();
        const int got0 = received->count();
        form->Button1Click();
        QCOMPARE(form->operation, ModuleOperation::Searching);
        for (int k = 1; k <= 12; ++k) {
            QVERIFY(settle(sent0 + k, got0 + k * perRequest));
            if (k < 12) {
                QVERIFY(timer1->isActive());
                timer1->fire();
            }
        }
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!timer1->isActive());
    }

    QStringList entries() const
    {
        return {form->Edit1->text(),
                form->Edit2->text(),
                form->Edit3->text(),
                form->Edit4->text(),
                form->ComboBox1->currentText(),
                form->Edit5->text(),
                form->Edit6->text(),
                form->Edit7->text()};
    }

    Snapshot snapshot() const
    {
        return {entries(),
                form->selectedModule,
                form->operation,
                form->tickCount,
                form->outgoingPacket.toByteArray(),
                timer1->isActive(),
                form->isVisible(),
                form->Label9->text(),
                form->ModuleTable.record(1).toByteArray()};
    }

    QPoint cellPoint(int column, int row) const
    {
        StringGrid* g = form->StringGrid1;
        const QRect r = g->visualRect(g->model()->index(row - 1, column));
        return g->viewport()->mapTo(g, r.center());
    }

    // A datagram from somewhere else on loopback to the window's socket.
    void inject(const QByteArray& datagram)
    {
        QUdpSocket s;
        const int before = received->count();
        QCOMPARE(s.writeDatagram(datagram, QHostAddress::LocalHost, form->IdUDPServer1->boundPort()),
                 qint64(datagram.size()));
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
        form = new TForm2(TForm2Services{prompter, timers, {}});
        timer1 = timers->created.first();
        received = new QSignalSpy(form->IdUDPServer1, &ModuleSocket::datagramReceived);
        runSearch(1);
        QCOMPARE(form->IdUDPServer1->boundPort(), quint16(60000));
        QCOMPARE(form->Label9->text(), QStringLiteral("检索完成，共检测设备1个。"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("NS"));
    }

    int count(const QString& line) const { return int(form->logLines().count(line)); }

private slots:
    void cleanup()
    {
        if (prompter)
            QVERIFY2(prompter->verifyDone(), qPrintable(prompter->failure()));
        tearDown();
    }

    void socketDefaults()
    {
        const ModuleSocketConfig c = TForm2Services{}.socket;
        QCOMPARE(c.localPort, quint16(60000));
        QCOMPARE(c.broadcastAddress, QHostAddress(QStringLiteral("255.255.255.255")));
        QCOMPARE(c.destinationPort, quint16(50000));
        QCOMPARE(c.receiveLimit, qint64(60000));
    }

    void layoutAndStartState()
    {
        setUp({}, nullptr, {}, false);
        QCOMPARE(form->windowTitle(), QStringLiteral("zu子钟模块设置"));
        QCOMPARE(form->size(), QSize(684, 428));
        const Qt::WindowFlags f = form->windowFlags();
        QVERIFY(f & Qt::CustomizeWindowHint);
        QVERIFY(!(f & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint)));
        QVERIFY(!form->isVisible());

        StringGrid* g = form->StringGrid1;
        QCOMPARE(g->rows(), 5);
        QCOMPARE(g->cell(0, 0), QStringLiteral("模块名"));
        QCOMPARE(g->cell(1, 0), QStringLiteral("模块IP"));
        QCOMPARE(g->cell(2, 0), QStringLiteral("模块MAC地址"));
        for (int r = 1; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(g->cell(c, r), QString());
        QCOMPARE(g->columnWidth(0), 102);
        QCOMPARE(g->columnWidth(1), 100);
        QCOMPARE(g->columnWidth(2), 100);

        QCOMPARE(entries(), (QStringList{"SNTP_MODULE11", "192.168.0.200", "255.255.255.0", "192.168.0.1",
                                         "TCP_Server", "192.168.0.1", "5000", "5000"}));
        QCOMPARE(form->ComboBox1->count(), 4);
        QCOMPARE(form->ComboBox1->currentIndex(), 0);
        QCOMPARE(form->ComboBox1->itemText(3), QStringLiteral("UDP_Client"));
        for (QLineEdit* e : {form->Edit5, form->Edit6, form->Edit7})
            QVERIFY(e->isEnabled());
        QCOMPARE(form->Button1->text(), QStringLiteral("搜索设备"));
        QCOMPARE(form->Button2->text(), QStringLiteral("配置模块参数"));
        QCOMPARE(form->Button3->text(), QStringLiteral("恢复出厂设置"));
        QCOMPARE(form->Button4->text(), QStringLiteral("退  出 设 置"));
        QCOMPARE(form->Label8->text(), QStringLiteral("提示："));
        QCOMPARE(form->Label9->text(), QStringLiteral(" "));
        QVERIFY(!form->Label10->text().isEmpty());
        QVERIFY(form->Memo1->isHidden());
        QVERIFY(form->logLines().isEmpty());

        QCOMPARE(timer1->interval(), 200);
        QVERIFY(!timer1->isActive());
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QCOMPARE(form->moduleCount(), 0);
        QCOMPARE(form->selectedModule, 0);
        QCOMPARE(form->outgoingPacket, ModulePacket());
        QCOMPARE(form->ModuleTable.record(1), ModulePacket());
        QCOMPARE(form->ModuleTable.record(255), ModulePacket());
        QVERIFY(!form->IdUDPServer1->isOpen());
    }

    void searchListsEachModuleOnceInOrderOfFirstAnswer()
    {
        // The addresses are not in the order the modules answer, so a sorted list would show.
        setUp({module(9, QStringLiteral("演播室"), {10, 1, 0, 21}), module(3, "HALL", {10, 1, 0, 22}),
               module(5, "LOBBY", {10, 1, 0, 23})});
        runSearch(3);

        QCOMPARE(requests->count(), 12);
        QCOMPARE(sim->requestsReceived, 12);
        QCOMPARE(form->moduleCount(), 3);
        StringGrid* g = form->StringGrid1;
        QCOMPARE(g->rows(), 4);
        const QList<QStringList> rows = {{QStringLiteral("演播室"), "10.1.0.21", "84:C2:E4:10:20:09"},
                                         {"HALL", "10.1.0.22", "84:C2:E4:10:20:03"},
                                         {"LOBBY", "10.1.0.23", "84:C2:E4:10:20:05"}};
        for (int r = 1; r <= 3; ++r)
            QCOMPARE((QStringList{g->cell(0, r), g->cell(1, r), g->cell(2, r)}), rows[r - 1]);
        QCOMPARE(form->Label9->text(), QStringLiteral("检索完成，共检测设备3个。"));
        QCOMPARE(form->selectedModule, 1);
        QCOMPARE(entries(), (QStringList{QStringLiteral("演播室"), "10.1.0.21", "255.255.0.0", "10.1.0.1",
                                         "TCP_Client", "10.1.0.9", "6001", "7001"}));
        QCOMPARE(g->currentGridRow(), -1); // the highlight is not moved

        // The list was rebuilt once per new module, and never for the 33 repeated answers.
        const QStringList log = form->logLines();
        QCOMPARE(log.size(), 4 + 7 + 10);
        QCOMPARE(log[3], QStringLiteral("搜索设备成功1"));
        QCOMPARE(log[10], QStringLiteral("搜索设备成功2"));
        QCOMPARE(log.last(), QStringLiteral("搜索设备成功3"));
        QCOMPARE(log[0], QString::fromLatin1(QByteArray::fromHex("d1ddb2a5cad2").toHex().toUpper() +
                                             QByteArray(49 * 2, '0')));
        QCOMPARE(log[1], QStringLiteral("演播室"));
        QCOMPARE(log[2], QStringLiteral("$00"));

        // every request was the search request, from the window's socket
        QCOMPARE(form->outgoingPacket, BuildSearchRequest());
    }

    void duplicateAddressWithAnotherMacIsListedOnce()
    {
        SimulatedModule twin = module(1, "TWIN", {10, 2, 0, 2});
        twin.record.setMacAddress({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
        setUp({module(1, "FIRST", {10, 2, 0, 1}), twin});
        runSearch(2);
        QCOMPARE(form->moduleCount(), 1);
        QCOMPARE(form->StringGrid1->rows(), 2);
        QCOMPARE(form->StringGrid1->cell(0, 1), QStringLiteral("FIRST"));
        QCOMPARE(form->StringGrid1->cell(2, 1), QStringLiteral("84:C2:E4:10:20:01"));
        QCOMPARE(form->Label9->text(), QStringLiteral("检索完成，共检测设备1个。"));
    }

    void searchWithoutAnswerTimesOutAndKeepsTheOldRows()
    {
        setUp({module(1, "ONE", {10, 3, 0, 1}), module(2, "TWO", {10, 3, 0, 2})});
        runSearch(2);
        QTest::mouseClick(form->StringGrid1->viewport(), Qt::LeftButton, {},
                          form->StringGrid1->viewport()->mapFrom(form->StringGrid1, cellPoint(1, 2)));
        QCOMPARE(form->selectedModule, 2);

        sim->faults.silent = true;
        const QStringList before = form->logLines();
        runSearch(0);
        QCOMPARE(requests->count(), 24);
        QCOMPARE(form->logLines().mid(before.size()), QStringList{QStringLiteral("超时搜索设备失败")});
        QCOMPARE(form->Label9->text(), QStringLiteral("超时，搜索设备失败"));
        QCOMPARE(form->moduleCount(), 0);
        QCOMPARE(form->selectedModule, 2);
        QCOMPARE(form->StringGrid1->rows(), 3);
        QCOMPARE(form->StringGrid1->cell(0, 2), QStringLiteral("TWO"));

        // the rows now stand for records of 00 bytes
        form->StringGrid1MouseDown(Qt::LeftButton, cellPoint(0, 1));
        QCOMPARE(form->selectedModule, 1);
        QCOMPARE(entries(),
                 (QStringList{"", "0.0.0.0", "0.0.0.0", "0.0.0.0", "TCP_Client", "0.0.0.0", "0", "0"}));
    }

    void answersOutsideASearchAreDropped()
    {
        setUp({module(1, "ONE", {10, 4, 0, 1})});
        runSearch(1);
        const QStringList log = form->logLines();
        ModulePacket late = sim->modules()[0].record;
        late.setAt(ModuleField::Command, ModuleCommand::SearchReply);
        late.setModuleAddress({0x02, 0, 0, 0, 0, 0x77});
        inject(late.toByteArray());
        QCOMPARE(form->moduleCount(), 1);
        QCOMPARE(form->StringGrid1->rows(), 2);
        QCOMPARE(form->logLines(), log);
    }

    void otherDatagramsDuringASearchRebuildTheListOnly_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        ModulePacket write = BuildSearchRequest();
        write.setAt(ModuleField::Command, ModuleCommand::WriteReply);
        write.setModuleAddress({0x02, 0, 0, 0, 0, 0x44});
        QTest::newRow("write reply") << write.toByteArray();
        QTest::newRow("short datagram") << QByteArray(100, '\x84');
    }
    void otherDatagramsDuringASearchRebuildTheListOnly()
    {
        QFETCH(QByteArray, datagram);
        setUp({module(1, "ONE", {10, 5, 0, 1})});
        form->Button1Click();
        QVERIFY(settle(1, 1));
        inject(datagram);
        QCOMPARE(form->moduleCount(), 1);
        const QStringList log = form->logLines();
        QCOMPARE(log.size(), 8);
        QCOMPARE(log.mid(4), log.mid(0, 4));
    }

    void aLongAnswerIsKeptTo368Bytes()
    {
        setUp({});
        form->Button1Click();
        QVERIFY(settle(1, 0));
        ModulePacket p;
        p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
        p.setModuleAddress({1, 2, 3, 4, 5, 6});
        inject(p.toByteArray() + QByteArray(1000, '\x7F'));
        QCOMPARE(form->moduleCount(), 1);
        QCOMPARE(form->ModuleTable.record(1), p);
    }

    void aSearchStoresAt255Modules()
    {
        setUp({});
        form->Button1Click();
        for (int i = 0; i < 256; ++i) {
            ModulePacket p;
            p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
            p.setModuleAddress({0x02, 0, 0, 0, static_cast<quint8>(i >> 8), static_cast<quint8>(i)});
            p.setName(QByteArray::number(i));
            form->IdUDPServer1UDPRead(p.toByteArray());
        }
        QCOMPARE(form->moduleCount(), 255);
        QCOMPARE(form->StringGrid1->rows(), 256);
        QCOMPARE(form->StringGrid1->cell(0, 255), QStringLiteral("254"));
        QCOMPARE(form->logLines().last(), QStringLiteral("搜索设备成功255"));
    }

    void pickingARow_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row"); // 0: the header
        QTest::addColumn<int>("selected");
        QTest::newRow("left on row 2") << int(Qt::LeftButton) << 2 << 2 << 2;
        QTest::newRow("left on row 1, column 0") << int(Qt::LeftButton) << 0 << 1 << 1;
        QTest::newRow("right on row 2") << int(Qt::RightButton) << 1 << 2 << 0;
        QTest::newRow("left on the header") << int(Qt::LeftButton) << 1 << 0 << 0;
    }
    void pickingARow()
    {
        QFETCH(int, button);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(int, selected);
        setUp({});
        // a record put in place of a search reply
        form->ModuleTable.record(2) = module(2, "PICKED", {10, 6, 0, 2}, 3).record;
        StringGrid* g = form->StringGrid1;
        QWidget* target = row == 0 ? g->horizontalHeader()->viewport() : g->viewport();
        const QPoint at = row == 0 ? QPoint(g->horizontalHeader()->sectionViewportPosition(column) + 5, 5)
                                   : g->viewport()->mapFrom(g, cellPoint(column, row));
        const QStringList before = entries();
        QTest::mousePress(target, Qt::MouseButton(button), {}, at);
        QCOMPARE(form->selectedModule, selected);
        if (selected == 2) {
            QCOMPARE(entries(), (QStringList{"PICKED", "10.6.0.2", "255.255.0.0", "10.6.0.1", "UDP_Server",
                                             "10.6.0.9", "6001", "7001"}));
            QCOMPARE(g->currentGridRow(), 2);
            QCOMPARE(g->currentColumn(), column);
            // a protocol shown this way does not run the protocol rule
            QVERIFY(form->Edit5->isEnabled());
        } else if (selected == 1) {
            // before any search the rows stand for records of 00 bytes
            QCOMPARE(entries(),
                     (QStringList{"", "0.0.0.0", "0.0.0.0", "0.0.0.0", "TCP_Server", "0.0.0.0", "0", "0"}));
        } else {
            QCOMPARE(entries(), before);
        }
    }

    void protocolOutsideTheListKeepsTheSelection()
    {
        setUp({});
        form->ModuleTable.record(1) = module(1, "P0", {10, 7, 0, 1}, 0).record;
        form->ModuleTable.record(2) = module(2, "P5", {10, 7, 0, 2}, 5).record;
        form->ComboBox1->setCurrentIndex(3);
        form->ShowModuleRecord(1);
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("UDP_Client"));
        form->ShowModuleRecord(2);
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("UDP_Client"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("P5"));
    }

    void protocolRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("fromEnabled");  // state after typing, starting enabled
        QTest::addColumn<bool>("fromDisabled"); // starting disabled
        QTest::newRow("TCP_Server") << "TCP_Server" << false << false;
        QTest::newRow("UDP_Server with blanks") << "  UDP_Server " << false << false;
        QTest::newRow("TCP_Client") << "TCP_Client" << true << true;
        QTest::newRow("UDP_Client") << "UDP_Client" << true << true;
        QTest::newRow("xyz") << "xyz" << true << false;
        QTest::newRow("other case") << "tcp_client" << true << false;
    }
    void protocolRule()
    {
        QFETCH(QString, typed);
        QFETCH(bool, fromEnabled);
        QFETCH(bool, fromDisabled);
        setUp({});
        for (bool start : {true, false}) {
            form->Edit5->setEnabled(start);
            form->Edit6->setEnabled(start);
            form->ComboBox1->setEditText(QString());
            QTest::keyClicks(form->ComboBox1->lineEdit(), typed);
            QCOMPARE(form->ComboBox1->currentText(), typed);
            const bool expected = start ? fromEnabled : fromDisabled;
            QCOMPARE(form->Edit5->isEnabled(), expected);
            QCOMPARE(form->Edit6->isEnabled(), expected);
            QVERIFY(form->Edit7->isEnabled());
        }
        QCOMPARE(form->ComboBox1->count(), 4);
    }

    void pickingAProtocolItemRunsTheRule()
    {
        setUp({});
        form->Edit5->setEnabled(false);
        form->ComboBox1->show();
        QTest::keyClick(form->ComboBox1, Qt::Key_Down); // TCP_Server -> TCP_Client
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("TCP_Client"));
        QVERIFY(form->Edit5->isEnabled());
        QTest::keyClick(form->ComboBox1, Qt::Key_Down); // UDP_Server
        QVERIFY(!form->Edit5->isEnabled());
        QVERIFY(!form->Edit6->isEnabled());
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
        sim->faults.ignoreWrites = !moduleTakesIt;
        runSearch(1);
        const ModulePacket record = form->ModuleTable.record(1);

        // typed the operator's way: blanks for dots, hex, a protocol text that names none
        form->Edit1->setText("ABC  ");
        form->Edit2->setText("10 0 0 7");
        form->Edit3->setText(" 255.0.0.0 ");
        form->Edit4->setText("10.0.0.1");
        form->ComboBox1->setEditText("xyz");
        form->Edit5->setText("$0A.0.0.9");
        form->Edit6->setText("0x1388");
        form->Edit7->setText("0");
        prompter->answerConfirm(true, QStringLiteral("警告:配置参数设置请谨慎!是否继续？"));
        const int log0 = int(form->logLines().size());
        form->Button2Click();
        QCOMPARE(form->Label9->text(), QStringLiteral("正在进行配置下发........"));

        ModuleParameters p;
        p.name = "ABC";
        p.ipAddress = {10, 0, 0, 7};
        p.subnetMask = {255, 0, 0, 0};
        p.gateway = {10, 0, 0, 1};
        p.destinationIp = {10, 0, 0, 9};
        p.destinationPort = 5000;
        p.localPort = 0;
        QCOMPARE(form->outgoingPacket, BuildWriteRequest(record, p));
        QVERIFY(settle(13, 13));
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!timer1->isActive());
        QCOMPARE(form->Label9->text(), QStringLiteral("修改配置成功！"));
        QCOMPARE(form->logLines().mid(log0),
                 (QStringList{QStringLiteral("接受到的是子钟反馈的数值（修改参数反馈信息）1"),
                              QStringLiteral("先听了循环下发"), QStringLiteral("修改配置成功！")}));
        QCOMPARE(entries(), shown);
        QCOMPARE(form->StringGrid1->cell(0, 1), shown[0]);
        QCOMPARE(form->StringGrid1->cell(1, 1), shown[1]);
        ModulePacket answered = sim->modules()[0].record;
        answered.setAt(ModuleField::Command, ModuleCommand::WriteReply);
        QCOMPARE(form->ModuleTable.record(1), answered);
        // the module's unnamed bytes travelled in the write and back
        QCOMPARE(form->ModuleTable.record(1).at(300), record.at(300));
    }

    void writeAnsweredByAnotherModuleTimesOut()
    {
        setUp({module(1, "ONE", {10, 9, 0, 1}), module(2, "TWO", {10, 9, 0, 2})});
        runSearch(2);
        const ModulePacket record = form->ModuleTable.record(1);
        sim->faults.wrongAddress = MacBytes{0x02, 0, 0, 0, 0, 2};
        sim->faults.affects = QSet<quint8>() << ModuleCommand::WriteParameters;
        prompter->answerConfirm(true);
        form->Edit1->setText("CHANGED");
        form->Button2Click();
        const QString heard = QStringLiteral("接受到的是子钟反馈的数值（修改参数反馈信息）1");
        for (int k = 1; k <= 12; ++k) {
            QVERIFY(settle(12 + k, 24 + k));
            // the answer to the twelfth request comes after the time-out and is dropped
            QCOMPARE(count(heard), std::min(k, 11));
            if (k < 12) {
                QCOMPARE(form->operation, ModuleOperation::Writing);
                timer1->fire();
            }
        }
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!timer1->isActive());
        QCOMPARE(form->logLines().last(), QStringLiteral("超时修改设备设置失败"));
        QCOMPARE(form->Label9->text(), QStringLiteral("修改设备配置失败，请检查设备及网络。"));
        QCOMPARE(form->ModuleTable.record(1), record);
        QCOMPARE(count(QStringLiteral("先听了循环下发")), 0);
    }

    void resetBringsBackTheFactoryRecord()
    {
        SimulatedModule m = module(4, "FACTORY", {10, 10, 0, 4});
        m.record.setName("RENAMED");
        m.record.setIpAddress({10, 10, 0, 99});
        setUp({m});
        runSearch(1);
        QCOMPARE(form->Edit1->text(), QStringLiteral("RENAMED"));
        form->Edit2->setText("not an address"); // a reset reads no entry
        prompter->answerConfirm(true, QStringLiteral("警告:恢复出厂设置请谨慎!是否继续？"));
        const int log0 = int(form->logLines().size());
        form->Button3Click();
        QCOMPARE(form->outgoingPacket, BuildFactoryResetRequest({0x02, 0, 0, 0, 0, 4}));
        QCOMPARE(form->Label9->text(), QStringLiteral("正在进行初始化........"));
        QVERIFY(settle(13, 13));
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QCOMPARE(form->Label9->text(), QStringLiteral("初始化成功！"));
        QCOMPARE(form->logLines().mid(log0),
                 (QStringList{QStringLiteral("接受到的是子钟反馈的数值（恢复出厂设置）1"),
                              QStringLiteral("先停了循环下发"), QStringLiteral("初始化成功！")}));
        QCOMPARE(form->Edit1->text(), QStringLiteral("FACTORY"));
        QCOMPARE(form->Edit2->text(), QStringLiteral("10.10.0.4"));
        QCOMPARE(form->StringGrid1->cell(0, 1), QStringLiteral("FACTORY"));
    }

    void resetWithoutAnswerTimesOut()
    {
        setUp({module(1, "ONE", {10, 11, 0, 1})});
        runSearch(1);
        const ModulePacket record = form->ModuleTable.record(1);
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        form->Button3Click();
        for (int k = 1; k <= 11; ++k)
            timer1->fire();
        QVERIFY(settle(24, 12));
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!timer1->isActive());
        QCOMPARE(form->logLines().last(), QStringLiteral("超时恢复设备出厂设置失败"));
        QCOMPARE(form->Label9->text(), QStringLiteral("恢复出厂设置失败，请检查设备及网络。"));
        QCOMPARE(form->ModuleTable.record(1), record);
    }

    void aWrongReplyCodeIsDroppedSilently()
    {
        setUp({module(1, "ONE", {10, 12, 0, 1})});
        runSearch(1);
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        form->Button3Click();
        QVERIFY(settle(13, 12));
        const QStringList log = form->logLines();
        ModulePacket wrong = form->ModuleTable.record(1);
        wrong.setAt(ModuleField::Command, ModuleCommand::WriteReply); // a reset waits for 0x83
        inject(wrong.toByteArray());
        QCOMPARE(form->logLines(), log);
        QCOMPARE(form->operation, ModuleOperation::Resetting);
    }

    void noToAConfirmationChangesNothing_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("question");
        QTest::newRow("write") << 2 << QStringLiteral("警告:配置参数设置请谨慎!是否继续？");
        QTest::newRow("reset") << 3 << QStringLiteral("警告:恢复出厂设置请谨慎!是否继续？");
        QTest::newRow("leave") << 4 << QStringLiteral("是否退出子钟设置？");
    }
    void noToAConfirmationChangesNothing()
    {
        QFETCH(int, which);
        QFETCH(QString, question);
        setUp({module(1, "ONE", {10, 13, 0, 1}), module(2, "TWO", {10, 13, 0, 2})});
        runSearch(2);
        // a write pending when the operator says No
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        form->Edit1->setText("PENDING");
        form->Button2Click();
        timer1->fire();
        QVERIFY(settle(14, 24));
        form->Edit2->setText("1.2.3.4");
        form->StringGrid1MouseDown(Qt::LeftButton, cellPoint(0, 2));
        form->Edit3->setText("typed, not shown");
        const Snapshot before = snapshot();
        const QStringList log = form->logLines();
        prompter->answerConfirm(false, question);
        if (which == 2)
            form->Button2Click();
        else if (which == 3)
            form->Button3Click();
        else
            form->Button4Click();
        QCOMPARE(snapshot(), before);
        QCOMPARE(form->logLines(), log);
        QCOMPARE(requests->count(), 14);
    }

    void leavingHidesAndKeepsThePendingOperation()
    {
        setUp({module(1, "ONE", {10, 14, 0, 1})});
        prompter->answerConfirm(true, QStringLiteral("是否退出子钟设置？"));
        form->Button1Click();
        form->Button4Click();
        QVERIFY(!form->isVisible());
        QCOMPARE(form->operation, ModuleOperation::Searching);
        QVERIFY(timer1->isActive());
        QVERIFY(settle(1, 1));
        for (int k = 1; k <= 11; ++k)
            timer1->fire();
        QCOMPARE(form->Label9->text(), QStringLiteral("检索完成，共检测设备1个。"));
    }

    void writeOrResetWithoutSelection_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("write") << 2;
        QTest::newRow("reset") << 3;
    }
    void writeOrResetWithoutSelection()
    {
        QFETCH(int, which);
        setUp({module(1, "ONE", {10, 15, 0, 1})});
        prompter->answerConfirm(true).expectMessage(QStringLiteral("未选中设备！"));
        which == 2 ? form->Button2Click() : form->Button3Click();
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!form->IdUDPServer1->isOpen());
        QCOMPARE(form->outgoingPacket, ModulePacket());
        QCOMPARE(form->Label9->text(), QStringLiteral(" "));
    }

    void anInvalidEntrySendsNothingAndThePendingSearchGoesOn()
    {
        setUp({module(1, "ONE", {10, 16, 0, 1})});
        form->ModuleTable.record(1) = module(1, "ONE", {10, 16, 0, 1}).record;
        form->selectedModule = 1;
        form->Button1Click();
        QVERIFY(settle(1, 1));
        // the destination address is checked even while its entry is disabled
        form->ComboBox1->setCurrentIndex(0);
        form->Edit5->setEnabled(false);
        form->Edit5->setText("abc");
        prompter->answerConfirm(true).expectMessage(QStringLiteral("目的IP地址输入错误！"));
        form->Button2Click();
        QCOMPARE(form->operation, ModuleOperation::Searching);
        QCOMPARE(form->outgoingPacket, BuildSearchRequest());
        QCOMPARE(form->Label9->text(), QStringLiteral("正在检索......"));
        timer1->fire();
        QVERIFY(settle(2, 2));
    }

    // Each refused entry: its message in a plain box (no icon, OK), nothing sent.
    void eachBadEntryShowsItsMessageInAPlainBox_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("Edit2") << "Edit2"
                               << "192.168.0.256"
                               << "IP地址输入错误！";
        QTest::newRow("Edit3") << "Edit3"
                               << "255.255.0"
                               << "子网掩码输入错误！";
        QTest::newRow("Edit4") << "Edit4"
                               << "192.168..1"
                               << "默认网关输入错误！";
        QTest::newRow("ComboBox1") << "ComboBox1"
                                   << ""
                                   << "未选择协议类型！";
        QTest::newRow("Edit5") << "Edit5"
                               << "abc"
                               << "目的IP地址输入错误！";
        QTest::newRow("Edit6") << "Edit6"
                               << "-1"
                               << "目的端口号输入错误！";
        QTest::newRow("Edit7") << "Edit7"
                               << "5000 "
                               << "本地端口号输入错误！";
    }
    void eachBadEntryShowsItsMessageInAPlainBox()
    {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, message);
        setUp({module(1, "ONE", {10, 18, 0, 1})}, nullptr, {}, false);
        form->ModuleTable.record(1) = module(1, "ONE", {10, 18, 0, 1}).record;
        form->selectedModule = 1;
        if (entry == QLatin1String("ComboBox1"))
            form->ComboBox1->setEditText(text);
        else
            form->findChild<QLineEdit*>(entry)->setText(text);
        prompter->answerConfirm(true).expectMessage(message);
        form->Button2Click();
        QCOMPARE(prompter->shown.size(), 2);
        QCOMPARE(prompter->shown.at(1).kind, ScriptedPrompter::Kind::Message);
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!form->IdUDPServer1->isOpen());
        QCOMPARE(form->outgoingPacket, ModulePacket());
    }

    void aSearchDuringAPendingWriteAbandonsIt()
    {
        setUp({module(1, "ONE", {10, 17, 0, 1})});
        runSearch(1);
        sim->faults.affects = QSet<quint8>() << ModuleCommand::WriteParameters;
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        form->Edit1->setText("NEVER");
        form->Button2Click();
        QVERIFY(settle(13, 12));
        QCOMPARE(form->operation, ModuleOperation::Writing);

        form->Button1Click();
        QCOMPARE(form->operation, ModuleOperation::Searching);
        QCOMPARE(form->tickCount, 0);
        QVERIFY(settle(14, 13));
        const ModulePacket searched = form->ModuleTable.record(1);
        const QStringList log = form->logLines();

        // the write's answer comes after all: it only rebuilds the list and logs the count
        ModulePacket late = searched;
        late.setAt(ModuleField::Command, ModuleCommand::WriteReply);
        late.setName("NEVER");
        inject(late.toByteArray());
        QCOMPARE(form->ModuleTable.record(1), searched);
        QCOMPARE(form->moduleCount(), 1);
        QCOMPARE(form->logLines().mid(log.size()), log.mid(log.size() - 4));
        QCOMPARE(form->StringGrid1->cell(0, 1), QStringLiteral("ONE"));
        QCOMPARE(count(QStringLiteral("修改配置成功！")), 0);
    }

    void theSelectionIsReadAfterTheConfirmation()
    {
        // The search ends while the confirmation box is open: its end selects module 1, and
        // the write goes to module 1 with the entries it shows.
        DuringBoxPrompter boxes;
        setUp({module(1, "ONE", {10, 18, 0, 1}), module(2, "TWO", {10, 18, 0, 2})}, &boxes);
        form->Button1Click();
        QVERIFY(settle(1, 2));
        form->StringGrid1MouseDown(Qt::LeftButton, cellPoint(0, 2));
        QCOMPARE(form->selectedModule, 2);
        sim->faults.silent = true;
        boxes.whileOpen = [this] {
            for (int k = 1; k <= 11; ++k)
                timer1->fire();
        };
        form->Button2Click();
        QCOMPARE(form->selectedModule, 1);
        QCOMPARE(form->operation, ModuleOperation::Writing);
        QCOMPARE(form->outgoingPacket.moduleAddress(), (MacBytes{0x02, 0, 0, 0, 0, 1}));
        QCOMPARE(form->outgoingPacket.shownName(), QStringLiteral("ONE"));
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
        QVERIFY(occupant.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        const quint16 taken = occupant.localPort();
        setUp({module(1, "ONE", {10, 19, 0, 1})}, nullptr,
              [taken](ModuleSocketConfig& c) { c.localPort = taken; });
        form->ModuleTable.record(1) = module(1, "ONE", {10, 19, 0, 1}).record;
        form->selectedModule = 1;
        if (which != 1)
            prompter->answerConfirm(true);
        prompter->expectError();
        if (which == 1)
            form->Button1Click();
        else if (which == 2)
            form->Button2Click();
        else
            form->Button3Click();
        QVERIFY(!prompter->texts(ScriptedPrompter::Kind::Error).value(0).isEmpty());
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!timer1->isActive());
        QCOMPARE(form->outgoingPacket, ModulePacket());
        QCOMPARE(form->Label9->text(), QStringLiteral(" "));
        // the search had emptied the table before it tried the socket
        QCOMPARE(form->ModuleTable.record(1) == ModulePacket(), which == 1);
        QCOMPARE(sim->requestsReceived, 0);
    }

    // The real defaults (port 60000, broadcast to 255.255.255.255 port 50000) can only be tried
    // where a broadcast reaches no one: this test runs itself again in a network namespace of
    // its own that holds nothing but loopback, and is skipped where no namespace can be made.
    void theDefaultsWorkInAPrivateNetwork()
    {
        if (qEnvironmentVariableIsSet("SUBCLOCK_PRIVATE_NETWORK")) {
            searchWithTheDefaults();
            return;
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SUBCLOCK_PRIVATE_NETWORK"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("unshare"),
                {"-rn", "sh", "-c",
                 "ip link set lo up && ip route add 255.255.255.255/32 dev lo src 127.0.0.1 || exit 77; "
                 "exec \"$0\" theDefaultsWorkInAPrivateNetwork",
                 QCoreApplication::applicationFilePath()});
        if (!p.waitForStarted(kWait))
            QSKIP("unshare is not available");
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        if (p.exitCode() == 77 || err.startsWith("unshare:"))
            QSKIP("no private network namespace can be made here");
        QVERIFY2(p.exitCode() == 0, (p.readAllStandardOutput() + err).constData());
    }

    void aFailedSendEndsTheOperation()
    {
        // An IPv6 target from the IPv4 socket cannot be sent to; nothing leaves the machine.
        setUp({}, nullptr, [](ModuleSocketConfig& c) { c.broadcastAddress = QHostAddress::LocalHostIPv6; });
        form->Button1Click();
        QCOMPARE(form->operation, ModuleOperation::Idle);
        QVERIFY(!timer1->isActive());
        QVERIFY2(form->Label9->text().startsWith(QStringLiteral("发送失败，请检查网络：")),
                 qPrintable(form->Label9->text()));
        QVERIFY(form->logLines().last().startsWith(QStringLiteral("发送失败：")));
    }
};

QTEST_MAIN(TestModuleWindow)
#include "test_modulewindow.moc"
