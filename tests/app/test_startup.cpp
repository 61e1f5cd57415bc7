// Start-up of the main window from an empty and from a filled settings store, its layout,
// and leaving the program.
#include "app/mainwindow.h"
#include "channels/channelcontroller.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "mainwindowfixture.h"
#include "platform/intervaltimer.h"
#include "platform/settingsstore.h"
#include "schedule/schedulesession.h"
#include "timesync/calibrationrun.h"
#include "widgets/digitpanel.h"
#include "widgets/statuslamp.h"
#include "widgets/stringgrid.h"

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

// Start-up is what these cases check: its boxes stay with the prompter, and most start from
// settings that hold nothing at all.
constexpr auto kKeepBoxes = MainWindowFixture::StartupBoxes::Keep;
// Goes to the fixture's constructor, while kKeepBoxes goes to start(). The cases that use it
// announce the kNoSlots box first, because start-up from these settings ends with an empty
// schedule.
constexpr auto kNothingStored = MainWindowFixture::DataFile::AsDesigned;

// QVERIFY in a helper leaves only the helper: the failure is recorded, but the calling test goes
// on. The QFile closes as it goes out of scope, so the content is on disk when the caller opens
// the path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A store that records every access in order: "exists name", "string name", "integer name",
// "write name".
class RecordingStore final : public SettingsStore {
public:
    // The comma operator notes the access first and then yields the right operand, so the name is
    // in the list even when the store turns out to hold nothing under it.
    bool exists(const QString& name) override { return accesses << "exists " + name, values.exists(name); }
    std::optional<QString> readString(const QString& name) override
    {
        return accesses << "string " + name, values.readString(name);
    }
    std::optional<qint32> readInteger(const QString& name) override
    {
        return accesses << "integer " + name, values.readInteger(name);
    }
    Result<> writeString(const QString& name, const QString& value) override
    {
        // Only the name is recorded, not the value, and writeInteger() uses the same word. A
        // comparison with accesses therefore cannot tell a text write from an integer write.
        return accesses << "write " + name, values.writeString(name, value);
    }
    Result<> writeInteger(const QString& name, qint32 value) override
    {
        return accesses << "write " + name, values.writeInteger(name, value);
    }
    // Public so that a test can seed it directly: seeding this way bypasses the overrides above
    // and leaves no entry in accesses.
    MemorySettingsStore values;
    QStringList accesses;
};

} // namespace

// Each case builds its own fixture and window, so none depends on what an earlier one stored. A
// slot ending in _data feeds the slot of the same name, which Qt Test runs once for each row with
// a fresh set of fetched values.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchShowsDesignTimeContent();
    void restoresStoredEntries();
    void readsAndWritesTheSettingsInTheirOrder();
    void protocolName_data();
    void protocolName();
    void serialPort_data();
    void serialPort();
    void valueOfTheWrongTypeInTheSettingsFile_data();
    void valueOfTheWrongTypeInTheSettingsFile();
    void timersAtTheEndOfStartup();
    void settingsReadInTheirOrder();
    void layoutOfTheWindow();
    void controlAtItsPlace_data();
    void controlAtItsPlace();
    void captionAsDesigned_data();
    void captionAsDesigned();
    void exitAsksFirst_data();
    void exitAsksFirst();
    void closeBoxAsksNothing();
    void moduleWindowIsShownWithoutBlocking();
};

