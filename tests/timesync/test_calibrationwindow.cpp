// The calibration handlers of the main window, against a scripted SNTP server on loopback:
// what the operator is told or asked, what the hidden log receives, when the clock is set and
// when the server is remembered; and the switching of the automatic calibration.
#include "app/mainwindow.h"
#include "fakes.h"
#include "platform/numbers.h"
#include "scriptedprompter.h"
#include "scriptedsntpserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using Fault = ScriptedSntpServer::Fault;
using Reply = ScriptedSntpServer::Reply;

namespace {

const QString kTimedOut = QStringLiteral("校时超时，请检查网络和服务器地址");
const QString kAsk = QStringLiteral("时间误差非常大，请核对时间，是否同步系统时间？");
const QString kOn = QStringLiteral("关闭自动校时");
const QString kOff = QStringLiteral("开启自动校时");
const QString kSwitchedOn = QStringLiteral("系统已打开自动校时");
const QDateTime kStart(QDate(2024, 7, 2), QTime(18, 59, 30));

enum Confirm { NoQuestion, AnswerYes, AnswerNo };

// The window on fakes, its calibration aimed at a scripted server on 127.0.0.1 (never at the
// LAN address the window starts with).
struct Fixture {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock{kStart};
    FakeTimerFactory timers;
    ScriptedSntpServer server;
    std::unique_ptr<MainWindow> form;

    explicit Fixture(Prompter* otherPrompter = nullptr)
    {
        settings.writeString(QStringLiteral("qvrszwj"), dir.filePath(QStringLiteral("none.ini")));
        settings.writeString(QStringLiteral("ntpip"), QStringLiteral("192.168.0.69"));
        settings.writeString(QStringLiteral("ntpdkh"), QStringLiteral("123"));
        // Whatever start-up tells about the empty schedule is not this test's business.
        prompter.strict = false;
        form = std::make_unique<MainWindow>(
            MainWindowServices{&settings, otherPrompter ? otherPrompter : &prompter, &clock, &timers});
        prompter.clear();
        prompter.strict = true;
        form->sntpServerEdit->setText(QStringLiteral("127.0.0.1"));
        form->sntpPortEdit->setText(QString::number(server.port()));
    }
    FakeTimer* cnTimer3() const { return static_cast<FakeTimer*>(form->calibrationTimer); }
    QString stored(const QString& name) { return settings.readString(name).value_or(QString()); }
    void expectServerNotStored()
    {
        QCOMPARE(stored(QStringLiteral("ntpip")), QString("192.168.0.69"));
        QCOMPARE(stored(QStringLiteral("ntpdkh")), QString("123"));
    }
};

// The first exchange sees the server ahead by aheadMs; the sync's own exchange by 500 ms more,
// so what the clock is set to tells which exchange it came from.
void serveAhead(ScriptedSntpServer& server, qint64 aheadMs)
{
    server.setScript({{Reply{aheadMs * 1000}}, {Reply{(aheadMs + 500) * 1000}}});
}

} // namespace

class TestCalibrationWindow : public QObject {
    Q_OBJECT
private slots:
    void manualCalibration_data();
    void manualCalibration();
    void automaticCalibration_data();
    void automaticCalibration();
    void noAnswer_data();
    void noAnswer();
    void errors_data();
    void errors();
    void switching_data();
    void switching();
    void switchingOff();
    void longIntervalsTakeTwoTicks_data();
    void longIntervalsTakeTwoTicks();
    void noSecondRunWhileABoxIsOpen();
};

