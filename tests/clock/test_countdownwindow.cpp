// The countdown through the real main window: its timers tick the countdown output, the panels
// (found by their component names) show what it says, and its frames reach the open channel.
// Every datagram goes to 127.0.0.1.
#include "app/mainwindow.h"
#include "clock/clockframe.h"
#include "clock/countdownoutput.h"
#include "clock/framedecoder.h"
#include "expectedtexts.h"
#include "loopbackclocks.h"
#include "mainwindowfixture.h"
#include "schedule/schedulesession.h"
#include "schedule/timeofday.h"
#include "widgets/digitpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>

namespace {

using Text = CountdownOutput::Text;
constexpr int kWait = 10000;

void putOneSlot(ScheduleTable& t)
{
    t.SlotCount = 1;
    t.SlotStart[1] = QStringLiteral("19:00:00");
    t.SlotDuration[1] = QStringLiteral("00:30:00");
    t.SlotEnd[1] = QStringLiteral("19:30:00");
}

// A wall clock on loopback; drain() gives the bytes of what it received.
struct UdpClock : LoopbackClocks {
    QList<QByteArray> drain() { return drainData(); }
};

// The window on a schedule of one slot; the boxes are recorded, the errors looked at.
struct Window : MainWindowFixture {
    explicit Window(const QDateTime& startTime)
    {
        clock.set(startTime);
        form = &start();
        prompter.strict = false;
        putOneSlot(form->scheduleSession().table());
        display = displayTimer();
        engine = engineTimer();
    }
    // One 20 ms wake-up: both timers fire, then the event loop runs.
    void wakeUp()
    {
        period();
        QCoreApplication::processEvents();
    }
    void wakeUps(int count)
    {
        for (int i = 0; i < count; ++i)
            wakeUp();
    }
    QStringList errors() const { return prompter.texts(ScriptedPrompter::Kind::Error); }
    // The UDP channel to one clock on loopback.
    void openUdpTo(quint16 port)
    {
        Control<QLineEdit>(*form, "Edit1")->setText(QStringLiteral("127.0.0.1"));
        Control<QLineEdit>(*form, "Edit2")->setText(QString::number(port));
        Control<QComboBox>(*form, "ComboBox2")->setCurrentText(QStringLiteral("UDP_Server"));
        control<QPushButton>("BitBtn1")->click();
        QCOMPARE(control<QPushButton>("BitBtn1")->text(), ExpectedText::kNetworkCloseCaption);
    }

    MainWindow* form = nullptr;
    FakeTimer* display = nullptr;
    FakeTimer* engine = nullptr;
};

QByteArray bytesOf(const ClockFrameBytes& f)
{
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

} // namespace

class TestCountdownWindow : public QObject {
    Q_OBJECT
private slots:
    void panelsShowTheCountdown();
    void timersTickTheCountdown();
    void stopDisplayButton();
    void tickErrorReachesTheOperator();
    void framesReachTheChannel();
    void shutdownAndReopenKeepTheFrames();
    void editReachesTheClockAtOnce();
};

// Every panel shows the text of its place, from the design texts on, across midnight.
void TestCountdownWindow::panelsShowTheCountdown()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(23, 59, 58, 990)));
    const QList<QPair<const char*, Text>> places = {{"Panel1", Text::Clock},
                                                    {"Panel2", Text::Start},
                                                    {"Panel3", Text::Countdown},
                                                    {"Panel4", Text::DateLine},
                                                    {"Panel8", Text::Duration}};
    const auto verifyShown = [&] {
        for (const auto& [name, which] : places) {
            auto* panel = w.control<DigitPanel>(name);
            QVERIFY2(panel, name);
            QVERIFY2(panel->text() == w.form->countdownOutput().text(which), name);
        }
        QCOMPARE(w.control<QLabel>("Label10")->text(), w.form->countdownOutput().text(Text::BegunCount));
    };
    verifyShown();
    QCOMPARE(w.control<DigitPanel>("Panel1")->text(), QString("88:88:88"));
    QCOMPARE(w.control<DigitPanel>("Panel4")->text(), ExpectedText::kDateLineDesignText);
    QCOMPARE(w.control<QLabel>("Label10")->text(), ExpectedText::kBegunCountCaption);
    for (int i = 0; i < 150; ++i) {
        w.wakeUp();
        verifyShown();
    }
    QCOMPARE(w.control<DigitPanel>("Panel1")->text(), QString("00:00:01"));
    QCOMPARE(w.control<DigitPanel>("Panel2")->text(), QString("19:00:00"));
    QCOMPARE(w.control<DigitPanel>("Panel3")->text(), QString("18:59:59"));
    QCOMPARE(w.control<DigitPanel>("Panel8")->text(), QString("00:30:00"));
    QCOMPARE(w.control<DigitPanel>("Panel4")->text(), ExpectedText::kDateLine.arg("2024", "07", "03", "三"));
    QCOMPARE(w.control<QLabel>("Label10")->text(), QString("0+1"));
}

