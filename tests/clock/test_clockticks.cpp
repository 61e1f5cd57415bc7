// The engine tick and the display tick of the main window, driven by a fake clock: panels,
// frames handed to the channel, and how tick errors reach the operator.
#include "app/mainwindow.h"
#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "clock/framedecoder.h"
#include "fakes.h"
#include "platform/digitpanel.h"
#include "platform/prompter.h"
#include "schedule/schedulesession.h"
#include "schedule/timeofday.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

struct Slot {
    QString start;
    QString duration;
};

const QList<Slot> kOneSlot = {{"19:00:00", "00:30:00"}};
const QList<Slot> kThreeSlots = {
    {"08:00:00", "01:00:00"}, {"12:00:00", "00:30:00"}, {"23:00:00", "02:00:00"}};

void putSchedule(ScheduleTable& t, const QList<Slot>& slotList)
{
    t.SlotCount = 0;
    for (const Slot& s : slotList) {
        ++t.SlotCount;
        t.SlotStart[t.SlotCount] = s.start;
        t.SlotDuration[t.SlotCount] = s.duration;
        t.SlotEnd[t.SlotCount] = FormatLongTime(*ParseTimeOfDay(s.start) + *ParseTimeOfDay(s.duration));
    }
}

// Records error boxes; while a box is "open" it runs whatever the test gives it, the way the
// ticks go on under a modal box.
class BoxPrompter final : public Prompter {
public:
    void information(const QString&) override {}
    void message(const QString&) override {}
    void error(const QString& text) override
    {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        errors.append(text);
        if (whileOpen)
            whileOpen();
        --depth;
    }
    bool confirm(const QString&) override { return true; }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { return {}; }

    QStringList errors;
    int depth = 0;
    int maxDepth = 0;
    std::function<void()> whileOpen;
};

struct Window {
    explicit Window(const QDateTime& start, const QList<Slot>& slotList = {})
    {
        // No data file: the schedule is put in by the test.
        settings.writeString(QStringLiteral("qvrszwj"), dir.filePath(QStringLiteral("none.ini")));
        clock.set(start);
        form = std::make_unique<MainWindow>(MainWindowServices{&settings, &prompter, &clock, &timers});
        putSchedule(form->scheduleSession->table(), slotList);
        prompter.errors.clear();
    }
    // One 20 ms period: the display tick, then the engine tick, as the two timers tick in the
    // same wake-up.
    void period(int ms = 20)
    {
        clock.advanceMs(ms);
        form->onDisplayTick();
        form->onEngineTick();
    }
    void periods(int count)
    {
        for (int i = 0; i < count; ++i)
            period();
    }

    QTemporaryDir dir;
    MemorySettingsStore settings;
    BoxPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    std::unique_ptr<MainWindow> form;
};

QString hms(const DecodedGroup& g)
{
    return FormatClockTime(qint64(g.hour) * 3600 + g.minute * 60 + g.second);
}

QByteArray bytesOf(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

} // namespace

Q_DECLARE_METATYPE(QList<Slot>)
Q_DECLARE_METATYPE(std::function<void(MainWindow&)>)

class TestClockTicks : public QObject {
    Q_OBJECT
private slots:
    void oneFramePerSecond_data();
    void oneFramePerSecond();
    void engineTickWritesPanels_data();
    void engineTickWritesPanels();
    void emptyScheduleLeavesPanels();
    void engineBeforeTheFirstDisplayTick();
    void engineWorksFromTheShownSecond();
    void sameSecondSendsOnce();
    void engineRecomputesWhatMoved_data();
    void engineRecomputesWhatMoved();
    void onlyDateOrTimeChangedSendsNothing();
    void displayTickRebuildsTheFrame();
    void button2StopsTheDisplay();
    void badSlotTextIsShownOnce();
    void noBoxInsideABox();
    void errorGate_data();
    void errorGate();
};