void TestStartup::firstLaunchShowsDesignTimeContent()
{
    MainWindowFixture f(kNothingStored);
    // Announced before start(), since the box is raised during start-up itself. verifyDone() below
    // then confirms that it really came.
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    QVERIFY(f.prompter.verifyDone());

    QCOMPARE(form.windowTitle(), ExpectedText::kMainWindowCaption);
    QCOMPARE(Control<QLineEdit>(form, "Edit3")->text(), DefaultDataFile());
    QCOMPARE(form.scheduleSession().dataFilePath(), DefaultDataFile());
    QCOMPARE(Control<QLineEdit>(form, "Edit5")->text(), QString("192.168.0.69"));
    QCOMPARE(Control<QLineEdit>(form, "Edit4")->text(), QString("123"));
    QCOMPARE(Control<QLineEdit>(form, "Edit6")->text(), QString("1"));
    QCOMPARE(Control<QLineEdit>(form, "Edit1")->text(), QString("192.168.0.46;192.168.0.47;192.168.0.48"));
    QCOMPARE(Control<QLineEdit>(form, "Edit2")->text(), QString("5000"));
    QCOMPARE(Control<QComboBox>(form, "ComboBox2")->currentText(), QString("UDP_Server"));
    QVERIFY(!Control<QComboBox>(form, "ComboBox2")->isEnabled());
    QCOMPARE(Control<QComboBox>(form, "ComboBox1")->currentText(), QString("Com1"));
    // Seventeen entries, of which the last, index 16, is blank. A stored port of 17 must not end
    // up on it: serialPort_data() expects Com1 for that value.
    QCOMPARE(Control<QComboBox>(form, "ComboBox1")->count(), 17);
    QCOMPARE(Control<QComboBox>(form, "ComboBox1")->itemText(16), QString());
    QCOMPARE(Control<QLineEdit>(form, "MaskEdit1")->text(), QString("19:00:00"));
    QCOMPARE(Control<QLineEdit>(form, "MaskEdit2")->text(), QString("00:30:00"));
    // The timers are fakes that tick when a test fires them, and none has been fired here, so the
    // panels still hold their design-time digits.
    QCOMPARE(Control<DigitPanel>(form, "Panel1")->text(), QString("88:88:88"));
    QCOMPARE(Control<DigitPanel>(form, "Panel2")->text(), QString("88:88:88"));
    QCOMPARE(Control<DigitPanel>(form, "Panel3")->text(), QString("88:88:88"));
    QCOMPARE(Control<DigitPanel>(form, "Panel8")->text(), QString("88:88:88"));
    QCOMPARE(form.channels().state().outputChannel, OutputChannelCode::None);

    // grid: the header and one blank row
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->rows(), 2);
    // cell() takes the column first and the row second: (0, 0), (1, 0) and (2, 0) are the three
    // headers in row 0, and (c, 1) below walks along the first row under them.
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(0, 0), ExpectedText::kStartHeader);
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(1, 0), ExpectedText::kDurationHeader);
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(2, 0), ExpectedText::kEndHeader);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(c, 1), QString());

    // the frame buffer holds the four markers and zeros
    for (int i = 0; i < 36; ++i)
        QCOMPARE(int(form.countdownOutput().frame()[i]), i % 9 == 0 ? 0xAA : 0);
    // lamps red
    QCOMPARE(Control<StatusLamp>(form, "Shape2")->brushColor(), QColor(255, 0, 0));
    QCOMPARE(Control<StatusLamp>(form, "Shape2")->penColor(), QColor(255, 0, 0));
    QCOMPARE(Control<StatusLamp>(form, "Shape1")->brushColor(), QColor(255, 0, 0));
    // the data file path did not change from the design-time one: nothing written at all
    QVERIFY(!f.settings.exists("qvrszwj"));
}

