// The schedule handlers of the main window: the grid, the row menu, addOrModifyButton, the data file and
// the boxes the operator sees, in the order they are shown.
#include "app/mainwindow.h"
#include "fakes.h"
#include "platform/stringgrid.h"
#include "scriptedprompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The boxes are compared by their full text, so a change of wording in the window has to be
// repeated in these constants.
const QString kEmpty = QStringLiteral("还未设置倒计时时段！");
const QString kAccepted = QStringLiteral("数据符合要求可以添加！");
const QString kOverlap = QStringLiteral("输入的数据与原数据中的有重合！");
const QString kInvalid = QStringLiteral("输入的数据不符合要求！");
const QString kSecondAcross = QStringLiteral("已经有一组时间跨天的了");
const QString kConfirmDelete = QStringLiteral("确认删除数据！");
const QString kConfirmModify = QStringLiteral("确认修改当前数据！");
const QString kNoSlotInRow = QStringLiteral("当前行没有数据！");
const QString kAdd = QStringLiteral("添加");
const QString kModify = QStringLiteral("修改");

// Another section of the data file that every save must keep as it is.
const QByteArray kOtherSection = "[display]\r\nBrightness = 7 \r\n; operator's note\r\n\r\n";

// Builds the section the way a save is expected to write it, and serves both as starting content
// and as expected result. The default CRLF matches kOtherSection; tests in which the window
// creates the file pass "\n" instead.
QByteArray section(const QStringList& list, const QByteArray& eol = "\r\n")
{
    QByteArray out = "[qvr2024]" + eol + "qvrzs=" + QByteArray::number(list.size()) + eol;
    for (int n = 1; n <= list.size(); ++n) {
        const QStringList f = list[n - 1].split('|');
        const QByteArray k = QByteArray::number(n);
        out += "qvrkb" + k + "=" + f.value(0).toUtf8() + eol;
        out += "qvrsc" + k + "=" + f.value(1).toUtf8() + eol;
        out += "qvrjs" + k + "=" + f.value(2).toUtf8() + eol;
    }
    return out;
}

// Sorted, free of overlaps, and with the last slot crossing midnight (23:30 plus one hour ends at
// 0:30). The tests for sorting, overlap and a second slot across midnight depend on these times.
const QStringList kThree{"08:00:00|01:00:00|9:00:00", "12:00:00|01:00:00|13:00:00",
                         "23:30:00|01:00:00|0:30:00"};

QByteArray readFile(const QString& path)
{
    // The marker text keeps a file that can't be opened apart from an empty one, so a comparison
    // with expected content fails visibly.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The window receives pointers to the four fakes. Members are destroyed in reverse order, so form
// has to stay declared after them, or the window would outlive what it points to.
struct Fixture {
    QTemporaryDir dir;
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    std::unique_ptr<MainWindow> form;

    Fixture() { prompter.strict = false; }
    QString path(const QString& name = QStringLiteral("config.ini")) const { return dir.filePath(name); }

    // The window started on a data file with this content (none when null).
    MainWindow& start(const QByteArray& content, const QString& dataFile = {})
    {
        // Without an explicit path the window works on config.ini in the temporary folder.
        const QString p = dataFile.isEmpty() ? path() : dataFile;
        // The test is for null, not for empty: QByteArray() leaves the file absent, while
        // QByteArray("") would create one of zero length.
        if (!content.isNull())
            writeFile(p, content);
        // The path goes into the settings before the window is made, because the window takes its
        // data file from there and loads it while starting.
        settings.writeString(QStringLiteral("qvrszwj"), p);
        form = std::make_unique<MainWindow>(MainWindowServices{&settings, &prompter, &clock, &timers});
        return *form;
    }
    // Boxes shown so far as "I:text" (information), "E:text" (error), "F:" (file dialog), and
    // forgets them.
    QStringList boxes()
    {
        using K = ScriptedPrompter::Kind;
        // Since each call empties the list, a test calls this after every step it checks; calling
        // it without using the result drops the boxes shown up to then.
        QStringList out;
        // Confirm boxes come out as "C:". The two questions about deleting and modifying are
        // expected as "I:", so they count as information here.
        for (const auto& s : prompter.shown)
            out << (s.kind == K::Error      ? "E:"
                    : s.kind == K::OpenFile ? "F:"
                    : s.kind == K::Confirm  ? "C:"
                                            : "I:") +
                       s.text;
        prompter.shown.clear();
        return out;
    }
};

QStringList gridRows(const StringGrid* g)
{
    // Row 0 is the header. The blank row shown for an empty schedule comes out as "||".
    QStringList out;
    for (int r = 1; r < g->rows(); ++r)
        out << g->cell(0, r) + '|' + g->cell(1, r) + '|' + g->cell(2, r);
    return out;
}

QStringList tableRows(const MainWindow& f)
{
    // Reads the table and not the grid. The two can differ after a failed save or sort, which is
    // why tests often compare both.
    QStringList out;
    for (int n = 1; n <= f.schedule.SlotCount; ++n)
        out << f.schedule.SlotStart[n] + '|' + f.schedule.SlotDuration[n] + '|' + f.schedule.SlotEnd[n];
    return out;
}

// Grid coordinates of the middle of a data row's cell.
QPoint cellPoint(StringGrid* g, int column, int row)
{
    // Grid rows count the header as 0 and model rows do not, so grid row 1 is model row 0.
    // visualRect answers in viewport coordinates, and the handler is given positions relative to
    // the grid, hence the mapping.
    const QRect r = g->visualRect(g->model()->index(row - 1, column));
    return g->viewport()->mapTo(g, r.center());
}

void rightClickRow(MainWindow& f, int row)
{
    // Calls the handler directly, which sets selectedRow and editRow for the menu actions that
    // follow. The menu it opens is hidden again so that it does not stay up during the rest of the
    // test.
    f.onScheduleGridMouseDown(Qt::RightButton, cellPoint(f.scheduleGrid, 1, row));
    f.rowMenu->hide();
}

} // namespace

