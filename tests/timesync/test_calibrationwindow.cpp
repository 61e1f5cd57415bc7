// The calibration as the operator meets it in the main window: the buttons pressed and the boxes
// typed into, found by their component names, against a scripted SNTP server on loopback. The
// rules of the runs are tested on CalibrationRun itself.
#include "app/views/calibrationview.h"
#include "expectedtexts.h"
#include "fakeresolver.h"
#include "loglines.h"
#include "mainwindowfixture.h"
#include "platform/localclock.h"
#include "scriptedsntpserver.h"
#include "timesync/calibrationrun.h"
#include "withoutsystime.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <utility>

using Reply = ScriptedSntpServer::Reply;

namespace {

const QString kNoSyncNeeded = ExpectedText::kNoSyncNeededBox.arg("18:59:30:000", "18:59:30:009", "9");

// The window started on the fakes, with its calibration boxes found by name.
struct Window : MainWindowFixture {
    ScriptedSntpServer server;
    QLineEdit* serverEdit = nullptr;
    QLineEdit* portEdit = nullptr;
    QLineEdit* intervalEdit = nullptr;
    QPushButton* calibrateNow = nullptr;
    QPushButton* autoSwitch = nullptr;
    QPlainTextEdit* log = nullptr;

    Window()
    {
        settings.seed(QStringLiteral("ntpip"), QStringLiteral("192.168.0.69"));
        settings.seed(QStringLiteral("ntpdkh"), QStringLiteral("123"));
        start();
        find();
    }
    void find()
    {
        serverEdit = control<QLineEdit>("Edit5");
        portEdit = control<QLineEdit>("Edit4");
        intervalEdit = control<QLineEdit>("Edit6");
        calibrateNow = control<QPushButton>("Button4");
        autoSwitch = control<QPushButton>("Button7");
        log = control<QPlainTextEdit>("Memo1");
    }
    // The operator types into a box, as a key press at a time.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void aimAtServer()
    {
        type(serverEdit, QStringLiteral("127.0.0.1"));
        type(portEdit, QString::number(server.port()));
    }
    QString stored(const QString& name) { return settings.readString(name).value_or(QString()); }
};

} // namespace

class TestCalibrationWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsAreThere();
    void calibrateNowButton();
    void boxesEditedWhileTheRunAsks();
    void restoredServerIsTheOneAsked();
    void automaticSwitch();
    void logKeepsTheNewestLines();
    void clockThatCannotBeSet();
    void serverNameIsLookedUpOffTheWindow_data();
    void serverNameIsLookedUpOffTheWindow();
};

void TestCalibrationWindow::controlsAreThere()
{
    Window w;
    QVERIFY(w.serverEdit && w.portEdit && w.intervalEdit && w.calibrateNow && w.autoSwitch && w.log);
    QCOMPARE(w.serverEdit->text(), QString("192.168.0.69"));
    QCOMPARE(w.portEdit->text(), QString("123"));
    QCOMPARE(w.intervalEdit->text(), QString("1"));
    QCOMPARE(w.calibrateNow->text(), ExpectedText::kCalibrateNowCaption);
    QCOMPARE(w.autoSwitch->text(), ExpectedText::kSwitchAutomaticOn);
    QVERIFY(w.log->isHidden());
    QVERIFY(w.log->toPlainText().isEmpty());
}

void TestCalibrationWindow::calibrateNowButton()
{
    // The texts typed into Edit5 and Edit4 are the server asked and the server kept.
    Window w;
    w.server.setReplies({Reply{9000}});
    w.aimAtServer();
    w.prompter.expectInformation(kNoSyncNeeded);
    w.calibrateNow->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.server.requestCount(), 1);
    QVERIFY(w.clock.setRequests.isEmpty());
    QCOMPARE(w.stored(QStringLiteral("ntpip")), QString("127.0.0.1"));
    QCOMPARE(w.stored(QStringLiteral("ntpdkh")), QString::number(w.server.port()));
    QVERIFY(w.log->toPlainText().isEmpty());
}

