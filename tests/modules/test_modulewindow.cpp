// The module window driven as the operator drives it: its controls found by their component
// names, clicked and typed into, against simulated modules on loopback. What the session does
// with the requests and replies is tested on the session itself (test_modulesession); here,
// that the window hands it the operator's actions and shows what it says. The tick timer is a
// fake whose ticks the tests fire by hand, and each datagram is waited for, never slept for.
#include "app/modulewindow.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "scriptedprompter.h"
#include "simulatedmodules.h"
#include "widgets/stringgrid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// What a No must leave untouched.
struct Snapshot {
    // The eight entries as entries() gives them, typed text included, so an entry refreshed from a
    // record would show up as a change.
    QStringList texts;
    int selectedModule;
    ModuleOperation operation;
    int tickCount;
    // The pending request and record 1 are held as raw bytes, so a change in a single byte makes
    // two snapshots differ.
    QByteArray request;
    bool timer;
    bool visible;
    QString status;
    QByteArray record1;
    // Memberwise, so a field added to the struct joins the comparison by itself. snapshot() fills
    // the struct by position, so a new field also needs its value there, in the same place.
    bool operator==(const Snapshot&) const = default;
};

// The order is part of the contract: entries() returns its texts in it, and the expected lists in
// the tests are written in it. Index 4 is the combo box, which is not a QLineEdit and needs its
// own handling wherever the names are looped over.
const char* const kEntryNames[] = {"Edit1",     "Edit2", "Edit3", "Edit4",
                                   "ComboBox1", "Edit5", "Edit6", "Edit7"};

} // namespace

// A test that needs a window calls setUp() first with the modules it wants on the simulated
// network, acts through click(), pressOnRow() or key events, waits with settle() for the
// datagrams, and then compares what is shown with what the session holds. Time passes for the
// session when a test fires `tick`. Qt Test runs cleanup() after each test and each data row, so
// no window or record is carried over.
class TestModuleWindow : public QObject {
    Q_OBJECT

    // One window and one simulator, made fresh for each test.
    ScriptedPrompter* prompter = nullptr;
    // Must outlive the window, which is handed this pointer in its services.
    FakeTimerFactory* timers = nullptr;
    ModuleSimulator* sim = nullptr;
    ModuleWindow* form = nullptr;
    // Belongs to the session's side of the fixture: it is looked up in setUp(), never deleted
    // here.
    FakeTimer* tick = nullptr;
    QSignalSpy* received = nullptr; // datagrams that reached the window's session
    QSignalSpy* requests = nullptr; // requests that reached the simulator

    // Builds the simulator first and the window second, because the window has to be told the
    // simulator's port. Pass show = false where a test reads only texts and properties; mouse
    // presses and places need the real geometry of a shown window.
    void setUp(QList<SimulatedModule> modules, bool show = true)
    {
        // Clears what an earlier test may have left: cleanup() returns before its own tearDown()
        // when the prompter check fails.
        tearDown();
        prompter = new ScriptedPrompter;
        timers = new FakeTimerFactory;
        sim = new ModuleSimulator(std::move(modules));
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The result
        // tests false when listening works.
        QVERIFY(!sim->listen(QHostAddress::LocalHost, 0));
        requests = new QSignalSpy(sim, &ModuleSimulator::requestHandled);
        ModuleWindowServices services;
        services.prompter = prompter;
        services.timers = timers;
        services.socket.localPort = 0; // any free port; the simulator answers to the sender
        // The default is the real broadcast address; loopback keeps the requests on this machine,
        // where the simulator listens.
        services.socket.broadcastAddress = QHostAddress::LocalHost;
        // Read only after listen(), since the port is not known before the system has chosen it.
        services.socket.destinationPort = sim->port();
        form = new ModuleWindow(services);
        // Exactly one timer may be made by the window. With a second one, firing `tick` would no
        // longer stand for all the passing of time.
        QCOMPARE(timers->created.size(), 1);
        // Gives null if the session's timer is not the fake one, which the next check catches
        // before a test tries to fire it.
        tick = qobject_cast<FakeTimer*>(&session().tickTimer());
        QVERIFY(tick);
        // Attached before any request goes out, so its count is the total of datagrams since
        // setUp().
        received = new QSignalSpy(&session().socket(), &ModuleSocket::datagramReceived);
        if (show) {
            // shown on the offscreen platform, so the controls have their real geometry for the mouse
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
        }
    }