void TestStartup::restoresStoredEntries()
{
    MainWindowFixture f;
    // The path is not seeded here, yet start-up finds it: the helper sees to that along with
    // writing the file. The name has a space-free Chinese stem, so the path must survive the
    // settings and the edit field as Unicode. The slot is consistent in itself: 19:00:00 plus
    // 00:30:00 ends at 19:30:00.
    const QString data = f.writeDataFile(
        "[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n", "晚间节目.ini");
    f.settings.seed("ntpip", "127.0.0.1");
    f.settings.seed("ntpdkh", "1123");
    f.settings.seed("mbip", "127.0.0.1;127.0.0.2");
    f.settings.seed("mbdkh", "6000");
    // Clears whatever the preparation above counted, so that the number compared at the end
    // belongs to start-up alone.
    f.settings.writes = 0;

    MainWindow& form = f.start(kKeepBoxes);
    QVERIFY(f.prompter.verifyDone()); // no empty-schedule message
    QCOMPARE(Control<QLineEdit>(form, "Edit3")->text(), data);
    QCOMPARE(form.scheduleSession().dataFilePath(), data);
    QCOMPARE(Control<QLineEdit>(form, "Edit5")->text(), QString("127.0.0.1"));
    QCOMPARE(Control<QLineEdit>(form, "Edit4")->text(), QString("1123"));
    QCOMPARE(Control<QLineEdit>(form, "Edit1")->text(), QString("127.0.0.1;127.0.0.2"));
    QCOMPARE(Control<QLineEdit>(form, "Edit2")->text(), QString("6000"));
    QCOMPARE(form.scheduleSession().table().SlotCount, 1);
    // One header and one slot make 2 rows, the same number as an empty schedule with its blank
    // row. Only the cell texts below show that the slot was really loaded.
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->rows(), 2);
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(0, 1), QString("19:00:00"));
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(2, 1), QString("19:30:00"));
    // the changed path was stored again as soon as it was restored
    QCOMPARE(f.settings.readString("qvrszwj").value(), data);
    // Exactly one write, the data file path. The server, the addresses and both ports are restored
    // without being stored back.
    QCOMPARE(f.settings.writes, 1);
}

void TestStartup::readsAndWritesTheSettingsInTheirOrder()
{
    MainWindowFixture f;
    const QString data =
        f.writeDataFile("[qvr2024]\nqvrzs=1\nqvrkb1=19:00:00\nqvrsc1=00:30:00\nqvrjs1=19:30:00\n");
    f.settings.seed("ntpip", "127.0.0.1");
    f.settings.seed("ntpdkh", "1123");
    f.settings.seed("mbip", "127.0.0.1;127.0.0.2");
    f.settings.seed("mbdkh", "6000");
    f.settings.seed("RJ45xylx", "TCP_Client");
    // Seeded as an integer, unlike the entries above, because start-up asks for it through
    // readInteger(); a text under this name would be passed over.
    f.settings.seed("485dkh", 3);
    // Writing the data file and seeding may have left calls of their own. The list is compared as
    // a whole, so it has to be empty right before start().
    f.settings.calls.clear();

    // The calls are checked with the store that the fixture brings along, which notes the written
    // value too. settingsReadInTheirOrder() checks the same sequence through a store put in from
    // outside, where a write is noted by name alone.
    f.start(kKeepBoxes);
    // The data file path, stored again since it differs from the design-time one, then the
    // others; nothing is written after them.
    QCOMPARE(f.settings.calls,
             (QStringList{"exists qvrszwj", "readString qvrszwj", "writeString qvrszwj " + data,
                          "exists ntpip", "readString ntpip", "exists ntpdkh", "readString ntpdkh",
                          "exists mbip", "readString mbip", "exists mbdkh", "readString mbdkh",
                          "exists RJ45xylx", "readString RJ45xylx", "exists 485dkh", "readInteger 485dkh"}));
}

void TestStartup::protocolName_data()
{
    // A QVariant and not a QString, so that a row can also say with which type the value is
    // stored.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("selected");
    QTest::newRow("TCP_Server") << QVariant("TCP_Server") << "TCP_Server";
    // Blanks at both ends are cut off before the name is compared with the entries of the list.
    QTest::newRow("blanks around TCP_Client") << QVariant("  TCP_Client  ") << "TCP_Client";
    QTest::newRow("UDP_Client") << QVariant("UDP_Client") << "UDP_Client";
    // The comparison is case-sensitive. A name that matches no entry leaves the control at
    // UDP_Server, the choice it has by design, and does not blank it.
    QTest::newRow("lower case names nothing") << QVariant("tcp_client") << "UDP_Server";
    QTest::newRow("unknown name") << QVariant("RS485") << "UDP_Server";
    // The entry exists but holds no text, so reading it as a string yields nothing and the
    // design-time choice stays.
    QTest::newRow("stored as an integer") << QVariant(1) << "UDP_Server";
}

