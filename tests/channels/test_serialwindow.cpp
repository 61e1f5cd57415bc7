// The RS485 channel as the window drives it, over pseudo-terminals that stand in for the
// ports: "Com N" is pointed at a pseudo-terminal through the per-user device setting.
#include "channels/serialnames.h"
#include "platform/statuslamp.h"
#include "pty.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

namespace {

constexpr int kWait = 10000;
const QString kOpened = QStringLiteral("串口打开成功。");
const QString kFailed = QStringLiteral("串口不存在或被占用。");
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QString kText = QStringLiteral("1700164723250017001647232489481700164723004817001647230480");

void choose(WindowFixture& f, int number, const QString& device)
{
    f.settings.writeString(SerialDeviceSettingName(number), device);
    f.form->serialPortBox->setCurrentIndex(number - 1);
}

// What the display tick leaves for the send: the frame and its decimal text.
void putFrame(MainWindow& form, const QString& text)
{
    form.clockFrame.fill(0x55); // raw bytes that must not reach the line
    form.serialFrameText = text;
}

void verifyClosed(MainWindow& form)
{
    QCOMPARE(form.serialChannelButton->text(), QStringLiteral("打开端口"));
    QCOMPARE(form.serialLamp->penColor(), kRed);
    QCOMPARE(form.serialLamp->brushColor(), kRed);
    QVERIFY(form.networkGroup->isEnabled());
}

} // namespace

class TestSerialWindow : public QObject {
    Q_OBJECT
private slots:
    void openSendCloseOpenAgain();
    void refusedOpen_data();
    void refusedOpen();
    void portRestoredAtNextStart();
    void portThatWentAwayIsOpenedAgain();
};

void TestSerialWindow::openSendCloseOpenAgain()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    WindowFixture f;
    MainWindow& form = *f.form;
    choose(f, 3, pty.slaveName);

    qint32 codeDuringMessage = -1;
    f.prompter.onBox = [&](const QString&) { codeDuringMessage = form.outputChannel; };
    f.scripted.expectInformation(kOpened);
    form.onSerialChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(codeDuringMessage, 0); // frames start once the operator has read the message
    QCOMPARE(form.outputChannel, 1);
    QCOMPARE(form.serialChannelButton->text(), QStringLiteral("关闭端口"));
    QCOMPARE(form.serialLamp->penColor(), kGreen);
    QCOMPARE(form.serialLamp->brushColor(), kGreen);
    QVERIFY(!form.networkGroup->isEnabled());
    QCOMPARE(f.settings.readInteger("485dkh"), std::optional<qint32>(3));
    const termios line = pty.line();
    QCOMPARE(cfgetospeed(&line), speed_t(B9600));
    QCOMPARE(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

    // One decimal text per frame, nothing else.
    putFrame(form, kText);
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), kText.toLatin1(), kWait);
    putFrame(form, "170");
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), (kText + "170").toLatin1(), kWait);

    // Closing shows nothing and stops the frames.
    form.onSerialChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
    putFrame(form, "999");
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // a write would be on the line now
    QCOMPARE(pty.read(), (kText + "170").toLatin1());

    // Opening the same port again works; what arrives after it is the new frame alone.
    f.scripted.expectInformation(kOpened);
    form.onSerialChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    putFrame(form, "42");
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), (kText + "170" + "42").toLatin1(), kWait);
}

void TestSerialWindow::refusedOpen_data()
{
    QTest::addColumn<int>("entry"); // index in the list; 16 is the empty entry
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing device") << 4 << "/nonexistent/ttyNone" << kFailed;
    QTest::newRow("empty entry") << 16 << "" << QStringLiteral("选择相应的端口。");
}

void TestSerialWindow::refusedOpen()
{
    QFETCH(int, entry);
    QFETCH(QString, device);
    QFETCH(QString, message);
    WindowFixture f;
    MainWindow& form = *f.form;
    if (!device.isEmpty())
        f.settings.writeString(SerialDeviceSettingName(entry + 1), device);
    form.serialPortBox->setCurrentIndex(entry);
    f.scripted.expectInformation(message);
    form.onSerialChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.outputChannel, 0);
    verifyClosed(form);
    QVERIFY(!f.settings.exists("485dkh"));
}

void TestSerialWindow::portRestoredAtNextStart()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    WindowFixture f;
    choose(f, 16, pty.slaveName);
    f.scripted.expectInformation(kOpened);
    f.form->onSerialChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(f.settings.readInteger("485dkh"), std::optional<qint32>(16));

    f.start();
    QCOMPARE(f.form->serialPortBox->currentText(), QStringLiteral("Com16"));
}

void TestSerialWindow::portThatWentAwayIsOpenedAgain()
{
    auto pty = std::make_unique<PseudoTerminal>();
    QVERIFY(pty->ok());
    WindowFixture f;
    MainWindow& form = *f.form;
    choose(f, 2, pty->slaveName);
    f.scripted.expectInformation(kOpened);
    form.onSerialChannelClicked();

    pty.reset(); // the adapter is pulled out
    putFrame(form, kText);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(form.sendClockFrame(), std::nullopt);
        QCoreApplication::processEvents();
    }

    PseudoTerminal next;
    QVERIFY(next.ok());
    choose(f, 2, next.slaveName);
    form.onSerialChannelClicked(); // close
    f.scripted.expectInformation(kOpened);
    form.onSerialChannelClicked();
    QVERIFY(f.scripted.verifyDone());
    QCOMPARE(form.sendClockFrame(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(next.read(), kText.toLatin1(), kWait);
}

QTEST_MAIN(TestSerialWindow)
#include "test_serialwindow.moc"