// The display timer was made before the engine timer, both aligned to the second edges, and
// each ticks its own part: the display timer alone moves the shown second and sends.
void TestCountdownWindow::timersTickTheCountdown()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)));
    QCOMPARE(w.timers.created.size(), 3);
    QCOMPARE(w.timers.created[0], w.display);
    QCOMPARE(w.timers.created[1], w.engine);
    for (FakeTimer* t : {w.display, w.engine}) {
        QVERIFY(t->aligned);
        QCOMPARE(t->interval(), 1000);
        QVERIFY(t->isActive());
    }
    w.engine->fire();
    QCOMPARE(w.control<DigitPanel>("Panel3")->text(), QString("88:88:88"));
    QCOMPARE(w.form->countdownOutput().clockFrameSends(), quint64(0));
    w.display->fire();
    QCOMPARE(w.control<DigitPanel>("Panel1")->text(), QString("18:59:30"));
    QCOMPARE(w.control<DigitPanel>("Panel3")->text(), QString("00:00:30"));
    QCOMPARE(w.form->countdownOutput().clockFrameSends(), quint64(1));
    // A schedule edit between two seconds: the engine timer works it out.
    w.form->scheduleSession().table().SlotStart[1] = QStringLiteral("19:00:10");
    w.form->scheduleSession().table().SlotEnd[1] = QStringLiteral("19:30:10");
    w.engine->fire();
    QCOMPARE(w.control<DigitPanel>("Panel3")->text(), QString("00:00:40"));
}

void TestCountdownWindow::stopDisplayButton()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30)));
    w.display->fire();
    w.engine->fire();
    w.display->fire();
    const quint64 sends = w.form->countdownOutput().clockFrameSends();

    // Hidden from the operator, its click still reaches the handler.
    w.control<QPushButton>("Button2")->click();
    QVERIFY(!w.display->isActive());
    QVERIFY(w.engine->isActive());

    w.clock.advanceMs(5000);
    for (int i = 0; i < 10; ++i) {
        w.display->fire();
        w.engine->fire();
    }
    QCOMPARE(w.control<DigitPanel>("Panel1")->text(), QString("18:59:30"));
    QCOMPARE(w.control<DigitPanel>("Panel3")->text(), QString("00:00:30"));
    QCOMPARE(w.form->countdownOutput().clockFrameSends(), sends);
}

// The window's prompter shows the tick errors, once, after the tick.
void TestCountdownWindow::tickErrorReachesTheOperator()
{
    Window w(QDateTime(QDate(2024, 7, 2), QTime(19, 10, 0)));
    w.form->scheduleSession().table().SlotEnd[1] = QStringLiteral("bad");
    w.clock.advanceMs(20);
    w.display->fire();
    QVERIFY(w.errors().isEmpty());
    w.wakeUps(100);
    QCOMPARE(w.errors(), QStringList{ExpectedText::kInvalidTime.arg("bad")});
    QCOMPARE(w.control<DigitPanel>("Panel1")->text(), QString("19:10:02"));
}

