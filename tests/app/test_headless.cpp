// The core of both shapes (Program) bare, as the headless program has it, against the window
// over it, both on fakes from the same settings and data file: the same settings read in the
// same order, the same boxes, the same log lines, the same entries, the same frames. A
// difference here is a clock that shows something else when the program runs without its
// window. Then what the headless program adds: the stop, the automatic calibration and its
// step limit, the data file that cannot be read.
#include "app/headless.h"
#include "app/mainwindow.h"
#include "app/program.h"
#include "channels/channelcontroller.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "loglines.h"
#include "mainwindowfixture.h"
#include "schedule/schedulesession.h"
#include "scriptedprompter.h"
#include "scriptedsntpserver.h"
#include "timesync/calibrationrun.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

class TestHeadless : public QObject {
    Q_OBJECT
private slots:
    void startsAsTheWindow_data();
    void startsAsTheWindow();
    void coreTicksAtOnce_data();
    void coreTicksAtOnce();
    void stopClosesTheChannel();
    void calibrationWhenAsked_data();
    void calibrationWhenAsked();
    void largeStepsRefused_data();
    void largeStepsRefused();
    void dataFileThatCannotBeRead_data();
    void dataFileThatCannotBeRead();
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

// The lines the controllers log while it lives, category by category.
class StartUpLog {
public:
    StartUpLog()
        : m_schedule("subclock.schedule"), m_channels("subclock.channels"), m_timesync("subclock.timesync"),
          m_app("subclock.app")
    {
    }
    QStringList lines() const
    {
        return QStringList() << m_schedule.lines << m_channels.lines << m_timesync.lines << m_app.lines;
    }

private:
    CapturedLog m_schedule;
    CapturedLog m_channels;
    CapturedLog m_timesync;
    CapturedLog m_app;
};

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
    Program core({&settings, &prompter, &clock, &timers});

    auto windowLog = std::make_optional<StartUpLog>();
    MainWindow& w = window.start(MainWindowFixture::StartupBoxes::Keep);
    const QStringList windowLines = windowLog->lines();
    windowLog.reset();
    {
        StartUpLog coreLog;
        core.startUp();
        QCOMPARE(coreLog.lines(), windowLines);
    }
    QVERIFY(!windowLines.isEmpty()); // at least the data file's

    QCOMPARE(settings.calls, window.settings.calls);
    QCOMPARE(boxes(prompter), boxes(window.prompter));
    QCOMPARE(core.schedule().dataFilePath(), w.scheduleSession().dataFilePath());
    QCOMPARE(core.schedule().table().SlotCount, w.scheduleSession().table().SlotCount);
    QCOMPARE(core.channels().targetListText(), w.channels().targetListText());
    QCOMPARE(core.channels().clockPortText(), w.channels().clockPortText());
    QCOMPARE(core.channels().protocolText(), w.channels().protocolText());
    QCOMPARE(core.channels().serialPortText(), w.channels().serialPortText());
    QCOMPARE(core.calibration().portText(), w.calibrationRun().portText());

    // The same timers made in the window's order, the ticks on the second edges (the window's
    // on every 20 ms mark, which they are among).
    FakeTimer* const display = fake(core.ticker().displayTimer());
    FakeTimer* const engine = fake(core.ticker().engineTimer());
    const QList<std::pair<FakeTimer*, FakeTimer*>> roles = {
        {display, fake(w.countdownTicker().displayTimer())},
        {engine, fake(w.countdownTicker().engineTimer())},
        {fake(core.calibration().timer()), fake(w.calibrationRun().timer())}};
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
    // edge the frame the window sent is the one the bare core sent.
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
        const quint64 mine = core.countdown().clockFrameSends(), its = w.countdownOutput().clockFrameSends();
        if (!sendsAtFirstEdge)
            sendsAtFirstEdge = {mine, its};
        QVERIFY2(core.countdown().frame() == w.countdownOutput().frame(), qPrintable(clock.now().toString()));
        QCOMPARE(core.countdown().serialText(), w.countdownOutput().serialText());
        QCOMPARE(mine - sendsAtFirstEdge->first, its - sendsAtFirstEdge->second);
        if (withDataFile)
            QCOMPARE(its - sendsAtFirstEdge->second, quint64(edges - 1)); // once a second
    }
    QCOMPARE(edges, 5);
}

// The countdown runs at once, not at the next second edge, when what it reads changed: the
// schedule shown anew or edited (also an edit that stopped at a box), a channel opened or
// closed, the clock checked. The core does it for both shapes, without a window.
void TestHeadless::coreTicksAtOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing changed") << "none";
    QTest::newRow("schedule loaded again") << "load";
    QTest::newRow("schedule emptied") << "delete all";
    QTest::newRow("an edit that stopped at a box") << "bad slot";
    QTest::newRow("channel opened") << "open";
    QTest::newRow("channel closed") << "close";
    QTest::newRow("clock checked") << "calibrate";
}

