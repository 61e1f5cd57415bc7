// The calibration run against a scripted SNTP server on loopback: what the operator is told or
// asked, what the log receives, when the clock is set and when the server is remembered; the
// switching of the automatic calibration, its ticks, and the settings read at start-up.
#include "expectedtexts.h"
#include "fakes.h"
#include "loglines.h"
#include "platform/numbers.h"
#include "scriptedprompter.h"
#include "scriptedsntpserver.h"
#include "timesync/calibrationrun.h"

#include <QTest>

#include <QElapsedTimer>
#include <utility>

using Fault = ScriptedSntpServer::Fault;
using Reply = ScriptedSntpServer::Reply;

namespace {

const QDateTime kStart(QDate(2024, 7, 2), QTime(18, 59, 30));

enum Confirm { NoQuestion, AnswerYes, AnswerNo };

// How the system answers a setting of its clock.
enum Refusal { Allowed, NoRight, OtherReason };
std::optional<ClockSetResult> refusal(int r)
{
    if (r == NoRight)
        return FakeClock::noRight();
    if (r == OtherReason)
        return ClockSetResult::refused(false, QStringLiteral("Invalid argument"));
    return std::nullopt;
}

// The run on fakes, aimed at a scripted server on 127.0.0.1 (never at a LAN address); the store
// holds the server of an earlier start, so what a run stores can be told from it.
struct Fixture {
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock{kStart};
    FakeTimerFactory timers;
    ScriptedSntpServer server;
    CalibrationRun run{settings, prompter, clock, timers};
    QStringList log;      // the lines the run logged
    QStringList captions; // the captions it gave the switch

    Fixture()
    {
        settings.seed(QStringLiteral("ntpip"), QStringLiteral("192.168.0.69"));
        settings.seed(QStringLiteral("ntpdkh"), QStringLiteral("123"));
        settings.writes = 0;
        run.setServerText(QStringLiteral("127.0.0.1"));
        run.setPortText(QString::number(server.port()));
        run.setIntervalText(QStringLiteral("1"));
        QObject::connect(&run, &CalibrationRun::logLine, [this](const QString& line) { log << line; });
        QObject::connect(&run, &CalibrationRun::switchCaptionChanged,
                         [this](const QString& caption) { captions << caption; });
    }
    FakeTimer* timer() const { return static_cast<FakeTimer*>(run.timer()); }
    QString stored(const QString& name) { return settings.readString(name).value_or(QString()); }
    void expectServerNotStored()
    {
        QCOMPARE(stored(QStringLiteral("ntpip")), QString("192.168.0.69"));
        QCOMPARE(stored(QStringLiteral("ntpdkh")), QString("123"));
    }
    void switchOn()
    {
        prompter.expectInformation(ExpectedText::kAutomaticOnMessage);
        run.toggleAutomatic();
    }
};

// The first exchange sees the server ahead by aheadMs; the sync's own exchange by 500 ms more,
// so what the clock is set to tells which exchange it came from.
void serveAhead(ScriptedSntpServer& server, qint64 aheadMs)
{
    server.setScript({{Reply{aheadMs * 1000}}, {Reply{(aheadMs + 500) * 1000}}});
}

// A store that records every access, in order, as "exists name", "string name", "integer name",
// "write name=value".
class RecordingStore final : public SettingsStore {
public:
    bool exists(const QString& name) override { return record("exists " + name), m_values.exists(name); }
    std::optional<QString> readString(const QString& name) override
    {
        return record("string " + name), m_values.readString(name);
    }
    std::optional<qint32> readInteger(const QString& name) override
    {
        return record("integer " + name), m_values.readInteger(name);
    }
    Result<> writeString(const QString& name, const QString& value) override
    {
        return record("write " + name + '=' + value), m_values.writeString(name, value);
    }
    Result<> writeInteger(const QString& name, qint32 value) override
    {
        return record("write " + name + '=' + QString::number(value)), m_values.writeInteger(name, value);
    }
    MemorySettingsStore m_values;
    QStringList accesses;

private:
    void record(const QString& access) { accesses << access; }
};

} // namespace