// Every test builds its own Fixture, with a separate temporary folder and window, so no state
// passes from one test to another. The handlers are mostly called directly, which leaves out the
// signal connections.
class TestScheduleForm : public QObject {
    Q_OBJECT
private slots:
    void loadsTheStoredFile();
    void loadEmpty_data();
    void loadEmpty();
    void loadMoreThanTheTableHolds();
    void rightClick_data();
    void rightClick();
    void rightClickThroughTheMouse();
    void addThroughButton1();
    void modify_data();
    void modify();
    void refusedModificationThenAdds();
    void modifiedSlotDeletedMeanwhile();
    void deleteOne();
    void deleteAll();
    void blankRowOfAnEmptySchedule_data();
    void blankRowOfAnEmptySchedule();
    void tableFull();
    void chooseNewFile();
    void cancelReloadsCurrentFile();
    void unwritableFile_data();
    void unwritableFile();
    void unreadableFileIsNotOverwritten();
    void badTextStopsTheCheck();
    void badTextStopsTheSort();
};

void TestScheduleForm::loadsTheStoredFile()
{
    Fixture fx;
    QByteArray content = section(kThree);
    // With the count in hexadecimal, a save during loading would be noticed: the section would
    // come back with qvrzs=3 and the final comparison of the bytes would fail.
    content.replace("qvrzs=3", "qvrzs=0x3");
    MainWindow& f = fx.start(content);
    QCOMPARE(fx.boxes(), QStringList());
    QCOMPARE(f.dataFilePath, fx.path());
    QCOMPARE(f.schedule.SlotCount, 3);
    QCOMPARE(f.scheduleGrid->rows(), 4);
    QCOMPARE(gridRows(f.scheduleGrid), kThree);
    QCOMPARE(f.scheduleGrid->cell(0, 0), QString("开播时间"));
    QCOMPARE(readFile(fx.path()), content); // loading writes nothing
}

void TestScheduleForm::loadEmpty_data()
{
    // Each row must end with an empty table, one blank grid row and the same message, whatever
    // made the schedule empty.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("no file") << QByteArray() << QStringList{"I:" + kEmpty};
    QTest::newRow("no section") << kOtherSection << QStringList{"I:" + kEmpty};
    QTest::newRow("count zero") << section({}) << QStringList{"I:" + kEmpty};
    // The table gets 0 slots, but the -4 has to remain in the file, since loading does not correct
    // it.
    QTest::newRow("negative count") << QByteArray("[qvr2024]\nqvrzs=-4\nqvrkb1=19:00:00\n")
                                    << QStringList{"I:" + kEmpty};
    // The length is given because the data begins with a zero byte; without it the QByteArray
    // would end there and be empty.
    QTest::newRow("binary junk") << QByteArray("\x00\xff[\x01=\n\x7f]]==\r\r\n", 14)
                                 << QStringList{"I:" + kEmpty};
}