void TestStartup::protocolName()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, selected);
    MainWindowFixture f(kNothingStored);
    // The value has to reach the store with the type the row gives it. Passing everything through
    // toString() would turn the integer 1 into the text "1", and the row would only repeat the
    // case of an unknown name.
    if (stored.typeId() == QMetaType::Int)
        f.settings.seed("RJ45xylx", stored.toInt());
    else
        f.settings.seed("RJ45xylx", stored.toString());
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    QCOMPARE(Control<QComboBox>(form, "ComboBox2")->currentText(), selected);
}

void TestStartup::serialPort_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("selected");
    QTest::newRow("3") << QVariant(3) << "Com3";
    QTest::newRow("16") << QVariant(16) << "Com16";
    // Com1 is also the design-time choice, so this row marks the lower bound but cannot show by
    // itself that the value was used. The rows for 3 and 16 do that.
    QTest::newRow("1") << QVariant(1) << "Com1";
    // Valid numbers run from 1 to 16. 0, 17 and -2 lie outside and leave the control at Com1; they
    // are not clamped, or 17 would give Com16.
    QTest::newRow("0 is out of range") << QVariant(0) << "Com1";
    QTest::newRow("17 is out of range") << QVariant(17) << "Com1";
    QTest::newRow("negative") << QVariant(-2) << "Com1";
    // A text is not converted, even where it reads as a valid number: a conversion would select
    // Com3 here.
    QTest::newRow("a text where a number belongs") << QVariant("3") << "Com1";
}

void TestStartup::serialPort()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, selected);
    MainWindowFixture f(kNothingStored);
    // Keeps the type of the row, as in protocolName(). With toInt() for every row the text "3"
    // would be stored as the number 3 and would select Com3.
    if (stored.typeId() == QMetaType::Int)
        f.settings.seed("485dkh", stored.toInt());
    else
        f.settings.seed("485dkh", stored.toString());
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    QCOMPARE(Control<QComboBox>(form, "ComboBox1")->currentText(), selected);
}

