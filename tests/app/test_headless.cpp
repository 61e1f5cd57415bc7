// The headless program against the window, both on fakes from the same settings and data file:
// the same settings read in the same order, the same boxes, the same entries, the same frames.
// A difference here is a clock that shows something else when the program runs without its window.
#include "app/headless.h"
#include "app/mainwindow.h"
#include "channels/channelcontroller.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "mainwindowfixture.h"
#include "schedule/schedulesession.h"
#include "scriptedprompter.h"
#include "timesync/calibrationrun.h"

#include <QTest>

#include <optional>
#include <utility>

class TestHeadless : public QObject {
    Q_OBJECT
private slots:
    void startsAsTheWindow_data();
    void startsAsTheWindow();
    void stopClosesTheChannel();
    void calibrationWhenAsked_data();
    void calibrationWhenAsked();
};

namespace {

using Values = QList<std::pair<QString, QVariant>>;

FakeTimer* fake(IntervalTimer* timer)
{
    return qobject_cast<FakeTimer*>(timer);
}

void store(MemorySettingsStore& s, const Values& values)
{
    for (const auto& [name, value] : values)
        s.seed(name, value);
    s.calls.clear();
    s.writes = 0;
}

QStringList boxes(const ScriptedPrompter& p)
{
    QStringList out;
    for (const auto& s : p.shown)
        out << QString::number(int(s.kind)) + ':' + s.text;
    return out;
}

} // namespace

void TestHeadless::startsAsTheWindow_data()
{
    QTest::addColumn<bool>("withDataFile");
    QTest::addColumn<Values>("values");

    QTest::newRow("nothing stored") << false << Values{};
    QTest::newRow("every entry stored") << true << Values{{"ntpip", "127.0.0.1"},          {"ntpdkh", "1123"},
                                                          {"mbip", "127.0.0.1;127.0.0.2"}, {"mbdkh", "5601"},
                                                          {"RJ45xylx", " TCP_Client "},    {"485dkh", 3}};
    QTest::newRow("values the start-up does not take")
        << true << Values{{"RJ45xylx", "udp_server"}, {"485dkh", 17}, {"mbdkh", QVariant(5000)}};
}