void TestScheduleForm::loadEmpty()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, boxes);
    Fixture fx;
    MainWindow& f = fx.start(content);
    QCOMPARE(fx.boxes(), boxes);
    QCOMPARE(f.schedule.SlotCount, 0);
    QCOMPARE(f.scheduleGrid->rows(), 2); // the header and one blank row
    QCOMPARE(gridRows(f.scheduleGrid), QStringList{"||"});
    if (!content.isNull())
        QCOMPARE(readFile(fx.path()), content);
}

void TestScheduleForm::loadMoreThanTheTableHolds()
{
    QStringList many;
    // Gives 400 different start times in rising order, with n / 20 as the hour and n % 20 as the
    // minute: n = 20 gives 01:00:00 and n = 399 gives 19:19:00.
    for (int n = 0; n < 400; ++n)
        many << QStringLiteral("%1:%2:00|00:01:00|x")
                    .arg(n / 20, 2, 10, QChar('0'))
                    .arg(n % 20, 2, 10, QChar('0'));
    Fixture fx;
    MainWindow& f = fx.start(section(many));
    // The message names the stored count of 400, which is why the read result reports it
    // separately from the 320 slots in the table.
    QCOMPARE(fx.boxes(), QStringList{"I:数据文件中记录了400组时段，超过上限320组，只读入前320组！"});
    QCOMPARE(f.schedule.SlotCount, 320);
    QCOMPARE(f.scheduleGrid->rows(), 321);
    // The end text "x" is no time, yet it arrives in the table unchanged, because loading does not
    // check the texts.
    QCOMPARE(tableRows(f), many.mid(0, 320));
}

void TestScheduleForm::rightClick_data()
{
    QTest::addColumn<QString>("where"); // "row N", "header", "below"
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("selected"); // expected selectedRow/editRow; 0: untouched
    QTest::newRow("first row") << "row 1" << int(Qt::RightButton) << 1;
    QTest::newRow("last row") << "row 3" << int(Qt::RightButton) << 3;
    // A click outside the data rows, or with another button, must leave both row numbers at 0 and
    // the menu closed.
    QTest::newRow("header") << "header" << int(Qt::RightButton) << 0;
    QTest::newRow("below the last row") << "below" << int(Qt::RightButton) << 0;
    QTest::newRow("left button") << "row 2" << int(Qt::LeftButton) << 0;
    QTest::newRow("middle button") << "row 2" << int(Qt::MiddleButton) << 0;
}

void TestScheduleForm::rightClick()
{
    QFETCH(QString, where);
    QFETCH(int, button);
    QFETCH(int, selected);
    Fixture fx;
    MainWindow& f = fx.start(section(kThree));
    f.show();
    // The cell positions below come from the laid-out grid, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    StringGrid* g = f.scheduleGrid;
    // Clears the current cell so that the expected -1 really shows that a click selected nothing,
    // and not that some row was current from the start.
    g->setCurrentCell(-1, -1);

    // For "below" the point lies 3 pixels above the lower edge of the viewport, which is past the
    // last row as long as the window is taller than three rows need.
    QPoint pos;
    if (where.startsWith("row "))
        pos = cellPoint(g, 2, where.mid(4).toInt());
    else if (where == "header")
        pos = g->horizontalHeader()->geometry().center();
    else
        pos = g->viewport()->mapTo(g, QPoint(10, g->viewport()->height() - 3));

    f.onScheduleGridMouseDown(Qt::MouseButton(button), pos);
    QCOMPARE(f.selectedRow, selected);
    QCOMPARE(f.editRow, selected);
    QCOMPARE(g->currentGridRow(), selected == 0 ? -1 : selected);
    QCOMPARE(f.rowMenu->isVisible(), selected != 0);
    f.rowMenu->hide();
    // Opening the menu alone does not start a modification; the caption changes once
    // onModifyRowTriggered runs.
    QCOMPARE(f.addOrModifyButton->text(), kAdd);
    QCOMPARE(fx.boxes(), QStringList());
}