class TestCalibrationRun : public QObject {
    Q_OBJECT
private slots:
    void manualCalibration_data();
    void manualCalibration();
    void manualSavesTheTextsOfItsEnd();
    void manualSaveThatFails();
    void automaticCalibration_data();
    void automaticCalibration();
    void noAnswer_data();
    void noAnswer();
    void errors_data();
    void errors();
    void switching_data();
    void switching();
    void switchingOff();
    void captionBeforeTheMessage();
    void longIntervalsTakeTwoTicks_data();
    void longIntervalsTakeTwoTicks();
    void noSecondRunWhileABoxIsOpen();
    void restoredAtStartUp_data();
    void restoredAtStartUp();
    void timerAtStartUp();
};

void TestCalibrationRun::manualCalibration_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<int>("confirm");
    QTest::addColumn<int>("refuse");      // a Refusal: how the system answers the setting
    QTest::addColumn<QString>("message"); // empty: no message; an error box when refused
    QTest::addColumn<bool>("synced");

    QTest::newRow("9 ms: left alone")
        << kStart << qint64(9) << int(NoQuestion) << int(Allowed)
        << ExpectedText::kNoSyncNeededBox.arg("18:59:30:000", "18:59:30:009", "9") << false;
    QTest::newRow("10 ms: set without asking")
        << kStart << qint64(10) << int(NoQuestion) << int(Allowed)
        << ExpectedText::kClockSetBox.arg("18:59:30:000", "18:59:30:010", "10") << true;
    QTest::newRow("9999 ms: set without asking")
        << kStart << qint64(9999) << int(NoQuestion) << int(Allowed)
        << ExpectedText::kClockSetBox.arg("18:59:30:000", "18:59:39:999", "9999") << true;
    QTest::newRow("10000 ms, Yes") << kStart << qint64(10000) << int(AnswerYes) << int(Allowed)
                                   << ExpectedText::kClockSetBox.arg("18:59:30:000", "18:59:40:000", "10000")
                                   << true;
    QTest::newRow("10000 ms, No") << kStart << qint64(10000) << int(AnswerNo) << int(Allowed)
                                  << ExpectedText::kNotSyncedBox.arg("18:59:30:000", "18:59:40:000", "10000")
                                  << false;
    QTest::newRow("a day, Yes") << kStart << qint64(86400000) << int(AnswerYes) << int(Allowed)
                                << ExpectedText::kClockSetBox.arg("18:59:30:000", "18:59:30:000", "86400000")
                                << true;
    QTest::newRow("10 ms without the right to set the clock: said")
        << kStart << qint64(10) << int(NoQuestion) << int(NoRight)
        << ExpectedText::kClockNotSetNoRight + "（Operation not permitted）" << false;
    QTest::newRow("10000 ms, Yes, without the right: said after the question")
        << kStart << qint64(10000) << int(AnswerYes) << int(NoRight)
        << ExpectedText::kClockNotSetNoRight + "（Operation not permitted）" << false;
    QTest::newRow("10 ms, refused for another reason")
        << kStart << qint64(10) << int(NoQuestion) << int(OtherReason)
        << ExpectedText::kClockNotSetOther + "（Invalid argument）" << false;
    QTest::newRow("answer in the first second after midnight")
        << QDateTime(QDate(2024, 7, 2), QTime(23, 59, 59, 995)) << qint64(9) << int(NoQuestion)
        << int(Allowed) << ExpectedText::kNoSyncNeededBox.arg("23:59:59:995", "00:00:00:004", "9") << false;
}