// Runs a stretch of the day at 20 ms steps and looks at every frame handed to the channel.
void TestClockTicks::oneFramePerSecond_data()
{
    QTest::addColumn<QList<Slot>>("slotList");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("seconds");

    const QDate day(2024, 7, 2);
    QTest::newRow("into and out of a slot") << kOneSlot << QDateTime(day, QTime(18, 59, 50)) << 1830;
    QTest::newRow("off the second marks") << kOneSlot << QDateTime(day, QTime(19, 29, 50, 7)) << 20;
    QTest::newRow("across midnight, slot on air")
        << kThreeSlots << QDateTime(day, QTime(23, 59, 50, 13)) << 20;
    QTest::newRow("end of the slot after midnight")
        << kThreeSlots << QDateTime(day, QTime(0, 59, 55, 19)) << 10;
    QTest::newRow("from one slot to the next") << kThreeSlots << QDateTime(day, QTime(8, 59, 58, 1)) << 5;
}

void TestClockTicks::oneFramePerSecond()
{
    QFETCH(QList<Slot>, slotList);
    QFETCH(QDateTime, start);
    QFETCH(int, seconds);

    Window w(start, slotList);
    MainWindow& form = *w.form;
    // The very first display tick already sends the frame of its second.
    form.onDisplayTick();
    QCOMPARE(form.clockFrameSends(), quint64(1));
    form.onEngineTick();
    w.period();

    struct Sent {
        QByteArray bytes;
        QDate date;
        QString panel1, panel2, panel3, panel8, panel4;
    };
    QList<Sent> sent;
    const int steps = seconds * 50;
    for (int i = 0; i < steps; ++i) {
        w.clock.advanceMs(20);
        const quint64 before = form.clockFrameSends();
        const QString shownBefore = form.clockPanel->text();
        form.onDisplayTick();
        QVERIFY(form.clockFrameSends() - before <= 1);
        // The frame leaves at the display tick that first shows its second, and only then.
        const bool newSecond = form.clockPanel->text() != shownBefore;
        QCOMPARE(form.clockFrameSends() != before, newSecond);
        if (form.clockFrameSends() != before)
            sent.append({bytesOf(form.clockFrame), w.clock.now().date(), form.clockPanel->text(),
                         form.startPanel->text(), form.countdownPanel->text(), form.durationPanel->text(), form.dateLine->text()});
        // The engine tick of the same wake-up finds the panels already right.
        const QStringList panels{form.startPanel->text(), form.countdownPanel->text(), form.durationPanel->text()};
        form.onEngineTick();
        QCOMPARE(QStringList({form.startPanel->text(), form.countdownPanel->text(), form.durationPanel->text()}), panels);
        QCOMPARE(form.shownStart, *ParseShownTime(form.startPanel->text()));
        QCOMPARE(form.shownCountdown, *ParseShownTime(form.countdownPanel->text()));
        QCOMPARE(form.shownDuration, *ParseShownTime(form.durationPanel->text()));
    }

    // One frame for each second, in order: none missing, none twice.
    QCOMPARE(sent.size(), seconds);
    int previous = -1;
    for (const Sent& s : sent) {
        const DecodedFrame d = DecodeClockFrame(s.bytes);
        QCOMPARE(d.kind, DecodedFrame::Kind::Time);
        const int now = *ParseTimeOfDay(hms(d.groups[1]));
        if (previous >= 0)
            QCOMPARE(now, (previous + 1) % kSecondsPerDay);
        previous = now;

        // The frame is what the panels show, and what the engine gives for that very second.
        QCOMPARE(hms(d.groups[1]), s.panel1);
        QCOMPARE(hms(d.groups[0]), s.panel2);
        QCOMPARE(hms(d.groups[2]), s.panel3);
        QCOMPARE(hms(d.groups[3]), s.panel8);
        const auto expected = RunCountdown(form.scheduleSession->table(), now);
        QCOMPARE(QStringList({s.panel2, s.panel3, s.panel8}), expected->texts);
        for (const DecodedGroup& g : d.groups)
            QCOMPARE(QDate(g.year, g.month, g.day), s.date);
        QCOMPARE(s.panel4, DateLine(s.date));
    }
    // The last second of the stretch was sent too.
    QCOMPARE(previous, *ParseTimeOfDay(w.clock.now().time().toString("HH:mm:ss")));
}