void TestScheduleForm::rightClickThroughTheMouse()
{
    Fixture fx;
    MainWindow& f = fx.start(section(kThree));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    StringGrid* g = f.scheduleGrid;
    // Model row 1 is grid row 2. The click is sent to the viewport, so the point stays in viewport
    // coordinates, unlike in cellPoint. This covers the way from a real mouse event to the
    // handler.
    const QRect r = g->visualRect(g->model()->index(1, 0));
    QTest::mouseClick(g->viewport(), Qt::RightButton, {}, r.center());
    QCOMPARE(f.selectedRow, 2);
    QCOMPARE(g->currentGridRow(), 2);
    QVERIFY(f.rowMenu->isVisible());
    f.rowMenu->hide();
}

void TestScheduleForm::addThroughButton1()
{
    Fixture fx;
    // The other section stands first because a save puts the schedule at the end; that way the
    // expected file is simply both parts joined.
    MainWindow& f = fx.start(kOtherSection + section({"19:00:00|00:30:00|19:30:00"}));
    fx.boxes();

    // 07:05:00 is written back as typed; the new slot becomes row 1.
    f.startEdit->setText("07:05:00");
    // 07:05 plus 30 minutes gives the end 7:35:00. The start keeps the typed zero, while the
    // computed end has no leading zero in the hour.
    f.durationEdit->setText("00:30:00");
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kAccepted});
    const QStringList two{"07:05:00|00:30:00|7:35:00", "19:00:00|00:30:00|19:30:00"};
    QCOMPARE(tableRows(f), two);
    QCOMPARE(gridRows(f.scheduleGrid), two);
    // The slot was added second but has to be first in the file too, so the sort must come before
    // the save.
    QCOMPARE(readFile(fx.path()), kOtherSection + section(two));
    QCOMPARE(f.addOrModifyButton->text(), kAdd);

    // Refused: table, grid, file and edits stay.
    f.startEdit->setText("19:15:00");
    // 19:15 to 19:20 lies wholly inside the stored 19:00 to 19:30, so neither of its ends falls
    // outside the existing slot.
    f.durationEdit->setText("00:05:00");
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kOverlap});
    QCOMPARE(tableRows(f), two);
    QCOMPARE(f.startEdit->text(), QString("19:15:00"));
    QCOMPARE(readFile(fx.path()), kOtherSection + section(two));

    // The duration is still 00:05:00 from the refused attempt, so the empty start alone makes the
    // input invalid.
    f.startEdit->setText("");
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kInvalid});
    QCOMPARE(tableRows(f), two);
}

void TestScheduleForm::modify_data()
{
    // start and duration are what is typed once modify mode is on; caption is the button text
    // afterwards and shows whether that mode has ended.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("accepted") << 2 << "14:00:00"
                              << "01:00:00" << QStringList{"I:" + kAccepted} << kAdd
                              << QStringList{kThree[0], "14:00:00|01:00:00|15:00:00", kThree[2]};
    // 12:30 to 13:30 collides with the old 12:00 to 13:00 of slot 2 and with nothing else. It is
    // accepted only if the check leaves out the slot being modified.
    QTest::newRow("accepted, overlapping only its own old time")
        << 2 << "12:30:00"
        << "01:00:00" << QStringList{"I:" + kAccepted} << kAdd
        << QStringList{kThree[0], "12:30:00|01:00:00|13:30:00", kThree[2]};
    // The slot across midnight becomes 10:00 to 11:00 and moves from row 3 to row 2, before the
    // one at 12:00, so a row number held from before the change no longer names the same slot.
    QTest::newRow("accepted and sorted") << 3 << "10:00:00"
                                         << "01:00:00" << QStringList{"I:" + kAccepted} << kAdd
                                         << QStringList{kThree[0], "10:00:00|01:00:00|11:00:00", kThree[1]};
    // 08:30 to 09:30 cuts into slot 1, which ends at 9:00. The refusal also ends modify mode, so
    // the button is back to adding.
    QTest::newRow("overlapping") << 2 << "08:30:00"
                                 << "01:00:00" << QStringList{"I:" + kOverlap} << kAdd << kThree;
    QTest::newRow("invalid") << 2 << ""
                             << "01:00:00" << QStringList{"I:" + kInvalid} << kAdd << kThree;
    // 22:00 plus three hours ends at 1:00 the next day, and slot 3 already crosses midnight.
    // Unlike the other refusals, this one keeps modify mode, so the operator can correct the times
    // and press again.
    QTest::newRow("second across midnight")
        << 2 << "22:00:00"
        << "03:00:00" << QStringList{"I:" + kSecondAcross} << kModify << kThree;
}