    // May be called at any point, also twice in a row or after a setUp() that stopped halfway:
    // deleting null does nothing, and the pointers deleted here are set back to null afterwards.
    void tearDown()
    {
        delete received;
        delete requests;
        // The window goes before the timers and the prompter, because it was given pointers to
        // both.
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

    ModuleSession& session() const { return form->session(); }

    // Searches the whole tree below the window, and both name and type must fit: asking for a
    // QLineEdit named ComboBox1 finds nothing. The warning names the missing control before the
    // caller goes on with the null pointer.
    template <typename T> T* control(const char* name) const
    {
        T* c = form->findChild<T*>(QLatin1String(name));
        if (!c)
            qWarning("no %s", name);
        return c;
    }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
    QComboBox* protocolBox() const { return control<QComboBox>("ComboBox1"); }
    StringGrid* grid() const { return control<StringGrid>("StringGrid1"); }
    // Label9 starts as a single blank, not as an empty text.
    QString status() const { return control<QLabel>("Label9")->text(); }
    void click(const char* button) { QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton); }

    // Both numbers are totals since setUp(), not increments. After runSearch(1), which makes 12
    // requests and 12 replies, one answered write is awaited with settle(13, 13). The leading ::
    // is needed because this member hides the free function of the same name.
    bool settle(int sent, int replies) { return ::settle(*requests, *received, sent, replies); }

    // A whole search started by the button: the first request and eleven ticks, with
    // `perRequest` answers to each.
    void runSearch(int perRequest)
    {
        // Taken as a base so that a second search in the same test counts on from the first: after
        // 12 requests the next search waits for 13 to 24.
        const int sent0 = requests->count();
        const int got0 = received->count();
        click("Button1");
        QCOMPARE(session().operation(), ModuleOperation::Searching);
        // The click accounts for request 1 and the eleven ticks for requests 2 to 12. Each round
        // is settled before the next tick, so the answers to a request are in before the session
        // moves on. No tick follows round 12, as the search must be over by then.
        for (int k = 1; k <= 12; ++k) {
            QVERIFY(settle(sent0 + k, got0 + k * perRequest));
            if (k < 12)
                tick->fire();
        }
        QCOMPARE(session().operation(), ModuleOperation::Idle);
    }

    // The combo box is read by its current text, not its index, because the operator may type a
    // text that is in no item.
    QStringList entries() const
    {
        QStringList texts;
        for (const char* name : kEntryNames)
            texts << (QLatin1String(name) == QLatin1String("ComboBox1") ? protocolBox()->currentText()
                                                                        : edit(name)->text());
        return texts;
    }

    // cell() takes the column first and the row second. Row 0 is the header, so the first module
    // is row 1.
    QStringList gridRow(int r) const { return {grid()->cell(0, r), grid()->cell(1, r), grid()->cell(2, r)}; }