void TestClockTicks::engineTickWritesPanels_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("panels");
    QTest::newRow("before the first")
        << QTime(7, 0, 0) << "0+3" << QStringList{"08:00:00", "01:00:00", "01:00:00"};
    QTest::newRow("between") << QTime(12, 30, 0) << "2+3" << QStringList{"23:00:00", "10:30:00", "02:00:00"};
    QTest::newRow("last on air") << QTime(23, 59, 59) << "3+3"
                                 << QStringList{"00:59:59", "01:00:01", "02:00:00"};
    QTest::newRow("after midnight") << QTime(0, 30, 0) << "0+3"
                                    << QStringList{"01:30:00", "00:30:00", "02:00:00"};
}

void TestClockTicks::engineTickWritesPanels()
{
    QFETCH(QTime, now);
    QFETCH(QStringList, panels);
    Window w(QDateTime(QDate(2024, 7, 2), now), kThreeSlots);
    w.form->onDisplayTick();
    w.form->onEngineTick();
    QTEST(w.form->begunCountLabel->text(), "label");
    QCOMPARE(QStringList({w.form->startPanel->text(), w.form->countdownPanel->text(), w.form->durationPanel->text()}), panels);
    QCOMPARE(w.form->shownStart, *ParseShownTime(panels[0]));
    QCOMPARE(w.form->shownCountdown, *ParseShownTime(panels[1]));
    QCOMPARE(w.form->shownDuration, *ParseShownTime(panels[2]));
}

void TestClockTicks::emptyScheduleLeavesPanels()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(19, 10, 5)));
    w.periods(100);
    QCOMPARE(w.form->startPanel->text(), QString("88:88:88"));
    QCOMPARE(w.form->countdownPanel->text(), QString("88:88:88"));
    QCOMPARE(w.form->durationPanel->text(), QString("88:88:88"));
    QCOMPARE(w.form->shownStart, ShownTime{});
    QCOMPARE(w.form->begunCountLabel->text(), QString("发送数据："));

    // Slots deleted later: the last texts stay.
    putSchedule(w.form->scheduleSession->table(), kOneSlot);
    w.periods(1);
    QCOMPARE(w.form->countdownPanel->text(), QString("00:19:53"));
    w.form->scheduleSession->table().SlotCount = 0;
    w.periods(100);
    QCOMPARE(w.form->startPanel->text(), QString("00:10:07"));
    QCOMPARE(w.form->countdownPanel->text(), QString("00:19:53"));
    QCOMPARE(w.form->shownCountdown, (ShownTime{0, 19, 53, 0}));
    QVERIFY(w.prompter.errors.isEmpty());
}

// The two timers start together, so the engine may tick while clockPanel still shows its design text:
// that is no time to count from, and no error for the operator.
void TestClockTicks::engineBeforeTheFirstDisplayTick()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    w.form->onEngineTick();
    w.form->onEngineTick();
    QCoreApplication::processEvents();
    QVERIFY(w.prompter.errors.isEmpty());
    QCOMPARE(w.form->startPanel->text(), QString("88:88:88"));
    w.form->onDisplayTick();
    w.form->onEngineTick();
    QCOMPARE(w.form->countdownPanel->text(), QString("00:00:30"));
}

void TestClockTicks::engineWorksFromTheShownSecond()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30, 990)), kOneSlot);
    w.form->onDisplayTick(); // shows 18:59:30
    w.clock.advanceMs(20);   // the clock is in the next second, the panel is not
    w.form->onEngineTick();
    QCOMPARE(w.form->countdownPanel->text(), QString("00:00:30"));
    QCOMPARE(w.form->shownCountdown, (ShownTime{0, 0, 30, 0}));

    // With the display stopped the engine goes on with the frozen second.
    w.form->onStopDisplayClicked();
    w.clock.advanceMs(600'000);
    w.form->onEngineTick();
    QCOMPARE(w.form->clockPanel->text(), QString("18:59:30"));
    QCOMPARE(w.form->countdownPanel->text(), QString("00:00:30"));
}