void TestCalibrationWindow::manualCalibration_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<int>("confirm");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("message"); // empty: no message
    QTest::addColumn<bool>("synced");

    QTest::newRow("9 ms: left alone")
        << kStart << qint64(9) << int(NoQuestion) << false
        << "无需同步时间：本机时间18:59:30:000服务器时间18:59:30:009时间误差9" << false;
    QTest::newRow("10 ms: set without asking")
        << kStart << qint64(10) << int(NoQuestion) << false
        << "时间同步成功：本机原时间18:59:30:000变更后时间18:59:30:010时间误差10" << true;
    QTest::newRow("9999 ms: set without asking")
        << kStart << qint64(9999) << int(NoQuestion) << false
        << "时间同步成功：本机原时间18:59:30:000变更后时间18:59:39:999时间误差9999" << true;
    QTest::newRow("10000 ms, Yes")
        << kStart << qint64(10000) << int(AnswerYes) << false
        << "时间同步成功：本机原时间18:59:30:000变更后时间18:59:40:000时间误差10000" << true;
    QTest::newRow("10000 ms, No") << kStart << qint64(10000) << int(AnswerNo) << false
                                  << "未同步时间：本机时间18:59:30:000服务器时间18:59:40:000时间误差10000"
                                  << false;
    QTest::newRow("a day, Yes")
        << kStart << qint64(86400000) << int(AnswerYes) << false
        << "时间同步成功：本机原时间18:59:30:000变更后时间18:59:30:000时间误差86400000" << true;
    QTest::newRow("10 ms without the right to set the clock: nothing shown")
        << kStart << qint64(10) << int(NoQuestion) << true << QString() << false;
    QTest::newRow("10000 ms, Yes, without the right: nothing after the question")
        << kStart << qint64(10000) << int(AnswerYes) << true << QString() << false;
    QTest::newRow("answer in the first second after midnight")
        << QDateTime(QDate(2024, 7, 2), QTime(23, 59, 59, 995)) << qint64(9) << int(NoQuestion) << false
        << "无需同步时间：本机时间23:59:59:995服务器时间00:00:00:004时间误差9" << false;
}

void TestCalibrationWindow::manualCalibration()
{
    QFETCH(QDateTime, start);
    QFETCH(qint64, aheadMs);
    QFETCH(int, confirm);
    QFETCH(bool, refuse);
    QFETCH(QString, message);
    QFETCH(bool, synced);
    Fixture f;
    f.clock.set(start);
    f.clock.refuseSet = refuse;
    serveAhead(f.server, aheadMs);
    if (confirm != NoQuestion)
        f.prompter.answerConfirm(confirm == AnswerYes, kAsk);
    if (!message.isEmpty())
        f.prompter.expectInformation(message);

    f.form->onCalibrateNowClicked();

    QVERIFY(f.prompter.verifyDone());
    QVERIFY(f.prompter.shown.size() == (confirm != NoQuestion) + !message.isEmpty());
    const bool attempted = synced || refuse;
    // A sync makes an exchange of its own and sets the clock from that one.
    QCOMPARE(f.server.requestCount(), attempted ? 2 : 1);
    QCOMPARE(f.clock.setRequests.size(), attempted ? 1 : 0);
    if (attempted)
        QCOMPARE(start.msecsTo(f.clock.setRequests.first()), aheadMs + 500);
    QCOMPARE(f.clock.now(), synced ? start.addMSecs(aheadMs + 500) : start);
    // The server answered: it is remembered, whatever became of the clock.
    QCOMPARE(f.stored(QStringLiteral("ntpip")), QString("127.0.0.1"));
    QCOMPARE(f.stored(QStringLiteral("ntpdkh")), QString::number(f.server.port()));
    QVERIFY(f.form->calibrationLog->toPlainText().isEmpty());
}

void TestCalibrationWindow::automaticCalibration_data()
{
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("line"); // empty: no line
    QTest::addColumn<bool>("synced");
    QTest::newRow("9 ms: logged, left alone")
        << qint64(9) << false << "无需同步：本机时间18:59:30:000，服务器时间18:59:30:009，误差9" << false;
    QTest::newRow("10 ms: set") << qint64(10) << false
                                << "同步成功：原时间18:59:30:000，变更后时间18:59:30:010，误差10" << true;
    QTest::newRow("9999 ms: set") << qint64(9999) << false
                                  << "同步成功：原时间18:59:30:000，变更后时间18:59:39:999，误差9999" << true;
    QTest::newRow("10000 ms: set without asking")
        << qint64(10000) << false << "同步成功：原时间18:59:30:000，变更后时间18:59:40:000，误差10000"
        << true;
    QTest::newRow("without the right to set the clock: no line")
        << qint64(10000) << true << QString() << false;
}

