// Start-up of the main window from an empty and from a filled settings store, its layout,
// and leaving the program.
#include "app/tform1.h"
#include "fakes.h"
#include "platform/panel.h"
#include "platform/settingsstore.h"
#include "platform/shape.h"
#include "platform/stringgrid.h"
#include "scriptedprompter.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

const QString kEmptyMessage = QStringLiteral("还未设置倒计时时段！");

struct Fixture {
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    TForm1Services services() { return {&settings, &prompter, &clock, &timers}; }
};

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchShowsDesignTimeContent();
    void restoresStoredEntries();
    void protocolName_data();
    void protocolName();
    void serialPort_data();
    void serialPort();
    void valueOfTheWrongTypeInTheSettingsFile_data();
    void valueOfTheWrongTypeInTheSettingsFile();
    void timersAtTheEndOfStartup();
    void layoutOfTheWindow();
    void exitAsksFirst_data();
    void exitAsksFirst();
    void closeBoxAsksNothing();
    void moduleWindowIsShownWithoutBlocking();
};

void TestStartup::firstLaunchShowsDesignTimeContent()
{
    Fixture f;
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    QVERIFY(f.prompter.verifyDone());

    QCOMPARE(form.windowTitle(), QString("Tarvolen----V3.0"));
    QCOMPARE(form.Edit3->text(), QString("D:/config.ini"));
    QCOMPARE(form.DataFilePath, QString("D:/config.ini"));
    QCOMPARE(form.Edit5->text(), QString("192.168.0.69"));
    QCOMPARE(form.Edit4->text(), QString("123"));
    QCOMPARE(form.Edit6->text(), QString("1"));
    QCOMPARE(form.Edit1->text(), QString("192.168.0.46;192.168.0.47;192.168.0.48"));
    QCOMPARE(form.Edit2->text(), QString("5000"));
    QCOMPARE(form.ComboBox2->currentText(), QString("UDP_Server"));
    QVERIFY(!form.ComboBox2->isEnabled());
    QCOMPARE(form.ComboBox1->currentText(), QString("Com1"));
    QCOMPARE(form.ComboBox1->count(), 17);
    QCOMPARE(form.ComboBox1->itemText(16), QString());
    QCOMPARE(form.MaskEdit1->text(), QString("19:00:00"));
    QCOMPARE(form.MaskEdit2->text(), QString("00:30:00"));
    QCOMPARE(form.Button1->text(), QString("添加"));
    QCOMPARE(form.Panel1->text(), QString("88:88:88"));
    QCOMPARE(form.Panel2->text(), QString("88:88:88"));
    QCOMPARE(form.Panel3->text(), QString("88:88:88"));
    QCOMPARE(form.Panel8->text(), QString("88:88:88"));
    QCOMPARE(form.OutputChannel, 0);

    // grid: the header and one blank row
    QCOMPARE(form.StringGrid1->rows(), 2);
    QCOMPARE(form.StringGrid1->cell(0, 0), QString("开播时间"));
    QCOMPARE(form.StringGrid1->cell(1, 0), QString("时长"));
    QCOMPARE(form.StringGrid1->cell(2, 0), QString("结束时间"));
    for (int c = 0; c < 3; ++c)
        QCOMPARE(form.StringGrid1->cell(c, 1), QString());

    // the frame buffer holds the four markers and zeros
    for (int i = 0; i < 36; ++i)
        QCOMPARE(int(form.ClockFrame[i]), i % 9 == 0 ? 0xAA : 0);
    // lamps red
    QCOMPARE(form.Shape2->brushColor(), QColor(255, 0, 0));
    QCOMPARE(form.Shape2->penColor(), QColor(255, 0, 0));
    QCOMPARE(form.Shape1->brushColor(), QColor(255, 0, 0));
    // Edit3Change stored the design-time path when... it did not change: nothing written at all
    QVERIFY(!f.settings.exists("qvrszwj"));
}