void TestClockTicks::sameSecondSendsOnce()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    w.periods(3);
    const quint64 settled = w.form->clockFrameSends();
    QCOMPARE(settled, quint64(1));
    // The rest of the second: panels unchanged, nothing more goes out.
    w.periods(45);
    QCOMPARE(w.form->clockFrameSends(), settled);
    QCOMPARE(w.form->clockPanel->text(), QString("18:59:30"));
    // The next second: the display tick that shows it computes its countdown and sends.
    w.clock.set(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 31)));
    w.form->onDisplayTick();
    QCOMPARE(w.form->clockFrameSends(), settled + 1);
    QCOMPARE(w.form->prevCountdownText, QString("00:00:29"));
    QCOMPARE(hms(DecodeClockFrame(bytesOf(w.form->clockFrame)).groups[2]), QString("00:00:29"));
    // The engine tick right after it writes the same texts: nothing more goes out.
    w.form->onEngineTick();
    w.periods(20);
    QCOMPARE(w.form->clockFrameSends(), settled + 1);
}

// Between two new seconds the engine tick still recomputes: whatever moved since its last
// computation (a slot text, the number of slots, a panel) is worked out again within one engine
// tick and reaches the clocks with the display tick after it.
void TestClockTicks::engineRecomputesWhatMoved_data()
{
    QTest::addColumn<std::function<void(MainWindow&)>>("change");
    QTest::addColumn<QStringList>("panels");
    QTest::addColumn<bool>("sends");

    QTest::newRow("start edited") << std::function<void(MainWindow&)>([](MainWindow& f) {
        putSchedule(f.scheduleSession->table(), {{"19:00:10", "00:30:00"}});
    }) << QStringList{"19:00:10", "00:00:40", "00:30:00"}
                                  << true;
    QTest::newRow("duration edited in place") << std::function<void(MainWindow&)>([](MainWindow& f) {
        f.scheduleSession->table().SlotDuration[1] = QStringLiteral("00:45:00");
        f.scheduleSession->table().SlotEnd[1] = QStringLiteral("19:45:00");
    }) << QStringList{"19:00:00", "00:00:30", "00:45:00"}
                                              << false;
    QTest::newRow("slot added before") << std::function<void(MainWindow&)>([](MainWindow& f) {
        putSchedule(f.scheduleSession->table(), {{"18:59:00", "00:01:00"}, {"19:00:00", "00:30:00"}});
    }) << QStringList{"00:00:30", "00:00:30", "00:01:00"}
                                       << true;
    QTest::newRow("panel written by hand")
        << std::function<void(MainWindow&)>([](MainWindow& f) { f.countdownPanel->setText(QStringLiteral("12:34:56")); })
        << QStringList{"19:00:00", "00:00:30", "00:30:00"} << false;
    QTest::newRow("value changed by hand") << std::function<void(MainWindow&)>([](MainWindow& f) {
        f.shownCountdown = ShownTime{1, 2, 3, 0};
    }) << QStringList{"19:00:00", "00:00:30", "00:30:00"}
                                           << false;
}

void TestClockTicks::engineRecomputesWhatMoved()
{
    QFETCH(std::function<void(MainWindow&)>, change);
    QFETCH(QStringList, panels);
    QFETCH(bool, sends);
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    w.periods(10);
    const quint64 settled = w.form->clockFrameSends();
    change(*w.form);
    w.form->onEngineTick();
    QCOMPARE(QStringList({w.form->startPanel->text(), w.form->countdownPanel->text(), w.form->durationPanel->text()}), panels);
    QCOMPARE(w.form->shownStart, *ParseShownTime(panels[0]));
    QCOMPARE(w.form->shownCountdown, *ParseShownTime(panels[1]));
    QCOMPARE(w.form->shownDuration, *ParseShownTime(panels[2]));
    QCOMPARE(w.form->clockFrameSends(), settled);
    w.period();
    QCOMPARE(w.form->clockPanel->text(), QString("18:59:30"));
    QCOMPARE(w.form->clockFrameSends(), settled + (sends ? 1 : 0));
    // The frame in the buffer carries the new values, sent or not.
    const DecodedFrame d = DecodeClockFrame(bytesOf(w.form->clockFrame));
    QCOMPARE(QStringList({hms(d.groups[0]), hms(d.groups[2]), hms(d.groups[3])}), panels);
    w.periods(10);
    QCOMPARE(w.form->clockFrameSends(), settled + (sends ? 1 : 0));
}