void TestCalibrationWindow::automaticCalibration()
{
    QFETCH(qint64, aheadMs);
    QFETCH(bool, refuse);
    QFETCH(QString, line);
    QFETCH(bool, synced);
    Fixture f;
    f.clock.refuseSet = refuse;
    serveAhead(f.server, aheadMs);
    f.prompter.expectInformation(kSwitchedOn);
    f.form->onAutoCalibrationClicked();
    f.cnTimer3()->fire();

    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.prompter.shown.size(), 1); // nothing but the switching on
    QCOMPARE(f.form->calibrationLog->toPlainText(), line);
    QCOMPARE(f.clock.now(), synced ? kStart.addMSecs(aheadMs + 500) : kStart);
    QCOMPARE(f.clock.setRequests.size(), (synced || refuse) ? 1 : 0);
    // An automatic run remembers nothing.
    f.expectServerNotStored();
    QVERIFY(f.cnTimer3()->isActive());

    // Each run adds at most one line.
    f.server.setReplies({Reply{0}});
    f.cnTimer3()->fire();
    const QStringList lines = f.form->calibrationLog->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), line.isEmpty() ? 1 : 2);
    QVERIFY(lines.last().startsWith(QStringLiteral("无需同步：本机时间")));
}

void TestCalibrationWindow::noAnswer_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QList<Reply>>("replies");
    QTest::newRow("manual, silent server") << false << QList<Reply>{};
    QTest::newRow("automatic, unsynchronised server")
        << true << QList<Reply>{Reply{20000000, Fault::Unsynchronised}};
}

void TestCalibrationWindow::noAnswer()
{
    QFETCH(bool, automatic);
    QFETCH(QList<Reply>, replies);
    Fixture f;
    f.server.setReplies(replies);
    f.prompter.expectInformation(kTimedOut);
    QElapsedTimer waited;
    waited.start();
    automatic ? f.form->onCalibrationTick() : f.form->onCalibrateNowClicked();
    // The whole receive time-out of 3 s was waited.
    QVERIFY2(waited.elapsed() >= 2900, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.server.requestCount(), 1);
    QVERIFY(f.clock.setRequests.isEmpty());
    QVERIFY(f.form->calibrationLog->toPlainText().isEmpty());
    f.expectServerNotStored();
}

void TestCalibrationWindow::errors_data()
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
            << "123" << false << "错误：Invalid hostname";
        QTest::newRow(QByteArray(mode).append("port out of range").constData())
            << automatic << "127.0.0.1"
            << "65659" << false << "错误：Invalid port number 65659";
    }
}

void TestCalibrationWindow::errors()
{
    QFETCH(bool, automatic);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, errorBox);
    QFETCH(QString, text);
    Fixture f;
    f.server.setReplies({Reply{20000}});
    if (automatic) {
        f.prompter.expectInformation(kSwitchedOn);
        f.form->onAutoCalibrationClicked();
    }
    f.form->sntpServerEdit->setText(host);
    f.form->sntpPortEdit->setText(port);
    errorBox ? f.prompter.expectError(text) : f.prompter.expectInformation(text);
    automatic ? f.cnTimer3()->fire() : f.form->onCalibrateNowClicked();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(f.clock.setRequests.isEmpty());
    QVERIFY(f.form->calibrationLog->toPlainText().isEmpty());
    f.expectServerNotStored();
    if (automatic) // the timer stays on
        QVERIFY(f.cnTimer3()->isActive());
}

void TestCalibrationWindow::switching_data()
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