void TestScheduleForm::modify()
{
    QFETCH(int, row);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(QStringList, boxes);
    QFETCH(QString, caption);
    QFETCH(QStringList, after);

    Fixture fx;
    MainWindow& f = fx.start(kOtherSection + section(kThree));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The right click has to come first, because onModifyRowTriggered works on the row it
    // recorded.
    rightClickRow(f, row);
    f.onModifyRowTriggered();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kConfirmModify});
    QCOMPARE(f.addOrModifyButton->text(), kModify);
    // The edits are filled from the chosen slot, so an operator who changes one field keeps the
    // other.
    QCOMPARE(f.startEdit->text(), kThree[row - 1].section('|', 0, 0));
    QCOMPARE(f.durationEdit->text(), kThree[row - 1].section('|', 1, 1));
    QCOMPARE(tableRows(f), kThree); // nothing changes before addOrModifyButton

    f.startEdit->setText(start);
    f.durationEdit->setText(duration);
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), boxes);
    QCOMPARE(f.addOrModifyButton->text(), caption);
    QCOMPARE(tableRows(f), after);
    QCOMPARE(gridRows(f.scheduleGrid), after);
    // In the refused cases after equals kThree, so this also shows that the file still has its old
    // content.
    QCOMPARE(readFile(fx.path()), kOtherSection + section(after));
}

void TestScheduleForm::refusedModificationThenAdds()
{
    Fixture fx;
    MainWindow& f = fx.start(section(kThree));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    rightClickRow(f, 2);
    f.onModifyRowTriggered();
    // The duration stays at the 01:00:00 taken from slot 2, so the new time is 08:30 to 09:30 and
    // overlaps slot 1.
    f.startEdit->setText("08:30:00");
    f.onAddOrModifyClicked();
    QCOMPARE(f.addOrModifyButton->text(), kAdd);
    fx.boxes();

    f.startEdit->setText("14:00:00");
    f.durationEdit->setText("01:00:00");
    f.onAddOrModifyClicked(); // now an addition: slot 2 stays
    QCOMPARE(fx.boxes(), QStringList{"I:" + kAccepted});
    // The new slot sorts in between 12:00 and 23:30, and slot 2 is still there, which shows that
    // the earlier edit row is no longer used.
    const QStringList four{kThree[0], kThree[1], "14:00:00|01:00:00|15:00:00", kThree[2]};
    QCOMPARE(tableRows(f), four);
    QCOMPARE(readFile(fx.path()), section(four));
}

void TestScheduleForm::modifiedSlotDeletedMeanwhile()
{
    Fixture fx;
    MainWindow& f = fx.start(section(kThree));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    rightClickRow(f, 3);
    f.onModifyRowTriggered();
    // The second right click records row 3 again, this time for the deletion; the pending
    // modification refers to the same row.
    rightClickRow(f, 3);
    f.onDeleteRowTriggered(); // the mode stays, but slot 3 is gone
    QCOMPARE(f.addOrModifyButton->text(), kModify);
    fx.boxes();
    // Taken after the deletion, so the comparison at the end covers the refused modification
    // alone.
    const QByteArray file = readFile(fx.path());

    // 20:00 to 21:00 would fit the two slots left, so the vanished slot is the sole ground for
    // refusing. Without that refusal the times would go to place 3, above a SlotCount of 2.
    f.startEdit->setText("20:00:00");
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), QStringList{"I:要修改的时段已不存在，请重新选择！"});
    QCOMPARE(f.addOrModifyButton->text(), kAdd);
    QCOMPARE(tableRows(f), kThree.mid(0, 2));
    QCOMPARE(readFile(fx.path()), file);
}

void TestScheduleForm::deleteOne()
{
    Fixture fx;
    MainWindow& f = fx.start(kOtherSection + section(kThree));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    rightClickRow(f, 1);
    f.onModifyRowTriggered(); // deleting does not leave modify mode
    fx.boxes();

    rightClickRow(f, 2);
    f.onDeleteRowTriggered();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kConfirmDelete});
    const QStringList two{kThree[0], kThree[2]};
    QCOMPARE(tableRows(f), two);
    QCOMPARE(gridRows(f.scheduleGrid), two);
    QCOMPARE(readFile(fx.path()), kOtherSection + section(two));
    QCOMPARE(f.addOrModifyButton->text(), kModify);

    // Deletes from the bottom up: of the two rows left, row 2 goes first, so row 1 keeps its
    // number.
    rightClickRow(f, 2);
    f.onDeleteRowTriggered();
    rightClickRow(f, 1);
    f.onDeleteRowTriggered();
    QCOMPARE(f.schedule.SlotCount, 0);
    // After a deletion the grid has no blank row, unlike after loading an empty file, where rows()
    // is 2.
    QCOMPARE(f.scheduleGrid->rows(), 1); // the header only
    // The section stays in the file with a count of 0 and no slot keys.
    QCOMPARE(readFile(fx.path()), kOtherSection + section({}));
}

