// The RS485 channel through the main window's own controls, found by their component names,
// over pseudo-terminals that stand in for the ports: "Com N" is pointed at a pseudo-terminal
// through the per-user device setting. The rules themselves are tested on the controller.
#include "channels/serialnames.h"
#include "expectedtexts.h"
#include "mainwindowfixture.h"
#include "pty.h"
#include "widgets/statuslamp.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

namespace {

constexpr int kWait = 10000;
const QString kOpened = ExpectedText::kSerialOpened;
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QByteArray kOneSlot = "[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n";

struct Window : MainWindowFixture {
    QComboBox* port() const { return control<QComboBox>("ComboBox1"); }
    StatusLamp* lamp() const { return control<StatusLamp>("Shape1"); }
    QPushButton* openClose() const { return control<QPushButton>("BitBtn17"); }
    QGroupBox* networkGroup() const { return control<QGroupBox>("GroupBox6"); }

    void verifyShown(bool open) const
    {
        QCOMPARE(openClose()->text(),
                 open ? ExpectedText::kSerialCloseCaption : ExpectedText::kSerialOpenCaption);
        QCOMPARE(lamp()->penColor(), open ? kGreen : kRed);
        QCOMPARE(lamp()->brushColor(), open ? kGreen : kRed);
        QCOMPARE(networkGroup()->isEnabled(), !open);
    }
};

} // namespace

class TestSerialWindow : public QObject {
    Q_OBJECT
private slots:
    void framesOfTheDisplayTickAsDecimalText();
    void portRestoredAtNextStart();
};

// The port chosen in the box opens by the button; each new second's frame reaches the line as
// decimal text, and the button closes it again.
void TestSerialWindow::framesOfTheDisplayTickAsDecimalText()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    Window f;
    f.writeDataFile(kOneSlot);
    f.settings.seed(SerialDeviceSettingName(3), pty.slaveName);
    f.start();
    f.verifyShown(false);
    f.port()->setCurrentIndex(2);
    QCOMPARE(f.port()->currentText(), QStringLiteral("Com3"));

    f.prompter.expectInformation(kOpened);
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    f.verifyShown(true);
    QCOMPARE(f.settings.readInteger("485dkh"), std::optional<qint32>(3));

    f.period(1000);
    QTRY_VERIFY_WITH_TIMEOUT(!pty.read().isEmpty(), kWait);
    const qsizetype first = pty.read().size();
    f.period(1000);
    QTRY_VERIFY_WITH_TIMEOUT(pty.read().size() > first, kWait);
    const QByteArray line = pty.read();
    for (const char c : line)
        QVERIFY2(c >= '0' && c <= '9', line.constData()); // decimal digits, never the raw bytes

    f.openClose()->click(); // no box
    QVERIFY(f.prompter.verifyDone());
    f.verifyShown(false);
    f.period(1000);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // a write would be on the line now
    QCOMPARE(pty.read(), line);
}

void TestSerialWindow::portRestoredAtNextStart()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    Window f;
    f.start();
    f.settings.seed(SerialDeviceSettingName(16), pty.slaveName);
    f.port()->setCurrentText(QStringLiteral("Com16"));
    f.prompter.expectInformation(kOpened);
    f.openClose()->click();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(f.settings.readInteger("485dkh"), std::optional<qint32>(16));

    f.start();
    QCOMPARE(f.port()->currentText(), QStringLiteral("Com16"));
    f.verifyShown(false);
}

QTEST_MAIN(TestSerialWindow)
#include "test_serialwindow.moc"