void TestCalibrationWindow::switching()
{
    QFETCH(QString, minutes);
    QFETCH(bool, on);
    QFETCH(bool, running);
    QFETCH(int, intervalMs);
    Fixture f;
    f.form->calibrationIntervalEdit->setText(minutes);
    on ? f.prompter.expectInformation(kSwitchedOn) : f.prompter.expectError(InvalidIntegerText(minutes));
    f.form->onAutoCalibrationClicked();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.form->autoCalibrationButton->text(), on ? kOn : kOff);
    QCOMPARE(f.cnTimer3()->isActive(), running);
    if (running)
        QCOMPARE(f.cnTimer3()->interval(), intervalMs);
    // The interval is read at switching on only.
    f.form->calibrationIntervalEdit->setText(QStringLiteral("7"));
    QCOMPARE(f.cnTimer3()->isActive(), running);
    if (running)
        QCOMPARE(f.cnTimer3()->interval(), intervalMs);
    // Nothing runs at switching on: the first run is a full interval away.
    QCOMPARE(f.server.requestCount(), 0);
}

void TestCalibrationWindow::switchingOff()
{
    Fixture f;
    f.prompter.expectInformation(kSwitchedOn);
    f.form->onAutoCalibrationClicked();
    f.form->onAutoCalibrationClicked(); // off, without a word
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.form->autoCalibrationButton->text(), kOff);
    QVERIFY(!f.cnTimer3()->isActive());
    // and on again, with the interval read anew
    f.form->calibrationIntervalEdit->setText(QStringLiteral("2"));
    f.prompter.expectInformation(kSwitchedOn);
    f.form->onAutoCalibrationClicked();
    QVERIFY(f.prompter.verifyDone());
    QVERIFY(f.cnTimer3()->isActive());
    QCOMPARE(f.cnTimer3()->interval(), 120000);
}

void TestCalibrationWindow::longIntervalsTakeTwoTicks_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("ticksPerRun");
    QTest::newRow("35791 minutes: one timer period") << "35791" << 2147460000 << 1;
    QTest::newRow("35792 minutes: two ticks of half") << "35792" << 1073760000 << 2;
    QTest::newRow("-1 wraps to 49.7 days: two ticks") << "-1" << 2147453648 << 2;
}

void TestCalibrationWindow::longIntervalsTakeTwoTicks()
{
    QFETCH(QString, minutes);
    QFETCH(int, timerMs);
    QFETCH(int, ticksPerRun);
    Fixture f;
    f.server.setReplies({Reply{0}});
    f.form->calibrationIntervalEdit->setText(minutes);
    f.prompter.expectInformation(kSwitchedOn);
    f.form->onAutoCalibrationClicked();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.cnTimer3()->interval(), timerMs);
    for (int tick = 1; tick <= 4; ++tick) {
        f.cnTimer3()->fire();
        QCOMPARE(f.server.requestCount(), tick / ticksPerRun);
    }
    QCOMPARE(f.form->calibrationLog->toPlainText().split('\n').size(), 4 / ticksPerRun);
}

namespace {
// Delivers one more tick of calibrationTimer while the first box of a run is open, as the event loop of
// a real box would.
class TickDuringBoxPrompter final : public Prompter {
public:
    std::function<void()> duringFirstBox;
    QStringList texts;
    void information(const QString& text) override { shown(text); }
    void message(const QString& text) override { shown(text); }
    void error(const QString& text) override { shown(text); }
    bool confirm(const QString& text) override { return shown(text), false; }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override { return {}; }

private:
    void shown(const QString& text)
    {
        texts << text;
        if (duringFirstBox)
            std::exchange(duringFirstBox, nullptr)();
    }
};
} // namespace

void TestCalibrationWindow::noSecondRunWhileABoxIsOpen()
{
    TickDuringBoxPrompter prompter;
    Fixture f(&prompter);
    f.form->calibrationTimer->setInterval(60000);
    f.form->calibrationTimer->start();
    f.form->sntpPortEdit->setText(QStringLiteral("x")); // every run ends in the number error box
    prompter.texts.clear();                      // start-up's own boxes
    prompter.duringFirstBox = [&] { f.cnTimer3()->fire(); };
    f.cnTimer3()->fire();
    QCOMPARE(prompter.texts, QStringList{InvalidIntegerText("x")});
    // Once the box is closed, the next tick is a run again.
    f.cnTimer3()->fire();
    QCOMPARE(prompter.texts.size(), 2);
}

QTEST_MAIN(TestCalibrationWindow)
#include "test_calibrationwindow.moc"