void TestScheduleForm::deleteAll()
{
    Fixture fx;
    // The schedule stands before the other section here, so the save has to move it to the end
    // while leaving the other one as it is.
    MainWindow& f = fx.start(section(kThree) + kOtherSection);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // A single row is selected, but the action concerns the whole schedule, whatever row was
    // clicked.
    rightClickRow(f, 2);
    f.onDeleteAllTriggered();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kConfirmDelete});
    QCOMPARE(f.schedule.SlotCount, 0);
    // Deleting all clears the texts as well as the count, whereas reading a shorter schedule
    // leaves texts standing above the count.
    QVERIFY(f.schedule.SlotStart[1].isEmpty() && f.schedule.SlotEnd[3].isEmpty());
    QCOMPARE(f.scheduleGrid->rows(), 1);
    QCOMPARE(readFile(fx.path()), kOtherSection + section({}));
    QCOMPARE(f.addOrModifyButton->text(), kAdd);

    // Loaded again, the emptied file shows the message and a blank row.
    fx.prompter.answerOpenFile(std::nullopt);
    f.onChooseDataFileClicked();
    // Cancelling the dialog still loads the current file again, so the message about the empty
    // schedule follows the dialog.
    QCOMPARE(fx.boxes(), (QStringList{"F:", "I:" + kEmpty}));
    QCOMPARE(f.scheduleGrid->rows(), 2);
}

void TestScheduleForm::blankRowOfAnEmptySchedule_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("modify this entry") << "N3";
    QTest::newRow("delete this entry") << "N1";
}

void TestScheduleForm::blankRowOfAnEmptySchedule()
{
    QFETCH(QString, item);
    Fixture fx;
    MainWindow& f = fx.start(QByteArray());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    fx.boxes();
    rightClickRow(f, 1);
    // The blank row can be selected like a real one, leaving selectedRow at 1 with SlotCount at 0.
    // The menu actions must compare the two before touching a slot.
    QCOMPARE(f.selectedRow, 1);
    if (item == "N3")
        f.onModifyRowTriggered();
    else
        f.onDeleteRowTriggered();
    // The missing slot is found before the question is asked, so no confirmation appears.
    QCOMPARE(fx.boxes(), QStringList{"I:" + kNoSlotInRow});
    QCOMPARE(f.schedule.SlotCount, 0);
    QCOMPARE(f.addOrModifyButton->text(), kAdd);
    // The edit still holds its starting text, so nothing was copied into it from the blank row.
    QCOMPARE(f.startEdit->text(), QString("19:00:00"));
    QCOMPARE(f.scheduleGrid->rows(), 2);
    QVERIFY(!QFile::exists(fx.path()));

    // The empty schedule is still good for adding.
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), QStringList{"I:" + kAccepted});
    // The starting texts 19:00:00 and 00:30:00 form the slot. The file is new and has no line ends
    // to follow, so it is written with "\n".
    QCOMPARE(readFile(fx.path()), section({"19:00:00|00:30:00|19:30:00"}, "\n"));
}

void TestScheduleForm::tableFull()
{
    QStringList full;
    // The same pattern as for the overfull file, but stopping at exactly 320 slots; the last one
    // starts at 15:19:00 and lasts a minute.
    for (int n = 0; n < 320; ++n)
        full << QStringLiteral("%1:%2:00|00:01:00|x")
                    .arg(n / 20, 2, 10, QChar('0'))
                    .arg(n % 20, 2, 10, QChar('0'));
    Fixture fx;
    const QByteArray content = section(full);
    MainWindow& f = fx.start(content);
    // A count equal to the limit loads without the message about too many slots.
    QCOMPARE(fx.boxes(), QStringList());
    // 20:00 is later than every stored slot, so there is no overlap and the limit itself has to
    // refuse. The end texts "x" are not times either, yet no error about them appears.
    f.startEdit->setText("20:00:00");
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), QStringList{"I:已有320组时段，不能再添加！"});
    QCOMPARE(f.schedule.SlotCount, 320);
    QCOMPARE(tableRows(f), full);
    QCOMPARE(readFile(fx.path()), content);
}