void TestCalibrationRun::manualCalibration()
{
    QFETCH(QDateTime, start);
    QFETCH(qint64, aheadMs);
    QFETCH(int, confirm);
    QFETCH(int, refuse);
    QFETCH(QString, message);
    QFETCH(bool, synced);
    Fixture f;
    f.clock.set(start);
    f.clock.failSet = refusal(refuse);
    serveAhead(f.server, aheadMs);
    if (confirm != NoQuestion)
        f.prompter.answerConfirm(confirm == AnswerYes, ExpectedText::kAskLargeCorrection);
    if (refuse != Allowed)
        f.prompter.expectError(message);
    else if (!message.isEmpty())
        f.prompter.expectInformation(message);

    CapturedLog log("subclock.timesync");
    f.run.calibrateNow();
    // A refusal is logged with the system's reason; nothing else is a warning.
    QCOMPARE(log.matching("warning:").size(), refuse != Allowed ? 1 : 0);
    if (refuse != Allowed)
        QVERIFY2(log.lines.first().contains(refusal(refuse)->systemText), qPrintable(log.lines.first()));

    QVERIFY(f.prompter.verifyDone());
    QVERIFY(f.prompter.shown.size() == (confirm != NoQuestion) + !message.isEmpty());
    const bool attempted = synced || refuse != Allowed;
    // A sync makes an exchange of its own and sets the clock from that one.
    QCOMPARE(f.server.requestCount(), attempted ? 2 : 1);
    QCOMPARE(f.clock.setRequests.size(), attempted ? 1 : 0);
    if (attempted)
        QCOMPARE(start.msecsTo(f.clock.setRequests.first()), aheadMs + 500);
    QCOMPARE(f.clock.now(), synced ? start.addMSecs(aheadMs + 500) : start);
    // The server answered: it is remembered, whatever became of the clock.
    QCOMPARE(f.stored(QStringLiteral("ntpip")), QString("127.0.0.1"));
    QCOMPARE(f.stored(QStringLiteral("ntpdkh")), QString::number(f.server.port()));
    QCOMPARE(f.settings.writes, 2);
    QVERIFY(f.log.isEmpty());
    // A manual run leaves the automatic calibration as it was.
    QVERIFY(!f.run.automaticOn());
    QVERIFY(!f.timer()->isActive());
}

void TestCalibrationRun::manualSavesTheTextsOfItsEnd()
{
    // The server is kept as the operator's texts read once the boxes are closed, which is what
    // the boxes of the window hold after the run; the query went to the texts of its start.
    Fixture f;
    serveAhead(f.server, 9);
    const QString port = f.run.portText();
    f.prompter.expectInformation();
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        f.run.setServerText(QStringLiteral("127.0.0.9"));
        f.run.setPortText(QStringLiteral("5"));
    };
    f.run.calibrateNow();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.server.requestCount(), 1);
    QCOMPARE(f.stored(QStringLiteral("ntpip")), QString("127.0.0.9"));
    QCOMPARE(f.stored(QStringLiteral("ntpdkh")), QString("5"));
}

void TestCalibrationRun::manualSaveThatFails()
{
    // Both values are tried; one error box after the run's own box, and the store as it was.
    Fixture f;
    serveAhead(f.server, 9);
    f.settings.failWrites = true;
    f.prompter.expectInformation(ExpectedText::kNoSyncNeededBox.arg("18:59:30:000", "18:59:30:009", "9"));
    f.prompter.expectError(ExpectedText::kSettingsNotSaved);
    f.run.calibrateNow();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.settings.writes, 2);
    f.expectServerNotStored();
}

void TestCalibrationRun::automaticCalibration_data()
{
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<int>("refuse");
    QTest::addColumn<QString>("line"); // empty: no line
    QTest::addColumn<bool>("synced");
    QTest::newRow("9 ms: logged, left alone")
        << qint64(9) << int(Allowed)
        << ExpectedText::kNoSyncNeededLine.arg("18:59:30:000", "18:59:30:009", "9") << false;
    QTest::newRow("10 ms: set") << qint64(10) << int(Allowed)
                                << ExpectedText::kClockSetLine.arg("18:59:30:000", "18:59:30:010", "10")
                                << true;
    QTest::newRow("9999 ms: set") << qint64(9999) << int(Allowed)
                                  << ExpectedText::kClockSetLine.arg("18:59:30:000", "18:59:39:999", "9999")
                                  << true;
    QTest::newRow("10000 ms: set without asking")
        << qint64(10000) << int(Allowed)
        << ExpectedText::kClockSetLine.arg("18:59:30:000", "18:59:40:000", "10000") << true;
    QTest::newRow("without the right to set the clock: no line, a log line")
        << qint64(10000) << int(NoRight) << QString() << false;
}