    QStringList logShown() const
    {
        const QString text = control<QPlainTextEdit>("Memo1")->toPlainText();
        // Splitting an empty text would give a list with one empty line; an empty log has to come
        // out as an empty list for isEmpty() to hold.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    Snapshot snapshot() const
    {
        // Filled by position, so the order here has to follow the declaration of Snapshot.
        return {entries(),
                session().selectedModule(),
                session().operation(),
                session().tickCount(),
                session().pendingRequest().toByteArray(),
                tick->isActive(),
                form->isVisible(),
                status(),
                session().records().record(1).toByteArray()};
    }

    // For module rows only, counted from 1. The header is no part of the model, so grid row 2 is
    // model row 1, and row 0 would give an invalid index without a cell rectangle.
    QPoint cellPoint(int column, int row) const
    {
        StringGrid* g = grid();
        const QRect r = g->visualRect(g->model()->index(row - 1, column));
        // visualRect() answers in viewport coordinates, and the viewport starts below the header;
        // the point is handed out in the grid's own coordinates.
        return g->viewport()->mapTo(g, r.center());
    }
    // Sends the press without a release, so the tests hold the grid to picking a row as soon as
    // the button goes down. The event goes to the viewport, since that is the widget that receives
    // the mouse in an item view, hence the mapping back.
    void pressOnRow(int column, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(grid()->viewport(), button, {},
                          grid()->viewport()->mapFrom(grid(), cellPoint(column, row)));
    }

private slots:
    // Fails a test whose prompter did not end as scripted, even if the test's own checks passed.
    // The prompter is null for a test that never called setUp(), such as socketDefaults.
    void cleanup()
    {
        if (prompter)
            QVERIFY2(prompter->verifyDone(), qPrintable(prompter->failure()));
        tearDown();
    }

    // Reads the defaults from an untouched ModuleWindowServices, without a window: setUp()
    // overrides three of these four values, so no other test would notice if they changed.
    void socketDefaults()
    {
        const ModuleSocketConfig c = ModuleWindowServices{}.socket;
        QCOMPARE(c.localPort, quint16(60000));
        QCOMPARE(c.broadcastAddress, QHostAddress(QStringLiteral("255.255.255.255")));
        QCOMPARE(c.destinationPort, quint16(50000));
        QCOMPARE(c.receiveLimit, qint64(60000));
    }

    void everyControlCarriesItsComponentName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text"); // its caption or starting text
        const QList<std::pair<const char*, QString>> controls = {
            {"Button1", ExpectedText::kModuleSearchCaption},
            {"GroupBox1", ExpectedText::kModuleParametersTitle},
            {"Label1", ExpectedText::kModuleNameLabel},
            {"Label2", ExpectedText::kModuleIpLabel},
            {"Label3", ExpectedText::kModuleMaskLabel},
            {"Label4", ExpectedText::kModuleGatewayLabel},
            {"Label5", ExpectedText::kModuleProtocolLabel},
            {"Label6", ExpectedText::kModuleDestinationIpLabel},
            {"Label7", ExpectedText::kModuleDestinationPortLabel},
            {"Label11", ExpectedText::kModuleLocalPortLabel},
            {"Edit1", "SNTP_MODULE11"},
            {"Edit2", "192.168.0.200"},
            {"Edit3", "255.255.255.0"},
            {"Edit4", "192.168.0.1"},
            {"ComboBox1", "TCP_Server"},
            {"Edit5", "192.168.0.1"},
            {"Edit6", "5000"},
            {"Edit7", "5000"},
            {"Button2", ExpectedText::kModuleWriteCaption},
            {"Button3", ExpectedText::kModuleResetCaption},
            {"Button4", ExpectedText::kModuleLeaveCaption},
            {"Label8", ExpectedText::kModuleStatusCaption},
            {"Label9", " "},
            {"Label10", ExpectedText::kModuleSupportText}};
        for (const auto& [name, text] : controls)
            QTest::newRow(name) << QString::fromLatin1(name) << text;
    }
    void everyControlCarriesItsComponentName()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // Not shown, as captions and texts can be read without geometry.
        setUp({}, false);
        // Searched as plain QObject, so that a second object of any type under the same name is
        // found too; control() would quietly take one of them.
        const QList<QObject*> named = form->findChildren<QObject*>(name);
        QCOMPARE(named.size(), 1);
        QObject* c = named.first();
        // Stays empty for a control of a type not handled below, so a new row of another type with
        // a text fails until its branch is added.
        QString shown;
        if (auto* b = qobject_cast<QPushButton*>(c))
            shown = b->text();
        else if (auto* l = qobject_cast<QLabel*>(c))
            shown = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            shown = e->text();
        else if (auto* box = qobject_cast<QComboBox*>(c))
            shown = box->currentText();
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            shown = g->title();
        QCOMPARE(shown, text);
    }

    void layoutAndStartState()
    {
        setUp({}, false);
        QCOMPARE(form->objectName(), QStringLiteral("Form2"));
        QCOMPARE(form->windowTitle(), ExpectedText::kModuleWindowCaption);
        QCOMPARE(form->size(), QSize(684, 428));
        const Qt::WindowFlags f = form->windowFlags();
        QVERIFY(f & Qt::CustomizeWindowHint);
        // None of the three may be set, so the title bar offers no way out and the operator leaves
        // by Button4 and its confirmation.
        QVERIFY(!(f & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint)));
        QVERIFY(!form->isVisible());

        StringGrid* g = grid();
        // Five rows are the header and four empty module rows, before any search has set the
        // number.
        QCOMPARE(g->rows(), 5);
        QCOMPARE(g->cell(0, 0), ExpectedText::kModuleNameHeader);
        QCOMPARE(g->cell(1, 0), ExpectedText::kModuleIpHeader);
        QCOMPARE(g->cell(2, 0), ExpectedText::kModuleMacHeader);
        for (int r = 1; r < 5; ++r)
            QCOMPARE(gridRow(r), (QStringList{"", "", ""}));
        QCOMPARE(g->columnWidth(0), 102);
        QCOMPARE(g->columnWidth(1), 100);
        QCOMPARE(g->columnWidth(2), 100);

        QCOMPARE(protocolBox()->count(), 4);
        QCOMPARE(protocolBox()->currentIndex(), 0);
        QCOMPARE(protocolBox()->itemText(3), QStringLiteral("UDP_Client"));
        for (const char* e : {"Edit5", "Edit6", "Edit7"})
            QVERIFY(edit(e)->isEnabled());
        // isHidden() rather than !isVisible(): the window itself is not shown here, so every child
        // is invisible and only isHidden() tells that the log was hidden on purpose.
        QVERIFY(control<QPlainTextEdit>("Memo1")->isHidden());
        QVERIFY(logShown().isEmpty());
        QCOMPARE(session().socket().objectName(), QStringLiteral("IdUDPServer1"));
        // Building the window must not open the socket yet.
        QVERIFY(!session().socket().isOpen());
        QCOMPARE(session().operation(), ModuleOperation::Idle);
    }

    // Each control at its place in the window (labels, as wide as their texts: their corner),
    // and the group's controls inside the group.
    void controlAtItsPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place"); // in the window's coordinates
        QTest::addColumn<bool>("inGroup");
        // Places are in window coordinates for controls inside the group too. Edit1 at 448, 30
        // lies 104 to the right of and 24 below the corner of the group at 344, 6.
        const struct {
            const char* name;
            QRect place; // empty: its top left corner only
            bool inGroup;
        } controls[] = {
            {"Button1", {16, 10, 313, 72}, false},    {"StringGrid1", {16, 92, 313, 266}, false},
            {"GroupBox1", {344, 6, 326, 352}, false}, {"Label1", {358, 34, 0, 0}, true},
            {"Edit1", {448, 30, 200, 22}, true},      {"Label2", {358, 64, 0, 0}, true},
            {"Edit2", {448, 60, 200, 22}, true},      {"Label3", {358, 94, 0, 0}, true},
            {"Edit3", {448, 90, 200, 22}, true},      {"Label4", {358, 124, 0, 0}, true},
            {"Edit4", {448, 120, 200, 22}, true},     {"Label5", {358, 154, 0, 0}, true},
            {"ComboBox1", {448, 150, 200, 22}, true}, {"Label6", {358, 184, 0, 0}, true},
            {"Edit5", {448, 180, 200, 22}, true},     {"Label7", {358, 214, 0, 0}, true},
            {"Edit6", {448, 210, 200, 22}, true},     {"Label11", {358, 244, 0, 0}, true},
            {"Edit7", {448, 240, 200, 22}, true},     {"Button2", {358, 278, 142, 30}, true},
            {"Button3", {510, 278, 142, 30}, true},   {"Button4", {434, 316, 142, 30}, true},
            {"Label10", {344, 368, 0, 0}, false},     {"Label8", {16, 400, 0, 0}, false},
            {"Label9", {60, 400, 610, 18}, false},
        };
        for (const auto& c : controls)
            QTest::newRow(c.name) << QString::fromLatin1(c.name) << c.place << c.inGroup;
    }
    void controlAtItsPlace()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(bool, inGroup);
        setUp({});
        const QWidget* c = control<QWidget>(qPrintable(name));
        QVERIFY(c);
        // mapTo() adds up the offsets of the parents in between, so the nesting of the controls
        // does not matter for the comparison.
        const QRect shown(c->mapTo(form, QPoint(0, 0)), c->size());
        // A rectangle of width and height 0 counts as empty, which is how the label rows ask for
        // the corner alone.
        if (place.isEmpty())
            QCOMPARE(shown.topLeft(), place.topLeft());
        else
            QCOMPARE(shown, place);
        const QGroupBox* group = control<QGroupBox>("GroupBox1");
        // The group's own row expects false, so the group is ruled out before asking whether it is
        // an ancestor.
        QCOMPARE(c != group && group->isAncestorOf(c), inGroup);
    }

    void tabOrder()
    {
        setUp({});
        QStringList order;
        // The focus chain is a ring, so the walk ends on coming back to the window. Hidden widgets
        // stay in the chain, which is why Memo1 appears at the end. Unnamed widgets and those that
        // Tab does not reach are skipped.
        for (QWidget* w = form->nextInFocusChain(); w != form; w = w->nextInFocusChain())
            if (!w->objectName().isEmpty() && (w->focusPolicy() & Qt::TabFocus))
                order << w->objectName();
        QCOMPARE(order,
                 (QStringList{"Button1", "StringGrid1", "Edit1", "Edit2", "Edit3", "Edit4", "ComboBox1",
                              "Edit5", "Edit6", "Edit7", "Button2", "Button3", "Button4", "Memo1"}));
    }

    void searchFillsTheGridTheEntriesAndTheLog()
    {
        setUp({module(9, QStringLiteral("演播室"), {10, 1, 0, 21}), module(3, "HALL", {10, 1, 0, 22})});
        runSearch(2);
        // Header plus two modules. Each module answered all 12 requests, 24 replies in total, so a
        // repeated reply must not add a row.
        QCOMPARE(grid()->rows(), 3);
        QCOMPARE(gridRow(1), (QStringList{QStringLiteral("演播室"), "10.1.0.21", "84:C2:E4:10:20:09"}));
        QCOMPARE(gridRow(2), (QStringList{"HALL", "10.1.0.22", "84:C2:E4:10:20:03"}));
        QCOMPARE(status(), ExpectedText::kModulesFoundPrefix + "2" + ExpectedText::kModulesFoundSuffix);
        // The entries show the first module found, although no row was clicked.
        QCOMPARE(entries(), (QStringList{QStringLiteral("演播室"), "10.1.0.21", "255.255.0.0", "10.1.0.1",
                                         "TCP_Client", "10.1.0.9", "6001", "7001"}));
        QCOMPARE(grid()->currentGridRow(), -1); // the highlight is not moved
        QCOMPARE(logShown(), session().logLines());
        QCOMPARE(logShown().last(), ExpectedText::kModuleSearchReplyLine + "2");

        // A search without answer leaves the rows as they were, and says so.
        sim->faults.silent = true;
        // With the simulator silent the count of replies has to stay at 24 while the requests go
        // on from 12 to 24.
        runSearch(0);
        QCOMPARE(status(), ExpectedText::kModuleSearchTimedOut);
        QCOMPARE(grid()->rows(), 3);
        QCOMPARE(gridRow(2), (QStringList{"HALL", "10.1.0.22", "84:C2:E4:10:20:03"}));
        QCOMPARE(logShown().last(), ExpectedText::kModuleSearchTimedOutLine);
    }

    void pickingARow_data()
    {
        // A selected value of 0 means that no module is picked: the right button and the header
        // must leave both the selection and the entries alone.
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
        session().records().record(2) = module(2, "PICKED", {10, 6, 0, 2}, 3).record;
        StringGrid* g = grid();
        const QStringList before = entries();
        // The header is a widget of its own, outside the model, so the press goes to its viewport,
        // 5 pixels into the column's section.
        if (row == 0)
            QTest::mousePress(g->horizontalHeader()->viewport(), Qt::MouseButton(button), {},
                              QPoint(g->horizontalHeader()->sectionViewportPosition(column) + 5, 5));
        else
            pressOnRow(column, row, Qt::MouseButton(button));
        QCOMPARE(session().selectedModule(), selected);
        if (selected == 2) {
            // Protocol 3 shows UDP_Server, the third item at index 2: the records count protocols
            // from 1, the box from 0.
            QCOMPARE(entries(), (QStringList{"PICKED", "10.6.0.2", "255.255.0.0", "10.6.0.1", "UDP_Server",
                                             "10.6.0.9", "6001", "7001"}));
            QCOMPARE(g->currentGridRow(), 2);
            QCOMPARE(g->currentColumn(), column);
            // a protocol shown this way does not run the protocol rule
            QVERIFY(edit("Edit5")->isEnabled());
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
        session().records().record(1) = module(1, "P0", {10, 7, 0, 1}, 0).record;
        session().records().record(2) = module(2, "P5", {10, 7, 0, 2}, 5).record;
        // Moved away from the starting index 0 first; otherwise a box wrongly set to its first
        // item would look the same as one left alone.
        protocolBox()->setCurrentIndex(3);
        session().selectModule(1);
        QCOMPARE(protocolBox()->currentText(), QStringLiteral("UDP_Client"));
        session().selectModule(2);
        QCOMPARE(protocolBox()->currentText(), QStringLiteral("UDP_Client"));
        // Shows that the second record did reach the entries, and that only its protocol 5 was
        // passed over.
        QCOMPARE(edit("Edit1")->text(), QStringLiteral("P5"));
    }

    void aShownProtocolReplacesTheTypedText()
    {
        setUp({});
        session().records().record(1) = module(1, "P2", {10, 7, 0, 1}, 2).record;
        // The box is already on index 1, the item of protocol 2, before the module is selected.
        // The index therefore has nothing to change, and the typed text must be replaced all the
        // same.
        protocolBox()->setCurrentIndex(1);
        protocolBox()->setEditText(QStringLiteral("typed"));
        session().selectModule(1);
        QCOMPARE(protocolBox()->currentIndex(), 1);
        QCOMPARE(protocolBox()->currentText(), QStringLiteral("TCP_Client"));
    }

    // Server texts disable the destination entries and client texts enable them, whatever the
    // state before. A text that names no protocol leaves them as they are, which shows as true
    // from enabled and false from disabled. Blanks around a name are ignored, but upper and lower
    // case count.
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
            // The state is set before the text is cleared and typed, so the rule runs from a known
            // state and not from the result of the previous round.
            edit("Edit5")->setEnabled(start);
            edit("Edit6")->setEnabled(start);
            protocolBox()->setEditText(QString());
            QTest::keyClicks(protocolBox()->lineEdit(), typed);
            // The box must not complete or correct what is typed: with tcp_client turned into
            // TCP_Client, the row would test a different text.
            QCOMPARE(protocolBox()->currentText(), typed);
            const bool expected = start ? fromEnabled : fromDisabled;
            QCOMPARE(edit("Edit5")->isEnabled(), expected);
            QCOMPARE(edit("Edit6")->isEnabled(), expected);
            // The local port is needed by every protocol in the rows, so the rule must not touch
            // it.
            QVERIFY(edit("Edit7")->isEnabled());
        }
        // Typed texts must not be added to the list as items.
        QCOMPARE(protocolBox()->count(), 4);
    }

    void pickingAProtocolItemRunsTheRule()
    {
        setUp({});
        // Disabled by hand, so that the enabled state after the first key can only come from the
        // rule.
        edit("Edit5")->setEnabled(false);
        QTest::keyClick(protocolBox(), Qt::Key_Down); // TCP_Server -> TCP_Client
        QCOMPARE(protocolBox()->currentText(), QStringLiteral("TCP_Client"));
        QVERIFY(edit("Edit5")->isEnabled());
        QTest::keyClick(protocolBox(), Qt::Key_Down); // UDP_Server
        QVERIFY(!edit("Edit5")->isEnabled());
        QVERIFY(!edit("Edit6")->isEnabled());
    }

    void writeSendsTheTypedEntriesAndShowsTheAnswer()
    {
        setUp({module(1, "OLD", {10, 8, 0, 1})});
        runSearch(1);
        // Copied before the write, because the answer replaces record 1 and the expected request
        // has to be built on the old one.
        const ModulePacket record = session().records().record(1);

        // typed the operator's way: blanks for dots, hex, a protocol text that names none
        const QStringList typed = {"ABC  ", "10 0 0 7",  " 255.0.0.0 ", "10.0.0.1",
                                   "xyz",   "$0A.0.0.9", "0x1388",      "0"};
        for (int i = 0; i < 8; ++i) {
            // Index 4 in kEntryNames is the combo box, whose keys go to its inner line edit.
            if (i == 4) {
                protocolBox()->setEditText(QString());
                QTest::keyClicks(protocolBox()->lineEdit(), typed[i]);
            } else {
                edit(kEntryNames[i])->clear();
                QTest::keyClicks(edit(kEntryNames[i]), typed[i]);
            }
        }
        QCOMPARE(entries(), typed);
        prompter->answerConfirm(true, ExpectedText::kConfirmModuleWrite);
        click("Button2");
        // Checked before settle(), while the answer is still outstanding; afterwards the status
        // has moved on.
        QCOMPARE(status(), ExpectedText::kModuleWriting);

        // What the typed texts must come to: trailing blanks cut from the name, blanks read as
        // dots, $0A as 10 and 0x1388 as 5000. No protocol is set here, because xyz names none.
        ModuleParameters p;
        p.name = "ABC";
        p.ipAddress = {10, 0, 0, 7};
        p.subnetMask = {255, 0, 0, 0};
        p.gateway = {10, 0, 0, 1};
        p.destinationIp = {10, 0, 0, 9};
        p.destinationPort = 5000;
        p.localPort = 0;
        QCOMPARE(session().pendingRequest(), BuildWriteRequest(record, p));
        // Twelve requests of the search and one write, each answered once.
        QVERIFY(settle(13, 13));
        QCOMPARE(session().operation(), ModuleOperation::Idle);
        QCOMPARE(status(), ExpectedText::kModuleWritten);
        QCOMPARE(entries(), (QStringList{"ABC", "10.0.0.7", "255.0.0.0", "10.0.0.1", "TCP_Client", "10.0.0.9",
                                         "5000", "0"}));
        QCOMPARE(gridRow(1), (QStringList{"ABC", "10.0.0.7", "84:C2:E4:10:20:01"}));
        QCOMPARE(logShown().last(), ExpectedText::kModuleWritten);
    }

    // Each refused entry: its message in a plain box (no icon, OK), nothing sent. The
    // destination entries are read even while a server protocol has them disabled.
    void eachBadEntryShowsItsMessageInAPlainBox_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The addresses fail on a part above 255, on three parts instead of four, and on an empty
        // part. An empty protocol is refused, while a text such as xyz passes in the write test.
        // The trailing blank in the local port is refused, though blanks around an address are
        // accepted.
        QTest::newRow("Edit2") << "Edit2"
                               << "192.168.0.256" << ExpectedText::kModuleIpInvalid;
        QTest::newRow("Edit3") << "Edit3"
                               << "255.255.0" << ExpectedText::kModuleMaskInvalid;
        QTest::newRow("Edit4") << "Edit4"
                               << "192.168..1" << ExpectedText::kModuleGatewayInvalid;
        QTest::newRow("ComboBox1") << "ComboBox1"
                                   << "" << ExpectedText::kModuleNoProtocol;
        QTest::newRow("Edit5") << "Edit5"
                               << "abc" << ExpectedText::kModuleDestinationIpInvalid;
        QTest::newRow("Edit6") << "Edit6"
                               << "-1" << ExpectedText::kModuleDestinationPortInvalid;
        QTest::newRow("Edit7") << "Edit7"
                               << "5000 " << ExpectedText::kModuleLocalPortInvalid;
    }
    void eachBadEntryShowsItsMessageInAPlainBox()
    {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, message);
        setUp({module(1, "ONE", {10, 18, 0, 1})});
        // Put straight into the records instead of searching, because a search would open the
        // socket that has to be found closed at the end.
        session().records().record(1) = module(1, "ONE", {10, 18, 0, 1}).record;
        session().selectModule(1);
        QTest::keyClick(protocolBox(), Qt::Key_Up); // TCP_Server: the destination entries off
        QVERIFY(!edit("Edit5")->isEnabled());
        if (entry == QLatin1String("ComboBox1"))
            protocolBox()->setEditText(text);
        else
            control<QLineEdit>(qPrintable(entry))->setText(text);
        // The confirmation comes first and the entry is refused after it, so the Yes has to be
        // scripted before the message.
        prompter->answerConfirm(true).expectMessage(message);
        click("Button2");
        // Box 0 is the confirmation and box 1 the message; a second message for the same write
        // would make it three.
        QCOMPARE(prompter->shown.size(), 2);
        QCOMPARE(prompter->shown.at(1).kind, ScriptedPrompter::Kind::Message);
        QCOMPARE(session().operation(), ModuleOperation::Idle);
        QVERIFY(!session().socket().isOpen());
        QCOMPARE(session().pendingRequest(), ModulePacket());
    }

    void noToAConfirmationChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::newRow("write") << "Button2" << ExpectedText::kConfirmModuleWrite;
        QTest::newRow("reset") << "Button3" << ExpectedText::kConfirmModuleReset;
        QTest::newRow("leave") << "Button4" << ExpectedText::kConfirmModuleLeave;
    }
    void noToAConfirmationChangesNothing()
    {
        QFETCH(QString, button);
        QFETCH(QString, question);
        setUp({module(1, "ONE", {10, 13, 0, 1}), module(2, "TWO", {10, 13, 0, 2})});
        // Gives 12 requests and 24 replies, the base for the totals below.
        runSearch(2);
        // a write pending when the operator says No
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        edit("Edit1")->setText("PENDING");
        click("Button2");
        tick->fire();
        // The write is request 13 and its repeat on the tick is request 14. The silent simulator
        // adds nothing to the 24 replies, so the write stays pending.
        QVERIFY(settle(14, 24));
        edit("Edit2")->setText("1.2.3.4");
        // Picking row 2 shows module 2 and overwrites the address just set. The mask is changed
        // after it, so the snapshot holds a text that exists only on screen.
        pressOnRow(0, 2);
        edit("Edit3")->setText("typed, not shown");
        const Snapshot before = snapshot();
        const QStringList log = logShown();
        prompter->answerConfirm(false, question);
        click(qPrintable(button));
        QCOMPARE(snapshot(), before);
        QCOMPARE(logShown(), log);
        // Still the write and its one repeat: the No sent nothing.
        QCOMPARE(requests->count(), 14);
    }

    void leavingHidesAndKeepsThePendingOperation()
    {
        setUp({module(1, "ONE", {10, 14, 0, 1})});
        prompter->answerConfirm(true, ExpectedText::kConfirmModuleLeave);
        click("Button1");
        // Asks for the confirmation scripted above; the search button asks nothing, so the one
        // answer is enough.
        click("Button4");
        QVERIFY(!form->isVisible());
        QCOMPARE(session().operation(), ModuleOperation::Searching);
        QVERIFY(tick->isActive());
        // The answer must be in before the ticks run out, or the search would end without a
        // module.
        QVERIFY(settle(1, 1));
        // Fired while the window is hidden: the search has to run to its end and write its status
        // all the same.
        for (int k = 1; k <= 11; ++k)
            tick->fire();
        QCOMPARE(status(), ExpectedText::kModulesFoundPrefix + "1" + ExpectedText::kModulesFoundSuffix);
    }

    void factoryResetByItsButton()
    {
        SimulatedModule m = module(4, "FACTORY", {10, 10, 0, 4});
        // Renames only the current record, after the module was made, so that its factory name and
        // its present name differ and the reset has something to restore.
        m.record.setName("RENAMED");
        setUp({m});
        runSearch(1);
        QCOMPARE(edit("Edit1")->text(), QStringLiteral("RENAMED"));
        edit("Edit2")->setText("not an address"); // a reset reads no entry
        prompter->answerConfirm(true, ExpectedText::kConfirmModuleReset);
        click("Button3");
        QCOMPARE(status(), ExpectedText::kModuleResetting);
        // Twelve answered search requests and the one answered reset.
        QVERIFY(settle(13, 13));
        QCOMPARE(status(), ExpectedText::kModuleReset);
        QCOMPARE(edit("Edit1")->text(), QStringLiteral("FACTORY"));
        QCOMPARE(edit("Edit2")->text(), QStringLiteral("10.10.0.4"));
        QCOMPARE(grid()->cell(0, 1), QStringLiteral("FACTORY"));
    }

    void theEntriesAreReadAfterTheConfirmation()
    {
        // The search ends while the confirmation box is open: its end selects module 1 and
        // shows it, and the write goes to module 1 with the entries then shown.
        setUp({module(1, "ONE", {10, 18, 0, 1}), module(2, "TWO", {10, 18, 0, 2})});
        click("Button1");
        QVERIFY(settle(1, 2));
        // Picks module 2 in the middle of the search, so that the end of the search has a
        // selection to change.
        pressOnRow(0, 2);
        QCOMPARE(session().selectedModule(), 2);
        QCOMPARE(edit("Edit1")->text(), QStringLiteral("TWO"));
        // The ticks below send further requests; without answers to them, the records stay as the
        // first request filled them.
        sim->faults.silent = true;
        prompter->answerConfirm(true);
        // Runs while the confirmation is open and fires the eleven ticks that end the search,
        // before the window gets its Yes.
        prompter->whileOpen = [this](ScriptedPrompter::Kind, const QString&) {
            for (int k = 1; k <= 11; ++k)
                tick->fire();
        };
        click("Button2");
        QCOMPARE(session().selectedModule(), 1);
        QCOMPARE(session().operation(), ModuleOperation::Writing);
        QCOMPARE(session().pendingRequest().moduleAddress(), (MacBytes{0x02, 0, 0, 0, 0, 1}));
        QCOMPARE(session().pendingRequest().shownName(), QStringLiteral("ONE"));
        QCOMPARE(session().pendingRequest().ipAddress(), (Ipv4Bytes{10, 18, 0, 1}));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(TestModuleWindow)
#include "test_modulewindow.moc"