void TestScheduleForm::chooseNewFile()
{
    Fixture fx;
    MainWindow& f = fx.start(section(kThree));
    const QString fresh = fx.path("evening.ini");
    // The answer has to be set before the click, because the handler asks for the file while it
    // runs.
    fx.prompter.answerOpenFile(fresh);
    f.onChooseDataFileClicked();
    QCOMPARE(fx.prompter.lastOpenFilter, QString(".ini|*.ini"));
    QCOMPARE(f.dataFileEdit->text(), fresh);
    QCOMPARE(f.dataFilePath, fresh);
    // The choice is stored under the same key that the window reads when it starts, so the next
    // start would use the new file.
    QCOMPARE(fx.settings.values().value("qvrszwj").toString(), fresh);
    QCOMPARE(fx.boxes(), (QStringList{"F:", "I:" + kEmpty}));
    // Choosing a file that does not exist empties the table; the three slots of the old file must
    // not be carried over into the new one.
    QCOMPARE(f.schedule.SlotCount, 0);
    QVERIFY(!QFile::exists(fresh));

    f.onAddOrModifyClicked(); // the first slot creates the file
    QCOMPARE(fx.boxes(), QStringList{"I:" + kAccepted});
    QCOMPARE(readFile(fresh), section({"19:00:00|00:30:00|19:30:00"}, "\n"));
    QCOMPARE(readFile(fx.path()), section(kThree)); // the old file is left alone
    QVERIFY(fx.prompter.verifyDone());
}

void TestScheduleForm::cancelReloadsCurrentFile()
{
    Fixture fx;
    MainWindow& f = fx.start(section(kThree));
    // Starting already writes the path to the settings, so the number of writes is noted here and
    // compared after the cancelled dialog.
    const int writes = fx.settings.writes;
    // Changes the file behind the window's back. The single slot at 06:00 can appear in the grid
    // only if cancelling reads the file again.
    QVERIFY(writeFile(fx.path(), section({"06:00:00|00:10:00|6:10:00"})));
    fx.prompter.answerOpenFile(std::nullopt);
    f.onChooseDataFileClicked();
    QCOMPARE(f.dataFileEdit->text(), fx.path());
    QCOMPARE(fx.settings.writes, writes);
    QCOMPARE(gridRows(f.scheduleGrid), QStringList{"06:00:00|00:10:00|6:10:00"});
    QVERIFY(fx.prompter.verifyDone());
}

void TestScheduleForm::unwritableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder does not exist") << "missing folder";
    QTest::newRow("a folder in the file's place") << "folder";
}

void TestScheduleForm::unwritableFile()
{
    QFETCH(QString, kind);
    Fixture fx;
    // A path in a missing folder counts as no file when loading, so there is no read error, just
    // the message about the empty schedule. The trouble shows up at the first save.
    QString p = fx.path("no/such/folder/config.ini");
    QStringList startBoxes{"I:" + kEmpty};
    if (kind == "folder") {
        p = fx.path("taken.ini");
        // mkpath makes a folder named taken.ini with another one inside it, so the path exists but
        // can't be read or written as a file. The inner folder is looked for later to show that
        // the save did not remove it.
        QVERIFY(QDir().mkpath(p + "/inside"));
        startBoxes.prepend("E:无法读取数据文件：" + p);
    }
    // The null content matters: start() must not try to write a data file at this path.
    MainWindow& f = fx.start(QByteArray(), p);
    QCOMPARE(fx.boxes(), startBoxes);

    f.onAddOrModifyClicked();
    // The acceptance is shown before the save is tried, so both boxes appear, in this order.
    QCOMPARE(fx.boxes(), (QStringList{"I:" + kAccepted, "E:Unable to write to " + p}));
    QCOMPARE(tableRows(f), QStringList{"19:00:00|00:30:00|19:30:00"}); // the change is kept in memory
    QCOMPARE(gridRows(f.scheduleGrid), QStringList{"||"});              // but the grid is not rebuilt
    if (kind == "folder")
        QVERIFY(QFileInfo(p + "/inside").isDir());

    // Deleting all also changes the table before saving, so the schedule is empty in memory
    // although the write fails.
    f.onDeleteAllTriggered();
    QCOMPARE(fx.boxes(), (QStringList{"I:" + kConfirmDelete, "E:Unable to write to " + p}));
    QCOMPARE(f.schedule.SlotCount, 0);
}