void TestHeadless::coreTicksAtOnce()
{
    QFETCH(QString, change);
    ScriptedSntpServer server;
    server.setReplies({ScriptedSntpServer::Reply{0}});
    QTemporaryDir dir;
    MemorySettingsStore settings;
    store(settings, {{"qvrszwj", dir.filePath("config.ini")},
                     {"mbip", "127.0.0.1"},
                     {"mbdkh", "45999"},
                     {"ntpip", "127.0.0.1"},
                     {"ntpdkh", QString::number(server.port())}});
    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeClock clock(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 57)));
    FakeTimerFactory timers;
    Program core({&settings, &prompter, &clock, &timers});
    core.startUp();
    if (change == "close") {
        core.channels().toggleNetworkChannel(); // UDP_Server to loopback
        QVERIFY(core.channels().state().networkOpen);
    }
    QCoreApplication::processEvents(); // the start's own run, and the opening's
    QCOMPARE(core.countdown().text(CountdownOutput::Text::Clock), QStringLiteral("18:59:57"));

    // A second on, and no timer fired: only a run at once shows it.
    clock.advanceMs(1000);
    if (change == "load")
        core.schedule().load();
    else if (change == "delete all")
        core.schedule().deleteAll();
    else if (change == "bad slot")
        core.schedule().addOrModify(QStringLiteral("99:99:99"), QStringLiteral("00:10:00"));
    else if (change == "open" || change == "close")
        core.channels().toggleNetworkChannel();
    else if (change == "calibrate")
        core.calibration().calibrateNow();
    QCOMPARE(core.channels().state().networkOpen, change == "open");
    QCoreApplication::processEvents();
    QCOMPARE(core.countdown().text(CountdownOutput::Text::Clock),
             change == "none" ? QStringLiteral("18:59:57") : QStringLiteral("18:59:58"));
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
    headless.core().startUp();
    headless.core().channels().toggleNetworkChannel(); // UDP_Server to loopback
    QVERIFY(headless.core().channels().state().networkOpen);
    prompter.shown.clear();

    headless.stop();
    QVERIFY(!headless.core().channels().state().networkOpen);
    QCOMPARE(boxes(prompter), QStringList{"0:" + ExpectedText::kNetworkClosed});
    QVERIFY(!fake(headless.core().ticker().displayTimer())->isActive());
    QVERIFY(!fake(headless.core().ticker().engineTimer())->isActive());
}

// --calibrate-every switches the automatic calibration on at start with its interval, as the
// switch does with the interval typed, and runs it once at once, the next an interval later;
// without it the calibration stays off. The server is a scripted one on loopback, as the store
// names it. No channel is named in the settings, so nothing opens.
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
    ScriptedSntpServer server;
    server.setReplies({ScriptedSntpServer::Reply{0}});
    MemorySettingsStore settings;
    store(settings, {{"ntpip", "127.0.0.1"}, {"ntpdkh", QString::number(server.port())}});
    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeClock clock;
    FakeTimerFactory timers;
    HeadlessProgram headless(settings, prompter, clock, timers);
    QVERIFY(!headless.start(minutes));
    QCOMPARE(server.requestCount(), 0); // from the event loop, after the first frame
    QCoreApplication::processEvents();

    QVERIFY(!headless.core().channels().state().networkOpen);
    QCOMPARE(headless.core().calibration().automaticOn(), minutes > 0);
    FakeTimer* timer = fake(headless.core().calibration().timer());
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), minutes > 0);
    QCOMPARE(server.requestCount(), minutes > 0 ? 1 : 0);
    QVERIFY(clock.setRequests.isEmpty());
    if (minutes > 0) {
        QCOMPARE(timer->interval(), minutes * 60000);
        QVERIFY(boxes(prompter).contains("0:" + ExpectedText::kAutomaticOnMessage));
        timer->fire();
        QCOMPARE(server.requestCount(), 2);
    }
}