void TestStartup::restoresStoredEntries()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("晚间节目.ini");
    writeFile(data, "[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n");
    Fixture f;
    f.settings.writeString("qvrszwj", data);
    f.settings.writeString("ntpip", "127.0.0.1");
    f.settings.writeString("ntpdkh", "1123");
    f.settings.writeString("mbip", "127.0.0.1;127.0.0.2");
    f.settings.writeString("mbdkh", "6000");
    f.settings.writes = 0;

    TForm1 form(f.services());
    QVERIFY(f.prompter.verifyDone()); // no empty-schedule message
    QCOMPARE(form.Edit3->text(), data);
    QCOMPARE(form.DataFilePath, data);
    QCOMPARE(form.Edit5->text(), QString("127.0.0.1"));
    QCOMPARE(form.Edit4->text(), QString("1123"));
    QCOMPARE(form.Edit1->text(), QString("127.0.0.1;127.0.0.2"));
    QCOMPARE(form.Edit2->text(), QString("6000"));
    QCOMPARE(form.Schedule.SlotCount, 1);
    QCOMPARE(form.StringGrid1->rows(), 2);
    QCOMPARE(form.StringGrid1->cell(0, 1), QString("19:00:00"));
    QCOMPARE(form.StringGrid1->cell(2, 1), QString("19:30:00"));
    // the changed path was stored again by the change event of Edit3
    QCOMPARE(f.settings.readString("qvrszwj").value(), data);
    QCOMPARE(f.settings.writes, 1);
}

void TestStartup::protocolName_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("selected");
    QTest::newRow("TCP_Server") << QVariant("TCP_Server") << "TCP_Server";
    QTest::newRow("blanks around TCP_Client") << QVariant("  TCP_Client  ") << "TCP_Client";
    QTest::newRow("UDP_Client") << QVariant("UDP_Client") << "UDP_Client";
    QTest::newRow("lower case names nothing") << QVariant("tcp_client") << "UDP_Server";
    QTest::newRow("unknown name") << QVariant("RS485") << "UDP_Server";
    QTest::newRow("stored as an integer") << QVariant(1) << "UDP_Server";
}

void TestStartup::protocolName()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, selected);
    Fixture f;
    if (stored.typeId() == QMetaType::Int)
        f.settings.writeInteger("RJ45xylx", stored.toInt());
    else
        f.settings.writeString("RJ45xylx", stored.toString());
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    QCOMPARE(form.ComboBox2->currentText(), selected);
}

void TestStartup::serialPort_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("selected");
    QTest::newRow("3") << QVariant(3) << "Com3";
    QTest::newRow("16") << QVariant(16) << "Com16";
    QTest::newRow("1") << QVariant(1) << "Com1";
    QTest::newRow("0 is out of range") << QVariant(0) << "Com1";
    QTest::newRow("17 is out of range") << QVariant(17) << "Com1";
    QTest::newRow("negative") << QVariant(-2) << "Com1";
    QTest::newRow("a text where a number belongs") << QVariant("3") << "Com1";
}

void TestStartup::serialPort()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, selected);
    Fixture f;
    if (stored.typeId() == QMetaType::Int)
        f.settings.writeInteger("485dkh", stored.toInt());
    else
        f.settings.writeString("485dkh", stored.toString());
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    QCOMPARE(form.ComboBox1->currentText(), selected);
}

// The settings file as a person or another program may leave it: a value that the store reads
// as something other than a text (or, for the port, a number) leaves the control as designed.
void TestStartup::valueOfTheWrongTypeInTheSettingsFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a list for the addresses") << QByteArray("[String]\nmbip=a, b, c\n") << "Edit1"
                                              << "192.168.0.46;192.168.0.47;192.168.0.48";
    QTest::newRow("a variant for the SNTP server")
        << QByteArray("[String]\nntpip=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QRect\\0)\n") << "Edit5"
        << "192.168.0.69";
    QTest::newRow("a rectangle for the clock port")
        << QByteArray("[String]\nmbdkh=@Rect(1 2 3 4)\n") << "Edit2"
        << "5000";
    QTest::newRow("bytes for the SNTP port") << QByteArray("[String]\nntpdkh=@ByteArray(456)\n") << "Edit4"
                                             << "123";
    QTest::newRow("an invalid value for the data file")
        << QByteArray("[String]\nqvrszwj=@Invalid()\n") << "Edit3"
        << "D:/config.ini";
    QTest::newRow("a list for the serial port") << QByteArray("[Integer]\n485dkh=3, 4\n") << "ComboBox1"
                                                << "Com1";
    // the same values written as plain texts are taken
    QTest::newRow("a quoted text with commas") << QByteArray("[String]\nmbip=\"a, b, c\"\n") << "Edit1"
                                               << "a, b, c";
    QTest::newRow("an escaped @") << QByteArray("[String]\nmbdkh=@@Rect(1 2 3 4)\n") << "Edit2"
                                  << "@Rect(1 2 3 4)";
    QTest::newRow("an empty text") << QByteArray("[String]\nntpip=\n") << "Edit5"
                                   << "";
    QTest::newRow("a number for the serial port") << QByteArray("[Integer]\n485dkh=3\n") << "ComboBox1"
                                                  << "Com3";
}

