// The schedule's part of the main window, driven through its real controls found by their
// names: the grid and its row menu, the time edits and the add button, the data file's button
// and edit. The rules behind them are tested on ScheduleSession (test_schedulesession).
#include "app/mainwindow.h"
#include "expectedtexts.h"
#include "mainwindowfixture.h"
#include "schedule/schedulesession.h"
#include "widgets/stringgrid.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Builds the exact bytes a data file should hold for these "start|duration|end" rows, both to seed
// a window and to compare with what it saved. The count comes first and the slots are numbered
// from 1. {"07:05:00|00:30:00|7:35:00"} gives qvrzs=1, qvrkb1=07:05:00, qvrsc1=00:30:00 and
// qvrjs1=7:35:00. An empty list gives qvrzs=0 and no slot keys.
QByteArray section(const QStringList& list)
{
    QByteArray out = "[qvr2024]\nqvrzs=" + QByteArray::number(list.size()) + "\n";
    for (int n = 1; n <= list.size(); ++n) {
        const QStringList f = list[n - 1].split('|');
        const QByteArray k = QByteArray::number(n);
        out += "qvrkb" + k + "=" + f.value(0).toUtf8() + "\nqvrsc" + k + "=" + f.value(1).toUtf8() +
               "\nqvrjs" + k + "=" + f.value(2).toUtf8() + "\n";
    }
    return out;
}

// In ascending order of start. The last slot runs past midnight, 23:30 plus one hour, so its end
// is 0:30:00. End texts have no leading zero in the hour, while starts keep theirs.
const QStringList kThree{"08:00:00|01:00:00|9:00:00", "12:00:00|01:00:00|13:00:00",
                         "23:30:00|01:00:00|0:30:00"};

// A file that cannot be opened yields a marker text, so a comparison with expected contents fails
// visibly.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// The main window, shown, on a data file of the fixture's folder.
struct Window : MainWindowFixture {
    QString dataFile;

    // A null content means that no file is written and only its path is configured; an empty but
    // non-null one would still be written. The path must be in the settings before the fixture
    // starts the window. Returns false if the window is not exposed within Qt's default wait.
    bool start(const QByteArray& content)
    {
        dataFile = content.isNull() ? path(QStringLiteral("config.ini")) : writeDataFile(content);
        settings.seed(QStringLiteral("qvrszwj"), dataFile);
        MainWindowFixture::start().show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    StringGrid* grid() const { return control<StringGrid>("StringGrid1"); }
    // Row 0 is the header, so data begins at row 1; cell() takes the column first. A blank row
    // comes out as "||".
    QStringList gridRows() const
    {
        QStringList out;
        for (int r = 1; r < grid()->rows(); ++r)
            out << grid()->cell(0, r) + '|' + grid()->cell(1, r) + '|' + grid()->cell(2, r);
        return out;
    }
    // The mouse pressed on a data row of the grid.
    void pressRow(int row, Qt::MouseButton button = Qt::RightButton) const
    {
        StringGrid* g = grid();
        // Grid rows count the header and model rows do not, so grid row 2 is model row 1.
        const QRect r = g->visualRect(g->model()->index(row - 1, 1));
        QTest::mouseClick(g->viewport(), button, {}, r.center());
    }
    QMenu* rowMenu() const { return control<QMenu>("PopupMenu1"); }
    // An item of the row menu, chosen as the operator does after the right click.
    void choose(const char* item) const
    {
        // trigger() fires the action without a click in the menu, so nothing else would close the
        // popup that the right click opened.
        rowMenu()->hide();
        control<QAction>(item)->trigger();
    }
    void clickAdd() const { QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton); }
    // The button's text tells which mode the edits are in: adding a slot or modifying one.
    QString caption() const { return control<QPushButton>("Button1")->text(); }
};

} // namespace