// With nobody to ask, an automatic run does not make a step the window would ask about: a
// server hours off is refused with an error line naming the offset and the server, and the
// clock stays. --max-step, else the setting "maxstep", moves the limit.
void TestHeadless::largeStepsRefused_data()
{
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<int>("option");       // --max-step; 0: not given
    QTest::addColumn<QVariant>("setting"); // "maxstep"; invalid: not stored
    QTest::addColumn<qint64>("limitMs");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("settingWarned");
    const QVariant none;
    QTest::newRow("9999 ms: set") << qint64(9999) << 0 << none << qint64(10000) << false << false;
    QTest::newRow("10000 ms, where the window asks: refused")
        << qint64(10000) << 0 << none << qint64(10000) << true << false;
    QTest::newRow("2 h ahead: refused") << qint64(7200000) << 0 << none << qint64(10000) << true << false;
    QTest::newRow("2 h behind: refused") << qint64(-7200000) << 0 << none << qint64(10000) << true << false;
    QTest::newRow("2 h, --max-step 10800: set")
        << qint64(7200000) << 10800 << none << qint64(10800000) << false << false;
    QTest::newRow("2 h, maxstep 7200: refused")
        << qint64(7200000) << 0 << QVariant(7200) << qint64(7200000) << true << false;
    QTest::newRow("2 h, maxstep 7201: set")
        << qint64(7200000) << 0 << QVariant(7201) << qint64(7201000) << false << false;
    QTest::newRow("the option before the setting")
        << qint64(7200000) << 5 << QVariant(86400) << qint64(5000) << true << false;
    QTest::newRow("maxstep 0: the default, said")
        << qint64(20000) << 0 << QVariant(0) << qint64(10000) << true << true;
    QTest::newRow("maxstep as a text: the default, said")
        << qint64(20000) << 0 << QVariant("60") << qint64(10000) << true << true;
}

void TestHeadless::largeStepsRefused()
{
    QFETCH(qint64, aheadMs);
    QFETCH(int, option);
    QFETCH(QVariant, setting);
    QFETCH(qint64, limitMs);
    QFETCH(bool, refused);
    QFETCH(bool, settingWarned);
    ScriptedSntpServer server;
    server.setReplies({ScriptedSntpServer::Reply{aheadMs * 1000}});
    MemorySettingsStore settings;
    Values values{{"ntpip", "127.0.0.1"}, {"ntpdkh", QString::number(server.port())}};
    if (setting.isValid())
        values.append({"maxstep", setting});
    store(settings, values);
    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeClock clock;
    const QDateTime before = clock.now();
    FakeTimerFactory timers;
    HeadlessProgram headless(settings, prompter, clock, timers);
    headless.setMaxStepSeconds(option);

    CapturedLog log("subclock.timesync");
    QVERIFY(!headless.start(60));
    QCoreApplication::processEvents(); // the first run
    QCOMPARE(headless.core().calibration().stepLimit(), std::optional<qint64>(limitMs));
    QCOMPARE(log.matching("the setting maxstep").size(), settingWarned ? 1 : 0);
    const auto refusal = [&](qint64 offsetMs) {
        return QStringLiteral("error: calibration (automatic) from 127.0.0.1:%1: offset %2 ms; refused, the "
                              "clock was not set: steps of %3 ms or more are not made without a person "
                              "(--max-step)")
            .arg(server.port())
            .arg(offsetMs)
            .arg(limitMs);
    };
    const QStringList errors = log.matching("error:");
    QCOMPARE(errors.size(), refused ? 1 : 0);
    // The server's time carries the request's fraction of a millisecond: behind, the whole
    // milliseconds are one fewer.
    if (refused)
        QVERIFY2(errors.first() == refusal(qAbs(aheadMs)) ||
                     (aheadMs < 0 && errors.first() == refusal(-aheadMs - 1)),
                 qPrintable(errors.first()));
    // Refused: no exchange to set the clock from, no request to set it, no question.
    QCOMPARE(server.requestCount(), refused ? 1 : 2);
    QCOMPARE(clock.setRequests.size(), refused ? 0 : 1);
    QCOMPARE(clock.now() == before, refused);
    for (const auto& box : std::as_const(prompter.shown))
        QVERIFY(box.kind != ScriptedPrompter::Kind::Confirm);
}

// Headless, a data file that is there but cannot be read ends the start with one line in the
// schedule's category; one that is not there yet is a fresh installation's, which starts.
void TestHeadless::dataFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder"); // a folder in the file's place: read() fails
    QTest::addColumn<bool>("refused");
    QTest::newRow("a folder where the file should be") << "data.ini" << true << true;
    QTest::newRow("not there yet") << "config.ini" << false << false;
    QTest::newRow("its folder not there yet") << "subclock/config.ini" << false << false;
}

void TestHeadless::dataFileThatCannotBeRead()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (folder)
        QVERIFY(QDir().mkpath(path));
    MemorySettingsStore settings;
    store(settings, {{"qvrszwj", path}});
    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeClock clock;
    FakeTimerFactory timers;
    HeadlessProgram headless(settings, prompter, clock, timers);
    const auto refusal = headless.start(0);
    QCOMPARE(bool(refusal), refused);
    QCOMPARE(headless.core().schedule().table().SlotCount, 0);
    if (!refused)
        return;
    QCOMPARE(QByteArray(refusal->category().categoryName()), QByteArray("subclock.schedule"));
    QVERIFY2(refusal->line.startsWith(
                 QStringLiteral("the data file %1 cannot be read (").arg(QDir::toNativeSeparators(path))),
             qPrintable(refusal->line));
    QVERIFY(!refusal->line.contains('\n'));
}

QTEST_MAIN(TestHeadless)
#include "test_headless.moc"