void TestCalibrationWindow::boxesEditedWhileTheRunAsks()
{
    // What the boxes hold when the run's last box is closed is what is kept.
    Window w;
    w.server.setScript({{Reply{20'000'000}}, {Reply{20'500'000}}});
    w.aimAtServer();
    w.prompter.answerConfirm(true, ExpectedText::kAskLargeCorrection);
    w.prompter.expectInformation();
    bool edited = false;
    w.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        if (!std::exchange(edited, true))
            w.portEdit->setText(QStringLiteral("124"));
    };
    w.calibrateNow->click();
    QVERIFY(w.prompter.verifyDone());
    // The sync's own exchange went to the port of the run's start.
    QCOMPARE(w.server.requestCount(), 2);
    QCOMPARE(w.clock.setRequests.size(), 1);
    QCOMPARE(w.stored(QStringLiteral("ntpip")), QString("127.0.0.1"));
    QCOMPARE(w.stored(QStringLiteral("ntpdkh")), QString("124"));
}

void TestCalibrationWindow::restoredServerIsTheOneAsked()
{
    // The server kept by an earlier start is shown in Edit5 and Edit4 and is the one asked.
    Window w;
    w.settings.seed(QStringLiteral("ntpip"), QStringLiteral("127.0.0.1"));
    w.settings.seed(QStringLiteral("ntpdkh"), QString::number(w.server.port()));
    w.start();
    w.find();
    QCOMPARE(w.serverEdit->text(), QString("127.0.0.1"));
    QCOMPARE(w.portEdit->text(), QString::number(w.server.port()));
    w.server.setReplies({Reply{9000}});
    w.prompter.expectInformation(kNoSyncNeeded);
    w.calibrateNow->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.server.requestCount(), 1);
}

void TestCalibrationWindow::automaticSwitch()
{
    Window w;
    w.server.setReplies({Reply{9000}});
    w.aimAtServer();
    w.type(w.intervalEdit, QStringLiteral("2"));
    FakeTimer* timer = w.calibrationTimer();
    QVERIFY(timer);
    QCOMPARE(w.window->calibrationRun().timer(), timer);

    // On: the caption offers to switch off, the timer runs at the interval typed into Edit6.
    w.prompter.expectInformation(ExpectedText::kAutomaticOnMessage);
    w.autoSwitch->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.takeBoxes(), QStringList{"I:" + ExpectedText::kAutomaticOnMessage});
    QCOMPARE(w.autoSwitch->text(), ExpectedText::kSwitchAutomaticOff);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 120000);

    // A run logs into Memo1 and shows nothing.
    timer->fire();
    QVERIFY(w.prompter.shown.isEmpty());
    QCOMPARE(w.log->toPlainText(), ExpectedText::kNoSyncNeededLine.arg("18:59:30:000", "18:59:30:009", "9"));
    QVERIFY(w.stored(QStringLiteral("ntpdkh")) == QString("123"));

    // Off: without a word, the caption back, the timer stopped.
    w.autoSwitch->click();
    QVERIFY(w.prompter.shown.isEmpty());
    QCOMPARE(w.autoSwitch->text(), ExpectedText::kSwitchAutomaticOn);
    QVERIFY(!timer->isActive());

    // A number error leaves the caption alone.
    w.type(w.intervalEdit, QStringLiteral("1.5"));
    w.prompter.expectError();
    w.autoSwitch->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.autoSwitch->text(), ExpectedText::kSwitchAutomaticOn);
    QVERIFY(!timer->isActive());
}

void TestCalibrationWindow::logKeepsTheNewestLines()
{
    Window w;
    QCOMPARE(CalibrationView::kLogLines, 1000);
    for (int n = 1; n <= CalibrationView::kLogLines + 5; ++n)
        emit w.window->calibrationRun().logLine(QStringLiteral("line %1").arg(n));
    const QStringList lines = w.log->toPlainText().split('\n');
    QCOMPARE(lines.size(), CalibrationView::kLogLines);
    QCOMPARE(lines.first(), QString("line 6"));
    QCOMPARE(lines.last(), QString("line 1005"));
}