void TestStartup::valueOfTheWrongTypeInTheSettingsFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, control);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    writeFile(path, file);
    QSettingsStore settings(path);
    Fixture f;
    f.prompter.strict = false;
    TForm1 form({&settings, &f.prompter, &f.clock, &f.timers});
    const QHash<QString, QWidget*> controls{{"Edit1", form.Edit1}, {"Edit2", form.Edit2},
                                            {"Edit3", form.Edit3}, {"Edit4", form.Edit4},
                                            {"Edit5", form.Edit5}, {"ComboBox1", form.ComboBox1}};
    QWidget* w = controls.value(control);
    QVERIFY(w);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        QCOMPARE(edit->text(), expected);
    else
        QCOMPARE(qobject_cast<QComboBox*>(w)->currentText(), expected);
}

void TestStartup::timersAtTheEndOfStartup()
{
    Fixture f;
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    QCOMPARE(f.timers.created.size(), 3);
    auto* t1 = qobject_cast<FakeTimer*>(form.CnTimer1);
    auto* t2 = qobject_cast<FakeTimer*>(form.CnTimer2);
    auto* t3 = qobject_cast<FakeTimer*>(form.CnTimer3);
    QVERIFY(t1 && t2 && t3);
    QVERIFY(t1->isActive());
    QVERIFY(t2->isActive());
    QVERIFY(!t3->isActive());
    QCOMPARE(t1->interval(), 20);
    QCOMPARE(t2->interval(), 20);
    QCOMPARE(t1->type, Qt::PreciseTimer);
    QCOMPARE(t2->type, Qt::PreciseTimer);
    // both just after each 20 ms mark of the clock, in one wake-up: the display tick first, as
    // the timer made first, then the engine tick that reads what it wrote
    QVERIFY(t1->aligned && t2->aligned);
    QCOMPARE(t1->phase, 0);
    QCOMPARE(t2->phase, 0);
    QVERIFY(f.timers.created.indexOf(t1) < f.timers.created.indexOf(t2));
    QVERIFY(!t3->aligned);
}