void TestScheduleForm::unreadableFileIsNotOverwritten()
{
    Fixture fx;
    // The window starts without a file, so it knows nothing of the content written next and has
    // nothing in memory to restore it from.
    MainWindow& f = fx.start(QByteArray());
    fx.boxes();
    const QByteArray content = kOtherSection + section(kThree);
    QVERIFY(writeFile(fx.path(), content));
    QFile file(fx.path());
    // The file can now be written but not read. A save has to read it first to keep the other
    // sections; writing without that would lose both kOtherSection and the three slots.
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    // Some users, such as root, can read the file in spite of its permissions, and then the case
    // can't be set up. The permissions are put back before skipping.
    if (file.open(QIODevice::ReadOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QSKIP("this user can read any file");
    }
    f.onAddOrModifyClicked();
    QCOMPARE(fx.boxes(), (QStringList{"I:" + kAccepted, "E:Unable to write to " + fx.path()}));
    // Reading must be allowed again, or readFile would return its marker instead of the content.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(readFile(fx.path()), content);
}

void TestScheduleForm::badTextStopsTheCheck()
{
    // A hand-edited file with a slot that is no time.
    const QStringList list{"08:00:00|01:00:00|9:00:00", "8点|01:00:00|9点"};
    Fixture fx;
    MainWindow& f = fx.start(section(list));
    const QByteArray before = readFile(fx.path());
    // 10:00 to 11:00 is clear of slot 1, so the check goes on to slot 2 and fails on its start
    // text.
    f.startEdit->setText("10:00:00");
    f.durationEdit->setText("01:00:00");
    f.onAddOrModifyClicked();
    // The error comes in place of the acceptance, and the table is still unchanged: the check runs
    // before anything is stored.
    QCOMPARE(fx.boxes(), QStringList{"E:'8点' is not a valid time"});
    QCOMPARE(tableRows(f), list);
    QCOMPARE(readFile(fx.path()), before);

    // Modifying the broken slot itself repairs it.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    rightClickRow(f, 2);
    f.onModifyRowTriggered();
    f.startEdit->setText("10:00:00");
    f.durationEdit->setText("01:00:00");
    f.onAddOrModifyClicked();
    // The check passes over the slot being modified, so its broken text is not read as a time, and
    // the sort afterwards finds only valid texts.
    QCOMPARE(fx.boxes(), (QStringList{"I:" + kConfirmModify, "I:" + kAccepted}));
    const QStringList repaired{list[0], "10:00:00|01:00:00|11:00:00"};
    QCOMPARE(tableRows(f), repaired);
    QCOMPARE(readFile(fx.path()), section(repaired));
}

void TestScheduleForm::badTextStopsTheSort()
{
    // The check of a slot across midnight only looks at the first and last slots, so the
    // broken middle one is first met by the sort.
    const QStringList list{"08:00:00|01:00:00|9:00:00", "bad|01:00:00|x", "20:00:00|01:00:00|21:00:00"};
    Fixture fx;
    MainWindow& f = fx.start(section(list));
    const QByteArray before = readFile(fx.path());
    // 22:00 plus nine hours ends at 7:00 the next day, after the last slot's end at 21:00 and
    // before the first slot's start at 08:00, so the check accepts it.
    f.startEdit->setText("22:00:00");
    f.durationEdit->setText("09:00:00");
    f.onAddOrModifyClicked();
    // Shows the order of an addition: check, acceptance box, storing in the table, sort, save, and
    // then the grid. The sort's error stops everything after it, while what was done before stays
    // done.
    QCOMPARE(fx.boxes(), (QStringList{"I:" + kAccepted, "E:'bad' is not a valid time"}));
    QCOMPARE(f.schedule.SlotCount, 4); // the table keeps the new slot
    // The new slot is still in the last place, where additions are put before sorting.
    QCOMPARE(f.schedule.SlotStart[4], QString("22:00:00"));
    QCOMPARE(gridRows(f.scheduleGrid), list); // neither shown
    QCOMPARE(readFile(fx.path()), before);   // nor saved
}

// Unlike the test of the data file, this one creates widgets, so it needs the QApplication that
// QTEST_MAIN sets up.
QTEST_MAIN(TestScheduleForm)
#include "test_scheduleform.moc"