void TestClockTicks::onlyDateOrTimeChangedSendsNothing()
{
    // No schedule: the engine is idle, and only the date and the time move, across midnight.
    Window w(QDateTime(QDate(2024, 7, 6), QTime(23, 59, 58)));
    w.periods(2);
    const quint64 settled = w.form->clockFrameSends();
    w.periods(150);
    QCOMPARE(w.form->dateLine->text(), QString("2024年07月07日  星期日 "));
    QCOMPARE(w.form->clockPanel->text(), QString("00:00:01"));
    QCOMPARE(w.form->clockFrameSends(), settled);

    // A change of the duration panel alone sends nothing either.
    w.form->durationPanel->setText("01:00:00");
    w.period();
    QCOMPARE(w.form->clockFrameSends(), settled);
    // The start panel does.
    w.form->startPanel->setText("01:00:00");
    w.period();
    QCOMPARE(w.form->clockFrameSends(), settled + 1);
}

void TestClockTicks::displayTickRebuildsTheFrame()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    w.periods(2);
    // The shutdown frame may be left in the buffer; the next tick rebuilds all of it.
    w.form->clockFrame.fill(0xFF);
    w.form->onDisplayTick();
    QCOMPARE(bytesOf(w.form->clockFrame).toHex(' ').toUpper(),
             QByteArray("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                        "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00"));
    QCOMPARE(w.form->serialFrameText, QString("1700164723250017001647232489481700164723004817001647230480"));
    QCOMPARE(w.form->dateLine->text(), QString("2024年07月02日  星期二 "));
    // So does the serial text, within the same second.
    w.form->serialFrameText = QStringLiteral("1700");
    w.form->onDisplayTick();
    QCOMPARE(w.form->serialFrameText, QString("1700164723250017001647232489481700164723004817001647230480"));
}

void TestClockTicks::button2StopsTheDisplay()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kOneSlot);
    auto* display = qobject_cast<FakeTimer*>(w.form->displayTimer);
    auto* engine = qobject_cast<FakeTimer*>(w.form->engineTimer);
    QVERIFY(display && engine);
    QVERIFY(display->isActive());
    display->fire();
    engine->fire();
    display->fire();
    const quint64 sends = w.form->clockFrameSends();

    w.form->stopDisplayButton->click(); // hidden from the operator, its click still reaches the handler
    QVERIFY(!display->isActive());
    QVERIFY(engine->isActive());

    w.clock.advanceMs(5000);
    for (int i = 0; i < 10; ++i) {
        display->fire();
        engine->fire();
    }
    QCOMPARE(w.form->clockPanel->text(), QString("18:59:30"));
    QCOMPARE(w.form->countdownPanel->text(), QString("00:00:30"));
    QCOMPARE(w.form->clockFrameSends(), sends);
}