void TestCalibrationRun::automaticCalibration()
{
    QFETCH(qint64, aheadMs);
    QFETCH(int, refuse);
    QFETCH(QString, line);
    QFETCH(bool, synced);
    Fixture f;
    f.clock.failSet = refusal(refuse);
    serveAhead(f.server, aheadMs);
    f.switchOn();
    CapturedLog log("subclock.timesync");
    f.timer()->fire();
    QCOMPARE(log.matching("warning:").size(), refuse != Allowed ? 1 : 0);
    if (refuse != Allowed)
        QCOMPARE(log.lines.first(),
                 QStringLiteral("warning: automatic calibration from 127.0.0.1: offset %1 ms; the clock "
                                "was not set (no right to set the time: Operation not permitted)")
                     .arg(aheadMs));

    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.prompter.shown.size(), 1); // nothing but the switching on
    QCOMPARE(f.log, line.isEmpty() ? QStringList() : QStringList{line});
    QCOMPARE(f.clock.now(), synced ? kStart.addMSecs(aheadMs + 500) : kStart);
    QCOMPARE(f.clock.setRequests.size(), (synced || refuse != Allowed) ? 1 : 0);
    // An automatic run remembers nothing.
    f.expectServerNotStored();
    QCOMPARE(f.settings.writes, 0);
    QVERIFY(f.timer()->isActive());

    // Each run adds at most one line.
    f.server.setReplies({Reply{0}});
    f.timer()->fire();
    QCOMPARE(f.log.size(), line.isEmpty() ? 1 : 2);
    QVERIFY(f.log.last().startsWith(ExpectedText::kNoSyncNeededLine.section('%', 0, 0)));
}

void TestCalibrationRun::noAnswer_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QList<Reply>>("replies");
    QTest::newRow("manual, silent server") << false << QList<Reply>{};
    QTest::newRow("automatic, unsynchronised server")
        << true << QList<Reply>{Reply{20000000, Fault::Unsynchronised}};
}

void TestCalibrationRun::noAnswer()
{
    QFETCH(bool, automatic);
    QFETCH(QList<Reply>, replies);
    Fixture f;
    f.server.setReplies(replies);
    f.prompter.expectInformation(ExpectedText::kCalibrationTimedOut);
    QElapsedTimer waited;
    waited.start();
    // A tick of the timer that was never switched on: the run of its first tick, as ever.
    automatic ? f.run.onTimerTick() : f.run.calibrateNow();
    // The whole receive time-out of 3 s was waited.
    QVERIFY2(waited.elapsed() >= 2900, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.server.requestCount(), 1);
    QVERIFY(f.clock.setRequests.isEmpty());
    QVERIFY(f.log.isEmpty());
    f.expectServerNotStored();
}

void TestCalibrationRun::errors_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("errorBox"); // the standard number error; otherwise an information box
    QTest::addColumn<QString>("text");
    for (const bool automatic : {false, true}) {
        const char* mode = automatic ? "automatic, " : "manual, ";
        QTest::newRow(QByteArray(mode).append("port no number").constData())
            << automatic << "127.0.0.1"
            << "12a" << true << InvalidIntegerText("12a");
        QTest::newRow(QByteArray(mode).append("empty port").constData())
            << automatic << "127.0.0.1"
            << "" << true << InvalidIntegerText("");
        // Turned down by the resolver itself: no name server is asked.
        QTest::newRow(QByteArray(mode).append("host name that cannot be looked up").constData())
            << automatic << "bad host"
            << "123" << false << ExpectedText::kCalibrationErrorPrefix + "Invalid hostname";
        QTest::newRow(QByteArray(mode).append("port out of range").constData())
            << automatic << "127.0.0.1"
            << "65659" << false << ExpectedText::kCalibrationErrorPrefix + "Invalid port number 65659";
    }
}

void TestCalibrationRun::errors()
{
    QFETCH(bool, automatic);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, errorBox);
    QFETCH(QString, text);
    Fixture f;
    f.server.setReplies({Reply{20000}});
    if (automatic)
        f.switchOn();
    f.run.setServerText(host);
    f.run.setPortText(port);
    errorBox ? f.prompter.expectError(text) : f.prompter.expectInformation(text);
    automatic ? f.timer()->fire() : f.run.calibrateNow();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(f.clock.setRequests.isEmpty());
    QVERIFY(f.log.isEmpty());
    f.expectServerNotStored();
    if (automatic) { // the timer stays on
        QVERIFY(f.timer()->isActive());
        QVERIFY(f.run.automaticOn());
    }
}

void TestCalibrationRun::switching_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<bool>("on");      // caption and message of switching on
    QTest::addColumn<bool>("running"); // the timer runs
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("1 minute") << "1" << true << true << 60000;
    QTest::newRow("5 minutes, blanks before") << "  5" << true << true << 300000;
    QTest::newRow("hexadecimal") << "$A" << true << true << 600000;
    QTest::newRow("0: on, but no run ever") << "0" << true << false << 0;
    QTest::newRow("71583 minutes wrap to 12704 ms") << "71583" << true << true << 12704;
    QTest::newRow("no number") << "1.5" << false << false << 0;
    QTest::newRow("empty") << "" << false << false << 0;
}