class TestScheduleWindow : public QObject {
    Q_OBJECT
private slots:
    void gridShowsTheLoadedFile_data();
    void gridShowsTheLoadedFile();
    void rightClickPopsTheRowMenu_data();
    void rightClickPopsTheRowMenu();
    void modifyThroughTheRowMenu();
    void addThroughTheEdits();
    void deleteThroughTheRowMenu_data();
    void deleteThroughTheRowMenu();
    void chooseAnotherDataFile();
};

void TestScheduleWindow::gridShowsTheLoadedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("three slots") << section(kThree) << kThree;
    // The null QByteArray makes start() write no file, and the grid then shows one row of three
    // empty cells.
    QTest::newRow("no file: one blank row") << QByteArray() << QStringList{"||"};
}

void TestScheduleWindow::gridShowsTheLoadedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    Window w;
    QVERIFY(w.start(content));
    QCOMPARE(w.gridRows(), rows);
    StringGrid* g = w.grid();
    QCOMPARE(g->cell(0, 0), ExpectedText::kStartHeader);
    QCOMPARE(g->cell(1, 0), ExpectedText::kDurationHeader);
    QCOMPARE(g->cell(2, 0), ExpectedText::kEndHeader);
    QCOMPARE(w.control<QLineEdit>("Edit3")->text(), w.dataFile);
    QCOMPARE(w.caption(), ExpectedText::kAddCaption);
}

void TestScheduleWindow::rightClickPopsTheRowMenu_data()
{
    QTest::addColumn<int>("button");
    // The row is a grid row, so 1 would be the first slot.
    QTest::addColumn<int>("row"); // 0: the header; -1: the empty area below the rows
    QTest::addColumn<bool>("menu");
    QTest::newRow("right, row 2") << int(Qt::RightButton) << 2 << true;
    QTest::newRow("right, row 3") << int(Qt::RightButton) << 3 << true;
    QTest::newRow("right, header") << int(Qt::RightButton) << 0 << false;
    QTest::newRow("right, below the last row") << int(Qt::RightButton) << -1 << false;
    QTest::newRow("left, row 2") << int(Qt::LeftButton) << 2 << false;
}

void TestScheduleWindow::rightClickPopsTheRowMenu()
{
    QFETCH(int, button);
    QFETCH(int, row);
    QFETCH(bool, menu);
    Window w;
    QVERIFY(w.start(section(kThree)));
    StringGrid* g = w.grid();
    // Clears the current cell first, so a row found current afterwards was made so by the click.
    g->setCurrentCell(-1, -1);
    // The header is a widget of its own and gets the click on its own viewport. The click for -1
    // lands 3 pixels above the bottom edge, which is empty only while the three rows do not fill
    // the grid's height.
    if (row == 0)
        QTest::mouseClick(g->horizontalHeader()->viewport(), Qt::MouseButton(button), {},
                          g->horizontalHeader()->viewport()->rect().center());
    else if (row < 0)
        QTest::mouseClick(g->viewport(), Qt::MouseButton(button), {},
                          QPoint(10, g->viewport()->height() - 3));
    else
        w.pressRow(row, Qt::MouseButton(button));
    QCOMPARE(w.rowMenu()->isVisible(), menu);
    // The row under the mouse must become current in the grid and selected in the session, because
    // the menu's items act on that row.
    if (menu) {
        QCOMPARE(g->currentGridRow(), row);
        QCOMPARE(w.window->scheduleSession().selectedRow(), row);
    }
    w.rowMenu()->hide();
    QCOMPARE(w.takeBoxes(), QStringList{});
}