// On the machine's own clock, in a process without the right to set it: both ways to a sync,
// without asking and after Yes, end in the box that says why, and a log line; the clock stays.
void TestCalibrationWindow::clockThatCannotBeSet()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows checks try the real setter under Wine");
#else
    SUBCLOCK_RUN_WITHOUT_SYS_TIME("clockThatCannotBeSet");
    const QString refused = ExpectedText::kClockNotSetNoRight + "（Operation not permitted）";
    SystemClock machine;
    Window w;
    w.localClock = &machine;
    w.start();
    w.find();
    w.aimAtServer();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    CapturedLog log("subclock.timesync");

    w.server.setReplies({Reply{2'000'000}});
    w.prompter.expectError(refused);
    w.calibrateNow->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.server.requestCount(), 2);

    w.server.setReplies({Reply{20'000'000}});
    w.prompter.answerConfirm(true, ExpectedText::kAskLargeCorrection).expectError(refused);
    w.calibrateNow->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.server.requestCount(), 4);

    QCOMPARE(log.matching("the clock was not set (no right to set the time: Operation not permitted)").size(),
             2);
    // The server answered: it is kept as after any answered run.
    QCOMPARE(w.stored(QStringLiteral("ntpip")), QString("127.0.0.1"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(after - before < 15000, "the machine's clock moved");
#endif
}

// A server given as a name: the button and the timer return at once while it is looked up,
// the ticks go on, a failed look-up tells what it always told, and the run goes on with the
// answer.
void TestCalibrationWindow::serverNameIsLookedUpOffTheWindow_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("立即校时") << false;
    QTest::newRow("automatic run") << true;
}

void TestCalibrationWindow::serverNameIsLookedUpOffTheWindow()
{
    QFETCH(bool, automatic);
    const QString name = QStringLiteral("ntp.station.lan");
    FakeHostResolver resolver;
    Window w;
    w.sntpResolver = &resolver;
    w.start();
    w.find();
    w.server.setReplies({Reply{9000}});
    Window::type(w.serverEdit, name);
    Window::type(w.portEdit, QString::number(w.server.port()));
    FakeTimer* timer = w.calibrationTimer();
    if (automatic) {
        Window::type(w.intervalEdit, QStringLiteral("2"));
        w.prompter.expectInformation(ExpectedText::kAutomaticOnMessage);
        w.autoSwitch->click();
        QVERIFY(w.prompter.verifyDone());
        w.takeBoxes();
    }
    const auto run = [&] {
        if (automatic)
            timer->fire();
        else
            w.calibrateNow->click();
    };

    // Twice while the name is looked up: one look-up, no box, no request; the ticks go on.
    run();
    run();
    QCOMPARE(resolver.pending(), QStringList{name});
    QVERIFY(resolver.heldCallers.isEmpty());
    QVERIFY(w.prompter.shown.isEmpty());
    w.periods(100);
    QCOMPARE(w.server.requestCount(), 0);

    // It does not resolve: the same box as ever, once.
    const QString failure = FakeHostResolver::fail(name).error();
    w.prompter.expectInformation(ExpectedText::kCalibrationErrorPrefix + failure);
    QVERIFY(resolver.answer(name, FakeHostResolver::fail(name)));
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.server.requestCount(), 0);

    // Next time it resolves: the run goes on with the address.
    run();
    // (The ticks moved the fake clock on by two seconds.)
    if (!automatic)
        w.prompter.expectInformation(ExpectedText::kNoSyncNeededBox.arg("18:59:32:000", "18:59:32:009", "9"));
    QVERIFY(resolver.answer(name, FakeHostResolver::address(QStringLiteral("127.0.0.1"))));
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.server.requestCount(), 1);
    if (automatic)
        QCOMPARE(w.log->toPlainText(),
                 ExpectedText::kNoSyncNeededLine.arg("18:59:32:000", "18:59:32:009", "9"));
    else
        QCOMPARE(w.stored(QStringLiteral("ntpip")), name);
    QVERIFY(resolver.heldCallers.isEmpty());
}

QTEST_MAIN(TestCalibrationWindow)
#include "test_calibrationwindow.moc"