void TestStartup::layoutOfTheWindow()
{
    Fixture f;
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(706, 614));
    QCOMPARE(form.pos(), QPoint(540, 40));

    const auto place = [](const QWidget* w, const QRect& r) { return w->geometry() == r; };
    QVERIFY2(place(form.GroupBox3, {8, 2, 673, 81}), "GroupBox3");
    QVERIFY2(place(form.Panel4, {8, 10, 649, 55}), "Panel4");
    QVERIFY2(place(form.GroupBox1, {10, 80, 327, 257}), "GroupBox1");
    QVERIFY2(place(form.Panel2, {97, 12, 220, 62}), "Panel2");
    QVERIFY2(place(form.Panel1, {97, 86, 220, 62}), "Panel1");
    QVERIFY2(place(form.Panel3, {97, 163, 220, 62}), "Panel3");
    QVERIFY2(place(form.GroupBox2, {344, 82, 337, 255}), "GroupBox2");
    QVERIFY2(place(form.StringGrid1, {8, 8, 313, 201}), "StringGrid1");
    QVERIFY2(place(form.MaskEdit1, {42, 217, 81, 24}), "MaskEdit1");
    QVERIFY2(place(form.MaskEdit2, {167, 217, 81, 24}), "MaskEdit2");
    QVERIFY2(place(form.Button1, {254, 217, 75, 25}), "Button1");
    QVERIFY2(place(form.GroupBox4, {10, 341, 673, 228}), "GroupBox4");
    QVERIFY2(place(form.GroupBox7, {4, 9, 661, 51}), "GroupBox7");
    QVERIFY2(place(form.Edit3, {79, 20, 162, 22}), "Edit3");
    QVERIFY2(place(form.SpeedButton3, {262, 20, 23, 22}), "SpeedButton3");
    QVERIFY2(place(form.Label19, {293, 14, 356, 33}), "Label19");
    QVERIFY2(place(form.GroupBox8, {4, 62, 661, 51}), "GroupBox8");
    QVERIFY2(place(form.Edit5, {64, 17, 121, 22}), "Edit5");
    QVERIFY2(place(form.Edit4, {241, 17, 41, 22}), "Edit4");
    QVERIFY2(place(form.Edit6, {359, 18, 49, 22}), "Edit6");
    QVERIFY2(place(form.Button4, {469, 16, 71, 25}), "Button4");
    QVERIFY2(place(form.Button7, {552, 16, 92, 25}), "Button7");
    QVERIFY2(place(form.GroupBox6, {5, 113, 658, 72}), "GroupBox6");
    QVERIFY2(place(form.Edit1, {66, 15, 571, 22}), "Edit1");
    QVERIFY2(place(form.ComboBox2, {67, 45, 88, 22}), "ComboBox2");
    QVERIFY2(place(form.Shape2, {155, 44, 24, 25}), "Shape2");
    QVERIFY2(place(form.Edit2, {254, 45, 41, 22}), "Edit2");
    QVERIFY2(place(form.BitBtn1, {322, 38, 100, 30}), "BitBtn1");
    QVERIFY2(place(form.Button6, {158, 190, 100, 30}), "Button6");
    QVERIFY2(place(form.Button3, {278, 189, 100, 30}), "Button3");
    QVERIFY2(place(form.Button5, {397, 189, 100, 30}), "Button5");

    // what the operator never sees
    for (QWidget* hidden : {static_cast<QWidget*>(form.Panel8), static_cast<QWidget*>(form.Label15),
                            static_cast<QWidget*>(form.Button2), static_cast<QWidget*>(form.GroupBox5),
                            static_cast<QWidget*>(form.Label10)})
        QVERIFY(!hidden->isVisible());
    QVERIFY(!form.Edit3->isEnabled());
    QCOMPARE(form.Label10->text(), QString("发送数据："));

    QCOMPARE(form.GroupBox7->title(), QString("数据文件设置"));
    QCOMPARE(form.GroupBox8->title(), QString("本机时间NTP校准"));
    QCOMPARE(form.GroupBox6->title(), QString("RJ45传输模式"));
    QCOMPARE(form.GroupBox5->title(), QString("485传输模式"));
    QCOMPARE(form.Button5->text(), QString("退 出 系 统"));
    QCOMPARE(form.Button3->text(), QString("子钟设置"));
    QCOMPARE(form.Button6->text(), QString("远程关机"));
    QCOMPARE(form.BitBtn1->text(), QString("打开协议端口"));
    QCOMPARE(form.BitBtn17->text(), QString("打开端口"));
    QCOMPARE(form.Panel2->font().pixelSize(), 48);
    QVERIFY(form.Panel2->font().bold());
    QCOMPARE(form.Panel4->font().pixelSize(), 56);
    QCOMPARE(form.Label1->font().pixelSize(), 35);
}

void TestStartup::exitAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps the window") << false;
    QTest::newRow("Yes closes it") << true;
}

void TestStartup::exitAsksFirst()
{
    QFETCH(bool, yes);
    Fixture f;
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    form.show();
    f.prompter.answerConfirm(yes, QStringLiteral("是否退出系统？"));
    form.Button5Click();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(form.isVisible(), !yes);
    if (!yes)
        QVERIFY(form.CnTimer1->isActive());
}

void TestStartup::closeBoxAsksNothing()
{
    Fixture f;
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    form.show();
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(f.prompter.verifyDone());
}

void TestStartup::moduleWindowIsShownWithoutBlocking()
{
    Fixture f;
    f.prompter.expectInformation(kEmptyMessage);
    TForm1 form(f.services());
    QWidget moduleWindow;
    form.setModuleWindow(&moduleWindow);
    form.Button3Click(); // returns at once: not modal
    QVERIFY(moduleWindow.isVisible());
    QVERIFY(!moduleWindow.isModal());
    form.Button3Click(); // shown again, still one window
    QVERIFY(moduleWindow.isVisible());
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