void TestScheduleWindow::modifyThroughTheRowMenu()
{
    Window w;
    QVERIFY(w.start(section(kThree)));
    w.pressRow(2);
    // The expected box is announced before the item is triggered, since it appears while the
    // action runs; verifyDone() then checks that it came.
    w.prompter.expectInformation(ExpectedText::kConfirmModifySlot);
    w.choose("N3");
    QVERIFY(w.prompter.verifyDone());
    // The slot comes into the edits, and the button says it modifies.
    auto* start = w.control<QLineEdit>("MaskEdit1");
    auto* duration = w.control<QLineEdit>("MaskEdit2");
    QCOMPARE(start->text(), QString("12:00:00"));
    QCOMPARE(duration->text(), QString("01:00:00"));
    QCOMPARE(w.caption(), ExpectedText::kModifyCaption);

    // Only the start changes. The end is worked out anew, 14:00:00 plus 01:00:00 giving 15:00:00,
    // and the slot still lies between its neighbours, so the row order stays.
    start->setText(QStringLiteral("14:00:00"));
    w.prompter.expectInformation(ExpectedText::kSlotAccepted);
    w.clickAdd();
    QVERIFY(w.prompter.verifyDone());
    const QStringList after{kThree[0], "14:00:00|01:00:00|15:00:00", kThree[2]};
    QCOMPARE(w.gridRows(), after);
    QCOMPARE(readFile(w.dataFile), section(after));
    // Once the change is accepted, the button goes back to adding.
    QCOMPARE(w.caption(), ExpectedText::kAddCaption);
}

void TestScheduleWindow::addThroughTheEdits()
{
    Window w;
    QVERIFY(w.start(QByteArray()));
    // What the operator types goes through the input mask.
    auto* start = w.control<QLineEdit>("MaskEdit1");
    // Selecting everything makes the typing replace the old text from the first position. Only
    // digits are typed; the mask supplies the colons.
    start->selectAll();
    QTest::keyClicks(start, QStringLiteral("070500"));
    QCOMPARE(start->text(), QString("07:05:00"));
    w.prompter.expectInformation(ExpectedText::kSlotAccepted);
    w.clickAdd();
    QVERIFY(w.prompter.verifyDone());
    // The duration edit is left alone, so its initial 00:30:00 applies: 07:05:00 plus half an hour
    // ends at 7:35:00. The new slot takes the place of the blank row, and saving creates the file.
    QCOMPARE(w.gridRows(), QStringList{"07:05:00|00:30:00|7:35:00"});
    QCOMPARE(readFile(w.dataFile), section({"07:05:00|00:30:00|7:35:00"}));
}

void TestScheduleWindow::deleteThroughTheRowMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("this entry") << "N1" << QStringList{kThree[0], kThree[2]};
    // No rows at all are expected here, not the blank row shown when there is no file.
    QTest::newRow("every entry") << "N2" << QStringList{};
}

void TestScheduleWindow::deleteThroughTheRowMenu()
{
    QFETCH(QString, item);
    QFETCH(QStringList, rows);
    Window w;
    QVERIFY(w.start(section(kThree)));
    w.pressRow(2);
    w.prompter.expectInformation(ExpectedText::kConfirmDeleteSlot);
    w.choose(item.toLatin1().constData());
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(w.gridRows(), rows);
    // The header counts as a row: 3 rows after deleting one slot, 1 after deleting all.
    QCOMPARE(w.grid()->rows(), rows.size() + 1);
    // The remaining slots are renumbered in the file without a gap, so the former slot 3 is saved
    // under number 2.
    QCOMPARE(readFile(w.dataFile), section(rows));
}

void TestScheduleWindow::chooseAnotherDataFile()
{
    Window w;
    QVERIFY(w.start(section(kThree)));
    // Nothing is written at this path, so choosing it leads to the message that there are no
    // slots.
    const QString fresh = w.path(QStringLiteral("evening.ini"));
    w.prompter.answerOpenFile(fresh).expectInformation(ExpectedText::kNoSlots);
    QTest::mouseClick(w.control<QToolButton>("SpeedButton3"), Qt::LeftButton);
    QCOMPARE(w.control<QLineEdit>("Edit3")->text(), fresh);
    // The choice is stored under the same settings key that start() seeds.
    QCOMPARE(w.settings.values().value("qvrszwj").toString(), fresh);
    QCOMPARE(w.gridRows(), QStringList{"||"});
    QVERIFY(w.prompter.verifyDone());
}

QTEST_MAIN(TestScheduleWindow)
#include "test_schedulewindow.moc"