void TestCalibrationRun::switching()
{
    QFETCH(QString, minutes);
    QFETCH(bool, on);
    QFETCH(bool, running);
    QFETCH(int, intervalMs);
    Fixture f;
    f.run.setIntervalText(minutes);
    on ? f.prompter.expectInformation(ExpectedText::kAutomaticOnMessage)
       : f.prompter.expectError(InvalidIntegerText(minutes));
    f.run.toggleAutomatic();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.run.automaticOn(), on);
    // Only a switch that went on changes the caption.
    QCOMPARE(f.captions, on ? QStringList{ExpectedText::kSwitchAutomaticOff} : QStringList());
    QCOMPARE(f.timer()->isActive(), running);
    if (running)
        QCOMPARE(f.timer()->interval(), intervalMs);
    // The interval is read at switching on only.
    f.run.setIntervalText(QStringLiteral("7"));
    QCOMPARE(f.timer()->isActive(), running);
    if (running)
        QCOMPARE(f.timer()->interval(), intervalMs);
    // Nothing runs at switching on: the first run is a full interval away.
    QCOMPARE(f.server.requestCount(), 0);
    if (on)
        return;
    // A failed switch leaves it off: the next press tries to switch on again.
    f.run.setIntervalText(QStringLiteral("1"));
    f.switchOn();
    QVERIFY(f.prompter.verifyDone());
    QVERIFY(f.run.automaticOn());
    QCOMPARE(f.timer()->interval(), 60000);
}

void TestCalibrationRun::switchingOff()
{
    Fixture f;
    f.switchOn();
    f.run.toggleAutomatic(); // off, without a word
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.captions, (QStringList{ExpectedText::kSwitchAutomaticOff, ExpectedText::kSwitchAutomaticOn}));
    QVERIFY(!f.run.automaticOn());
    QVERIFY(!f.timer()->isActive());
    // switching off does not look at the interval
    f.switchOn();
    f.run.setIntervalText(QStringLiteral("x"));
    f.run.toggleAutomatic();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.prompter.shown.size(), 2);
    QVERIFY(!f.run.automaticOn());
    // and on again, with the interval read anew
    f.run.setIntervalText(QStringLiteral("2"));
    f.switchOn();
    QVERIFY(f.prompter.verifyDone());
    QVERIFY(f.timer()->isActive());
    QCOMPARE(f.timer()->interval(), 120000);
}

void TestCalibrationRun::captionBeforeTheMessage()
{
    // The switch already offers to switch off while the message of switching on is open, and
    // the timer runs.
    Fixture f;
    QStringList atTheBox;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        atTheBox = f.captions;
        QVERIFY(f.timer()->isActive());
    };
    f.switchOn();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(atTheBox, QStringList{ExpectedText::kSwitchAutomaticOff});
}

void TestCalibrationRun::longIntervalsTakeTwoTicks_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("ticksPerRun");
    QTest::newRow("35791 minutes: one timer period") << "35791" << 2147460000 << 1;
    QTest::newRow("35792 minutes: two ticks of half") << "35792" << 1073760000 << 2;
    QTest::newRow("-1 wraps to 49.7 days: two ticks") << "-1" << 2147453648 << 2;
}

void TestCalibrationRun::longIntervalsTakeTwoTicks()
{
    QFETCH(QString, minutes);
    QFETCH(int, timerMs);
    QFETCH(int, ticksPerRun);
    Fixture f;
    f.server.setReplies({Reply{0}});
    f.run.setIntervalText(minutes);
    f.switchOn();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.timer()->interval(), timerMs);
    for (int tick = 1; tick <= 4; ++tick) {
        f.timer()->fire();
        QCOMPARE(f.server.requestCount(), tick / ticksPerRun);
    }
    QCOMPARE(f.log.size(), 4 / ticksPerRun);
    // Switched off and on again, the count starts anew: the first run is a whole interval away.
    f.run.toggleAutomatic();
    f.switchOn();
    for (int tick = 1; tick <= ticksPerRun; ++tick) {
        QCOMPARE(f.server.requestCount(), 4 / ticksPerRun);
        f.timer()->fire();
    }
    QCOMPARE(f.server.requestCount(), 4 / ticksPerRun + 1);
}