void TestHeadless::startsAsTheWindow()
{
    QFETCH(bool, withDataFile);
    QFETCH(Values, values);

    MainWindowFixture window(withDataFile ? MainWindowFixture::DataFile::InTemporaryFolder
                                          : MainWindowFixture::DataFile::AsDesigned);
    Values all = values;
    if (withDataFile)
        all.prepend({"qvrszwj", window.writeDataFile("[qvr2024]\nqvrzs=2\nqvrkb1=19:00:00\nqvrsc1=00:30:00\n"
                                                     "qvrjs1=19:30:00\nqvrkb2=21:00:00\nqvrsc2=01:00:00\n"
                                                     "qvrjs2=22:00:00\n")});
    store(window.settings, all);

    MemorySettingsStore settings;
    store(settings, all);
    ScriptedPrompter prompter;
    prompter.strict = false;
    // Three seconds before the first slot.
    const QDateTime start(QDate(2024, 7, 2), QTime(18, 59, 57));
    window.clock.set(start);
    FakeClock clock(start);
    FakeTimerFactory timers;
    HeadlessProgram headless(settings, prompter, clock, timers);

    MainWindow& w = window.start(MainWindowFixture::StartupBoxes::Keep);
    headless.startUp();

    QCOMPARE(settings.calls, window.settings.calls);
    QCOMPARE(boxes(prompter), boxes(window.prompter));
    QCOMPARE(headless.schedule->dataFilePath(), w.scheduleSession().dataFilePath());
    QCOMPARE(headless.schedule->table().SlotCount, w.scheduleSession().table().SlotCount);
    QCOMPARE(headless.channels->targetListText(), w.channels().targetListText());
    QCOMPARE(headless.channels->clockPortText(), w.channels().clockPortText());
    QCOMPARE(headless.channels->protocolText(), w.channels().protocolText());
    QCOMPARE(headless.channels->serialPortText(), w.channels().serialPortText());
    QCOMPARE(headless.calibration->portText(), w.calibrationRun().portText());

    // The same timers made in the window's order, the ticks on the second edges (the window's
    // on every 20 ms mark, which they are among).
    FakeTimer* const display = fake(headless.displayTimer);
    FakeTimer* const engine = fake(headless.engineTimer);
    const QList<std::pair<FakeTimer*, FakeTimer*>> roles = {
        {display, fake(w.countdownTicker().displayTimer())},
        {engine, fake(w.countdownTicker().engineTimer())},
        {fake(headless.calibration->timer()), fake(w.calibrationRun().timer())}};
    QList<FakeTimer*> mineInOrder, itsInOrder;
    for (const auto& [mine, its] : roles) {
        QVERIFY(mine && its);
        mineInOrder << mine;
        itsInOrder << its;
        QCOMPARE(mine->aligned, its->aligned);
        QCOMPARE(mine->isActive(), its->isActive());
        if (mine == display || mine == engine) {
            QCOMPARE(mine->interval(), 1000);
            QCOMPARE(mine->phase, its->phase);
            QCOMPARE(1000 % its->interval(), 0);
        } else {
            QCOMPARE(mine->interval(), its->interval());
        }
    }
    QCOMPARE(timers.created, mineInOrder);
    QCOMPARE(window.timers.created, itsInOrder);
    // Five seconds, across the start of a slot when there is one (19:00:00): after each second
    // edge the frame the window sent is the one the headless program sent.
    // The window's first tick, 20 ms after the start, sent the frame of the second it started in;
    // from the first edge on both send the same frames, as many.
    std::optional<std::pair<quint64, quint64>> sendsAtFirstEdge;
    int edges = 0;
    for (int n = 0; n < 5 * 50; ++n) {
        window.period();
        clock.advanceMs(20);
        if (clock.now().time().msec() != 0)
            continue;
        display->fire();
        engine->fire();
        ++edges;
        const quint64 mine = headless.countdown->clockFrameSends(),
                      its = w.countdownOutput().clockFrameSends();
        if (!sendsAtFirstEdge)
            sendsAtFirstEdge = {mine, its};
        QVERIFY2(headless.countdown->frame() == w.countdownOutput().frame(),
                 qPrintable(clock.now().toString()));
        QCOMPARE(headless.countdown->serialText(), w.countdownOutput().serialText());
        QCOMPARE(mine - sendsAtFirstEdge->first, its - sendsAtFirstEdge->second);
        if (withDataFile)
            QCOMPARE(its - sendsAtFirstEdge->second, quint64(edges - 1)); // once a second
    }
    QCOMPARE(edges, 5);
}

// The stop closes the channel as its button does, with the button's words.
void TestHeadless::stopClosesTheChannel()
{
    MemorySettingsStore settings;
    store(settings, {{"mbip", "127.0.0.1"}, {"mbdkh", "45999"}});
    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeClock clock;
    FakeTimerFactory timers;
    HeadlessProgram headless(settings, prompter, clock, timers);
    headless.startUp();
    headless.channels->toggleNetworkChannel(); // UDP_Server to loopback
    QVERIFY(headless.channels->state().networkOpen);
    prompter.shown.clear();

    headless.stop();
    QVERIFY(!headless.channels->state().networkOpen);
    QCOMPARE(boxes(prompter), QStringList{"0:" + ExpectedText::kNetworkClosed});
    QVERIFY(!fake(headless.displayTimer)->isActive());
    QVERIFY(!fake(headless.engineTimer)->isActive());
}

// --calibrate-every switches the automatic calibration on at start with its interval, as the
// switch does with the interval typed; without it the calibration stays off. No channel is
// named in the settings, so nothing opens.
void TestHeadless::calibrationWhenAsked_data()
{
    QTest::addColumn<int>("minutes");
    QTest::newRow("not asked") << 0;
    QTest::newRow("every 15 minutes") << 15;
    QTest::newRow("every week") << 7 * 24 * 60;
}

void TestHeadless::calibrationWhenAsked()
{
    QFETCH(int, minutes);
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeClock clock;
    FakeTimerFactory timers;
    HeadlessProgram headless(settings, prompter, clock, timers);
    headless.start(minutes);

    QVERIFY(!headless.channels->state().networkOpen);
    QCOMPARE(headless.calibration->automaticOn(), minutes > 0);
    FakeTimer* timer = fake(headless.calibration->timer());
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), minutes > 0);
    if (minutes > 0) {
        QCOMPARE(timer->interval(), minutes * 60000);
        QVERIFY(boxes(prompter).contains("0:" + ExpectedText::kAutomaticOnMessage));
    }
}

QTEST_MAIN(TestHeadless)
#include "test_headless.moc"