// The settings file as a person or another program may leave it: a value that the store reads
// as something other than a text (or, for the port, a number) leaves the control as designed.
void TestStartup::valueOfTheWrongTypeInTheSettingsFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    // QSettings splits an unquoted value at its commas and returns a string list. The store does
    // not join it again, so the design-time addresses stay.
    QTest::newRow("a list for the addresses") << QByteArray("[String]\nmbip=a, b, c\n") << "Edit1"
                                              << "192.168.0.46;192.168.0.47;192.168.0.48";
    // The doubled backslashes put the escapes themselves into the file, and the ini reader turns
    // them into bytes when it loads the value.
    QTest::newRow("a variant for the SNTP server")
        << QByteArray("[String]\nntpip=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QRect\\0)\n") << "Edit5"
        << "192.168.0.69";
    QTest::newRow("a rectangle for the clock port")
        << QByteArray("[String]\nmbdkh=@Rect(1 2 3 4)\n") << "Edit2"
        << "5000";
    // A QVariant holding a byte array would convert to the text 456 without complaint. That 123 is
    // expected shows that the store goes by the type of the value and not by whether it could be
    // converted.
    QTest::newRow("bytes for the SNTP port") << QByteArray("[String]\nntpdkh=@ByteArray(456)\n") << "Edit4"
                                             << "123";
    // The default path differs from system to system, so the row carries a marker that the test
    // replaces with DefaultDataFile() before it compares.
    QTest::newRow("an invalid value for the data file")
        << QByteArray("[String]\nqvrszwj=@Invalid()\n") << "Edit3"
        << "<default data file>";
    QTest::newRow("a list for the serial port") << QByteArray("[Integer]\n485dkh=3, 4\n") << "ComboBox1"
                                                << "Com1";
    // the same values written as plain texts are taken
    QTest::newRow("a quoted text with commas") << QByteArray("[String]\nmbip=\"a, b, c\"\n") << "Edit1"
                                               << "a, b, c";
    // QSettings doubles a leading @ to keep a text from being read as a typed value. On loading
    // one of the two is dropped, so the field shows a single @.
    QTest::newRow("an escaped @") << QByteArray("[String]\nmbdkh=@@Rect(1 2 3 4)\n") << "Edit2"
                                  << "@Rect(1 2 3 4)";
    QTest::newRow("an empty text") << QByteArray("[String]\nntpip=\n") << "Edit5"
                                   << "";
    // An ini file keeps no types, so QSettings delivers the 3 as a text. Under [Integer] the store
    // accepts it as a number, unlike the text seeded into the memory store in serialPort_data().
    QTest::newRow("a number for the serial port") << QByteArray("[Integer]\n485dkh=3\n") << "ComboBox1"
                                                  << "Com3";
    // typed by hand without quotes, where a ";" starts a comment: the address list as meant
    QTest::newRow("an unquoted address list") << QByteArray("[String]\nmbip=127.0.0.1;127.0.0.2\n") << "Edit1"
                                              << "127.0.0.1;127.0.0.2";
}

void TestStartup::valueOfTheWrongTypeInTheSettingsFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, control);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("QVR2024.ini");
    // The file must be complete before the store below is made on its path.
    writeFile(path, file);
    // Declared after the folder and before the fixture. Destruction runs the other way round, so
    // the window is gone before its store, and the store before the folder that holds its file.
    QSettingsStore settings(path);
    MainWindowFixture f;
    // Must be set before start(), which is when the window reads its settings; otherwise it would
    // read the fixture's own memory store and never see the file.
    f.store = &settings;
    // Which boxes come up depends on the row, and they are not what is checked here, so they may
    // appear without being announced.
    f.prompter.strict = false;
    MainWindow& form = f.start(kKeepBoxes);
    const QHash<QString, QWidget*> controls{
        {"Edit1", Control<QLineEdit>(form, "Edit1")}, {"Edit2", Control<QLineEdit>(form, "Edit2")},
        {"Edit3", Control<QLineEdit>(form, "Edit3")}, {"Edit4", Control<QLineEdit>(form, "Edit4")},
        {"Edit5", Control<QLineEdit>(form, "Edit5")}, {"ComboBox1", Control<QComboBox>(form, "ComboBox1")}};
    // value() gives a null pointer for a name that is not in the hash. The check below then stops
    // a row with a misspelt or unlisted control before the pointer is used.
    QWidget* w = controls.value(control);
    QVERIFY(w);
    if (expected == QLatin1String("<default data file>"))
        expected = DefaultDataFile();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        QCOMPARE(edit->text(), expected);
    else
        QCOMPARE(qobject_cast<QComboBox*>(w)->currentText(), expected);
}