void TestCalibrationRun::noSecondRunWhileABoxIsOpen()
{
    // A modal box lets the event loop deliver further ticks of the timer while it is open.
    Fixture f;
    f.timer()->setInterval(60000);
    f.timer()->start();
    f.run.setPortText(QStringLiteral("x")); // every run ends in the number error box
    f.prompter.strict = false;
    bool ticked = false;
    f.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        if (!std::exchange(ticked, true))
            f.timer()->fire();
    };
    f.timer()->fire();
    QCOMPARE(f.prompter.texts(), QStringList{InvalidIntegerText("x")});
    QCOMPARE(f.prompter.maxDepth, 1);
    // Once the box is closed, the next tick is a run again (a minute on: the same box of an
    // automatic run shows once a minute at most).
    f.clock.advanceMs(BoxGate::kDefaultIntervalMs);
    f.timer()->fire();
    QCOMPARE(f.prompter.texts().size(), 2);
}

void TestCalibrationRun::restoredAtStartUp_data()
{
    // The settings file as the store holds it; what comes back, null: nothing.
    QTest::addColumn<QVariant>("server");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QStringList>("accesses");
    const QStringList both{"exists ntpip", "string ntpip", "exists ntpdkh", "string ntpdkh"};
    QTest::newRow("both") << QVariant("127.0.0.1") << QVariant("1123") << both;
    QTest::newRow("empty texts are texts") << QVariant("") << QVariant("") << both;
    QTest::newRow("none") << QVariant() << QVariant() << QStringList{"exists ntpip", "exists ntpdkh"};
    QTest::newRow("the port only") << QVariant() << QVariant("1123")
                                   << QStringList{"exists ntpip", "exists ntpdkh", "string ntpdkh"};
    QTest::newRow("integers read as absent") << QVariant(127) << QVariant(123) << both;
}

void TestCalibrationRun::restoredAtStartUp()
{
    QFETCH(QVariant, server);
    QFETCH(QVariant, port);
    QFETCH(QStringList, accesses);
    RecordingStore store;
    for (const auto& [name, value] :
         {std::pair{QStringLiteral("ntpip"), server}, {QStringLiteral("ntpdkh"), port}}) {
        if (value.typeId() == QMetaType::Int)
            store.m_values.seed(name, value.toInt());
        else if (value.isValid())
            store.m_values.seed(name, value.toString());
    }
    ScriptedPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    CalibrationRun run(store, prompter, clock, timers);
    QStringList restored;
    QObject::connect(&run, &CalibrationRun::serverRestored,
                     [&](const QString& t) { restored << "server " + t; });
    QObject::connect(&run, &CalibrationRun::portRestored, [&](const QString& t) { restored << "port " + t; });
    run.restoreSettings();

    QStringList expected;
    if (server.typeId() == QMetaType::QString)
        expected << "server " + server.toString();
    if (port.typeId() == QMetaType::QString)
        expected << "port " + port.toString();
    QCOMPARE(restored, expected);
    QCOMPARE(store.accesses, accesses);
    QVERIFY(prompter.shown.isEmpty());
}

void TestCalibrationRun::timerAtStartUp()
{
    // One coarse timer of 1000 ms, made at once and never running until switched on.
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    CalibrationRun run(settings, prompter, clock, timers);
    auto* t = qobject_cast<FakeTimer*>(run.timer());
    QVERIFY(t);
    QCOMPARE(timers.created, QList<FakeTimer*>{t});
    QCOMPARE(t->type, Qt::CoarseTimer);
    QVERIFY(!t->aligned);
    QCOMPARE(t->interval(), 1000);
    run.stopTimer();
    QVERIFY(!t->isActive());
    QCOMPARE(t->starts, 0);
    QVERIFY(!run.automaticOn());
    QCOMPARE(CalibrationRun::switchCaption(false), ExpectedText::kSwitchAutomaticOn);
    QCOMPARE(CalibrationRun::switchCaption(true), ExpectedText::kSwitchAutomaticOff);
}

QTEST_MAIN(TestCalibrationRun)
#include "test_calibrationrun.moc"