// What the output sends is what reaches the clock, once a second.
void TestCountdownWindow::framesReachTheChannel()
{
    UdpClock clock;
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 29, 995)));
    w.openUdpTo(clock.port());
    w.wakeUp();
    QCOMPARE(clock.drain(), QList<QByteArray>{bytesOf(w.form->countdownOutput().frame())});
    QCOMPARE(bytesOf(w.form->countdownOutput().frame()).toHex(' ').toUpper(),
             QByteArray("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                        "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00"));
    w.wakeUps(49);
    QVERIFY(clock.drain().isEmpty());
    w.wakeUp();
    const QList<QByteArray> next = clock.drain();
    QCOMPARE(next.size(), 1);
    const DecodedFrame d = DecodeClockFrame(next[0]);
    QCOMPARE(d.kind, DecodedFrame::Kind::Time);
    QCOMPARE(d.groups[1].second, 31);
    QCOMPARE(d.groups[2].second, 29);
    QCOMPARE(w.errors(), QStringList());
}

// The remote shutdown puts its own frame on the wire; after the channel is open again the
// clocks get exactly the frames they would have got without it.
void TestCountdownWindow::shutdownAndReopenKeepTheFrames()
{
    const QDateTime start(QDate(2024, 7, 2), QTime(18, 59, 28, 3));
    UdpClock shutClock, plainClock;
    Window shut(start), plain(start);
    shut.openUdpTo(shutClock.port());
    plain.openUdpTo(plainClock.port());
    const auto bothPeriods = [&](int count) {
        for (int i = 0; i < count; ++i) {
            shut.wakeUp();
            plain.wakeUp();
        }
    };
    bothPeriods(60);
    const QList<QByteArray> before = plainClock.drain();
    QCOMPARE(before.size(), 2);
    QCOMPARE(shutClock.drain(), before);

    // Shut down in the middle of a second, and open again within it.
    shut.control<QPushButton>("Button6")->click();
    QCOMPARE(shutClock.drain(), QList<QByteArray>(4, bytesOf(ShutdownFrame())));
    plain.control<QPushButton>("BitBtn1")->click(); // the other closes too, so both skip the same ticks
    QCOMPARE(shut.control<QPushButton>("BitBtn1")->text(), ExpectedText::kNetworkOpenCaption);
    QCOMPARE(plain.control<QPushButton>("BitBtn1")->text(), ExpectedText::kNetworkOpenCaption);
    bothPeriods(5);
    shut.openUdpTo(shutClock.port());
    plain.openUdpTo(plainClock.port());
    QCOMPARE(bytesOf(shut.form->countdownOutput().frame()), bytesOf(plain.form->countdownOutput().frame()));
    QVERIFY(plainClock.drain().isEmpty());
    QVERIFY(shutClock.drain().isEmpty());

    // The rest of that second and the next ones: frame for frame the same bytes.
    for (int second = 0; second < 3; ++second) {
        bothPeriods(50);
        const QList<QByteArray> expected = plainClock.drain();
        QCOMPARE(expected.size(), 1);
        QCOMPARE(DecodeClockFrame(expected[0]).kind, DecodedFrame::Kind::Time);
        QCOMPARE(shutClock.drain(), expected);
    }
    QCOMPARE(shut.form->countdownOutput().clockFrameSends(), plain.form->countdownOutput().clockFrameSends());
    QCOMPARE(shut.form->countdownOutput().serialText(), plain.form->countdownOutput().serialText());
}

// A slot added through the edits in the middle of a second reaches the panels and the clock from
// the event loop, before any timer ticks again.
void TestCountdownWindow::editReachesTheClockAtOnce()
{
    UdpClock clock;
    Window w(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 29, 995)));
    w.openUdpTo(clock.port());
    w.wakeUp();
    QCOMPARE(clock.drain().size(), 1);
    w.clock.advanceMs(300);

    w.control<QLineEdit>("MaskEdit1")->setText(QStringLiteral("18:59:50"));
    w.control<QLineEdit>("MaskEdit2")->setText(QStringLiteral("00:00:05"));
    w.control<QPushButton>("Button1")->click();
    QCOMPARE(w.form->scheduleSession().table().SlotCount, 2);
    QCoreApplication::processEvents();
    QCOMPARE(w.control<DigitPanel>("Panel2")->text(), QString("18:59:50"));
    QCOMPARE(w.control<DigitPanel>("Panel3")->text(), QString("00:00:20"));
    const QList<QByteArray> sent = clock.drain();
    QCOMPARE(sent.size(), 1);
    const DecodedFrame d = DecodeClockFrame(sent[0]);
    QCOMPARE(d.groups[0].second, 50);
    QCOMPARE(d.groups[1].second, 30);
    QCOMPARE(d.groups[2].second, 20);
    QCOMPARE(d.groups[3].second, 5);
    QCOMPARE(w.errors(), QStringList());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestCountdownWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_countdownwindow.moc"