void TestStartup::timersAtTheEndOfStartup()
{
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    // The display, the engine and the calibration have one timer each. Another timer made during
    // start-up would fail here before the order below is looked at.
    QCOMPARE(f.timers.created.size(), 3);
    auto* t1 = qobject_cast<FakeTimer*>(form.countdownTicker().displayTimer());
    auto* t2 = qobject_cast<FakeTimer*>(form.countdownTicker().engineTimer());
    auto* t3 = qobject_cast<FakeTimer*>(form.calibrationRun().timer());
    // qobject_cast gives null for a timer that did not come from the fake factory, so all three
    // are checked before they are used.
    QVERIFY(t1 && t2 && t3);
    QVERIFY(t1->isActive());
    QVERIFY(t2->isActive());
    // The calibration timer exists from the start but rests, since automatic calibration has not
    // been switched on.
    QVERIFY(!t3->isActive());
    QCOMPARE(t1->interval(), 1000);
    QCOMPARE(t2->interval(), 1000);
    QCOMPARE(t1->type, Qt::PreciseTimer);
    QCOMPARE(t2->type, Qt::PreciseTimer);
    // both just after each second edge of the clock, in one wake-up: the display tick first, as
    // the timer made first, then the engine tick that reads what it wrote
    QVERIFY(t1->aligned && t2->aligned);
    // Equal phases as well as equal intervals: with a different phase one of the two ticks would
    // come later within the second and need a wake-up of its own.
    QCOMPARE(t1->phase, 0);
    QCOMPARE(t2->phase, 0);
    QVERIFY(f.timers.created.indexOf(t1) < f.timers.created.indexOf(t2));
    // the calibration's timer, coarse, made last
    QCOMPARE(f.timers.created.indexOf(t3), 2);
    QVERIFY(!t3->aligned);
    QCOMPARE(t3->type, Qt::CoarseTimer);
    QCOMPARE(t3->interval(), 1000);
}

void TestStartup::settingsReadInTheirOrder()
{
    // Each entry asked for, then read, in the order of the controls they fill; the data file's
    // path, changed, is written again at once.
    QTemporaryDir dir;
    // Made before the fixture so that it outlives the window that reads from it.
    RecordingStore store;
    // The folder is empty, so this path names no file. It only has to differ from the design-time
    // path, as that difference is what causes the write in the expected list.
    store.values.seed("qvrszwj", dir.filePath("none.ini"));
    // The same text for each entry, even for the protocol, where it names nothing: the order of
    // the accesses is compared here, not what the controls make of the values.
    for (const char* name : {"ntpip", "ntpdkh", "mbip", "mbdkh", "RJ45xylx"})
        store.values.seed(name, "1");
    store.values.seed("485dkh", 2);
    MainWindowFixture f;
    f.store = &store;
    f.prompter.strict = false;
    f.start(kKeepBoxes);
    QCOMPARE(store.accesses, (QStringList{"exists qvrszwj", "string qvrszwj", "write qvrszwj", "exists ntpip",
                                          "string ntpip", "exists ntpdkh", "string ntpdkh", "exists mbip",
                                          "string mbip", "exists mbdkh", "string mbdkh", "exists RJ45xylx",
                                          "string RJ45xylx", "exists 485dkh", "integer 485dkh"}));
}

void TestStartup::layoutOfTheWindow()
{
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    form.show();
    // The children of a window that is not shown are never visible, so without showing it and
    // waiting, the check of the hidden controls below would pass for every control.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // size() is the area inside the window frame, while pos() of a top-level window includes the
    // frame.
    QCOMPARE(form.size(), QSize(706, 614));
    QCOMPARE(form.pos(), QPoint(540, 40));

    // what the operator never sees
    for (QWidget* hidden : {static_cast<QWidget*>(Control<DigitPanel>(form, "Panel8")),
                            static_cast<QWidget*>(Control<QLabel>(form, "Label15")),
                            static_cast<QWidget*>(Control<QPushButton>(form, "Button2")),
                            static_cast<QWidget*>(Control<QGroupBox>(form, "GroupBox5")),
                            static_cast<QWidget*>(Control<QLabel>(form, "Label10"))})
        QVERIFY(!hidden->isVisible());
    QVERIFY(!Control<QLineEdit>(form, "Edit3")->isEnabled());

    // pixelSize() returns -1 for a font set in points, so these lines also demand that the sizes
    // are given in pixels and do not follow the screen's resolution.
    QCOMPARE(Control<DigitPanel>(form, "Panel2")->font().pixelSize(), 48);
    QVERIFY(Control<DigitPanel>(form, "Panel2")->font().bold());
    QCOMPARE(Control<DigitPanel>(form, "Panel4")->font().pixelSize(), 56);
    QCOMPARE(Control<QLabel>(form, "Label1")->font().pixelSize(), 35);
}