void TestClockTicks::badSlotTextIsShownOnce()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)), kThreeSlots);
    w.form->scheduleSession->table().SlotDuration[2] = QString(); // a damaged data file
    w.form->scheduleSession->table().SlotEnd[2] = QString();
    w.clock.set(QDateTime(QDate(2024, 7, 2), QTime(12, 10, 0)));
    w.period();
    // Not from inside the tick: the box opens once the tick has returned.
    QVERIFY(w.prompter.errors.isEmpty());
    QCOMPARE(w.form->begunCountLabel->text(), QString("2+3"));
    QCoreApplication::processEvents();
    QCOMPARE(w.prompter.errors, QStringList{"'' is not a valid time"});

    // The same error on every following tick: no more boxes; the display goes on.
    for (int i = 0; i < 200; ++i) {
        w.period();
        QCoreApplication::processEvents();
    }
    QCOMPARE(w.prompter.errors.size(), 1);
    QCOMPARE(w.form->clockPanel->text(), QString("12:10:04"));

    // Repaired, and damaged again later: told again.
    putSchedule(w.form->scheduleSession->table(), kThreeSlots);
    w.period();
    QCOMPARE(w.form->startPanel->text(), QString("00:10:04"));
    w.form->scheduleSession->table().SlotEnd[2] = QStringLiteral("12:77:00");
    w.periods(10);
    QCoreApplication::processEvents();
    QCOMPARE(w.prompter.errors, (QStringList{"'' is not a valid time", "'12:77:00' is not a valid time"}));
}

void TestClockTicks::noBoxInsideABox()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(12, 10, 0)), kThreeSlots);
    w.form->scheduleSession->table().SlotEnd[2] = QStringLiteral("bad");
    int nested = 0;
    // While the first box is open the ticks go on, and the slot text changes to another bad one.
    w.prompter.whileOpen = [&] {
        if (nested++ > 0)
            return;
        for (int i = 0; i < 50; ++i) {
            w.period();
            QCoreApplication::processEvents();
        }
        w.form->scheduleSession->table().SlotEnd[2] = QStringLiteral("worse");
        for (int i = 0; i < 50; ++i) {
            w.period();
            QCoreApplication::processEvents();
        }
        QCOMPARE(w.prompter.errors.size(), 1); // the second waits for the first to close
    };
    w.period();
    QCoreApplication::processEvents();
    QCOMPARE(w.prompter.maxDepth, 1);
    QCOMPARE(w.prompter.errors, (QStringList{"'bad' is not a valid time", "'worse' is not a valid time"}));
    w.periods(50);
    QCoreApplication::processEvents();
    QCOMPARE(w.prompter.errors.size(), 2);
}

// Events: "e:<text>" / "s:<text>" an engine / send tick failed, "e" / "s" one went through,
// "t" the operator is shown the next box. Boxes still waiting at the end are shown last.
void TestClockTicks::errorGate_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("persisting error once") << QStringList{"e:A", "t", "e:A", "e:A", "t"} << QStringList{"A"};
    QTest::newRow("again after a good tick") << QStringList{"e:A", "t", "e", "e:A"} << QStringList{"A", "A"};
    QTest::newRow("a changed error is news")
        << QStringList{"e:A", "e:B", "t", "e:B"} << QStringList{"A", "B"};
    QTest::newRow("sources kept apart")
        << QStringList{"s:X", "e:A", "t", "s:X", "e", "s:X", "t"} << QStringList{"X", "A"};
    QTest::newRow("a send going through clears the send error only")
        << QStringList{"s:X", "e:A", "t", "t", "s", "e:A", "s:X"} << QStringList{"X", "A", "X"};
    QTest::newRow("a text already waiting is not queued twice")
        << QStringList{"e:A", "s:A", "e", "e:A"} << QStringList{"A"};
    QTest::newRow("back and forth while a box is open")
        << QStringList{"e:A", "t", "e:B", "e:A", "e:B", "e:A"} << QStringList{"A", "B", "A"};
}

void TestClockTicks::errorGate()
{
    QFETCH(QStringList, events);
    TickErrorGate gate;
    QStringList shown;
    for (const QString& e : events) {
        if (e == "t") {
            if (const auto text = gate.takeNext())
                shown.append(*text);
            continue;
        }
        const auto source = e.startsWith('e') ? TickErrorGate::Engine : TickErrorGate::Send;
        if (e.size() == 1)
            gate.succeed(source);
        else
            gate.fail(source, e.mid(2));
    }
    while (const auto text = gate.takeNext())
        shown.append(*text);
    QTEST(shown, "shown");
    QVERIFY(!gate.hasPending());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestClockTicks t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_clockticks.moc"