void TestStartup::controlAtItsPlace_data()
{
    // Each control in its group (the one it belongs to: a control placed in another group, even
    // at the same numbers, would show elsewhere), at its place in that group.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    // x, y, width and height, relative to the parent. GroupBox3 at (8, 2) holds Panel4 at (8, 10),
    // which puts the panel at (16, 12) in the client area. Moving a group moves its children
    // without changing their rows.
    QTest::addColumn<QRect>("place");
    const struct {
        const char* name;
        const char* group; // none: the window's client area
        QRect place;
    } controls[] = {
        {"GroupBox3", "", {8, 2, 673, 81}},
        {"Panel4", "GroupBox3", {8, 10, 649, 55}},
        {"GroupBox1", "", {10, 80, 327, 257}},
        {"Panel2", "GroupBox1", {97, 12, 220, 62}},
        {"Panel1", "GroupBox1", {97, 86, 220, 62}},
        {"Panel3", "GroupBox1", {97, 163, 220, 62}},
        {"GroupBox2", "", {344, 82, 337, 255}},
        {"StringGrid1", "GroupBox2", {8, 8, 313, 201}},
        {"MaskEdit1", "GroupBox2", {42, 217, 81, 24}},
        {"MaskEdit2", "GroupBox2", {167, 217, 81, 24}},
        {"Button1", "GroupBox2", {254, 217, 75, 25}},
        {"GroupBox4", "", {10, 341, 673, 228}},
        {"GroupBox7", "GroupBox4", {4, 9, 661, 51}},
        {"Edit3", "GroupBox7", {79, 20, 162, 22}},
        {"SpeedButton3", "GroupBox7", {262, 20, 23, 22}},
        {"Label19", "GroupBox7", {293, 14, 356, 33}},
        {"GroupBox8", "GroupBox4", {4, 62, 661, 51}},
        {"Edit5", "GroupBox8", {64, 17, 121, 22}},
        {"Edit4", "GroupBox8", {241, 17, 41, 22}},
        {"Edit6", "GroupBox8", {359, 18, 49, 22}},
        {"Button4", "GroupBox8", {469, 16, 71, 25}},
        {"Button7", "GroupBox8", {552, 16, 92, 25}},
        {"GroupBox6", "GroupBox4", {5, 113, 658, 72}},
        {"Edit1", "GroupBox6", {66, 15, 571, 22}},
        {"ComboBox2", "GroupBox6", {67, 45, 88, 22}},
        {"Shape2", "GroupBox6", {155, 44, 24, 25}},
        {"Edit2", "GroupBox6", {254, 45, 41, 22}},
        {"BitBtn1", "GroupBox6", {322, 38, 100, 30}},
        {"GroupBox5", "GroupBox4", {440, 186, 220, 40}},
        {"ComboBox1", "GroupBox5", {70, 13, 60, 22}},
        {"Shape1", "GroupBox5", {134, 12, 24, 25}},
        {"BitBtn17", "GroupBox5", {162, 10, 55, 26}},
        {"Button6", "GroupBox4", {158, 190, 100, 30}},
        {"Button3", "GroupBox4", {278, 189, 100, 30}},
        {"Button5", "GroupBox4", {397, 189, 100, 30}},
    };
    // The name serves both as the label of the row and as the object name to look up, so it must
    // be unique in the table and match the control exactly.
    for (const auto& c : controls)
        QTest::newRow(c.name) << QString(c.name) << QString(c.group) << c.place;
}

void TestStartup::controlAtItsPlace()
{
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(QRect, place);
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Looked up as a plain QWidget, since the rows mix many classes and only the geometry and the
    // parent are needed.
    const auto* control = Control<QWidget>(form, qPrintable(name));
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    const QWidget* parent = control->parentWidget();
    // An empty group stands for the central widget, which is compared by pointer; the named groups
    // are compared by object name.
    if (group.isEmpty())
        QCOMPARE(parent, form.centralWidget());
    else
        QCOMPARE(parent->objectName(), group);
}

void TestStartup::captionAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("GroupBox7") << "GroupBox7" << ExpectedText::kDataFileTitle;
    QTest::newRow("GroupBox8") << "GroupBox8" << ExpectedText::kCalibrationTitle;
    QTest::newRow("GroupBox6") << "GroupBox6" << ExpectedText::kNetworkTitle;
    QTest::newRow("GroupBox5") << "GroupBox5" << ExpectedText::kSerialTitle;
    QTest::newRow("Button5") << "Button5" << ExpectedText::kExitCaption;
    QTest::newRow("Button3") << "Button3" << ExpectedText::kModuleWindowButtonCaption;
    QTest::newRow("Button6") << "Button6" << ExpectedText::kRemoteShutdownCaption;
    QTest::newRow("BitBtn1") << "BitBtn1" << ExpectedText::kNetworkOpenCaption;
    QTest::newRow("BitBtn17") << "BitBtn17" << ExpectedText::kSerialOpenCaption;
    QTest::newRow("Button1") << "Button1" << ExpectedText::kAddCaption;
    QTest::newRow("Button4") << "Button4" << ExpectedText::kCalibrateNowCaption;
    QTest::newRow("Label10") << "Label10" << ExpectedText::kBegunCountCaption;
}

void TestStartup::captionAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    const QObject* control = Control<QWidget>(form, qPrintable(name));
    QVERIFY(control);
    // Each kind of control keeps its caption elsewhere: a group box in title(), buttons of any
    // class in text() of QAbstractButton. What is left is taken to be a label and is not checked
    // for null, so a row with another kind of control needs a branch of its own.
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        QCOMPARE(group->title(), caption);
    else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        QCOMPARE(button->text(), caption);
    else
        QCOMPARE(qobject_cast<const QLabel*>(control)->text(), caption);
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
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    form.show();
    // Set before the click, because click() runs the handler to its end and the question is asked
    // and answered within that call.
    f.prompter.answerConfirm(yes, ExpectedText::kConfirmExit);
    Control<QPushButton>(form, "Button5")->click();
    QVERIFY(f.prompter.verifyDone());
    QCOMPARE(form.isVisible(), !yes);
    // After No the program carries on as before, which includes the running display tick.
    if (!yes)
        QVERIFY(form.countdownTicker().displayTimer()->isActive());
}

void TestStartup::closeBoxAsksNothing()
{
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    form.show();
    // close() returns true only if the window accepted the close event. No confirmation was
    // announced, so closing this way must not go through the question that Button5 asks.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(f.prompter.verifyDone());
}

void TestStartup::moduleWindowIsShownWithoutBlocking()
{
    MainWindowFixture f(kNothingStored);
    f.prompter.expectInformation(ExpectedText::kNoSlots);
    MainWindow& form = f.start(kKeepBoxes);
    // Lives on the stack of the test, so the main window may show it but must not take ownership
    // or delete it. It is destroyed before the fixture, being declared later.
    QWidget moduleWindow;
    form.setModuleWindow(&moduleWindow);
    Control<QPushButton>(form, "Button3")->click(); // returns at once: not modal
    QVERIFY(moduleWindow.isVisible());
    QVERIFY(!moduleWindow.isModal());
    Control<QPushButton>(form, "Button3")->click(); // shown again, still one window
    QVERIFY(moduleWindow.isVisible());
}

// Not the guiless variant that the tests of the separate program use: these cases build real
// widgets in this process, and widgets need a QApplication.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
