// The schedule part of the main window: it hands what the operator does with the grid, the row
// menu, addOrModifyButton and the data file to scheduleSession, and shows what the session says.
#include "app/mainwindow.h"

#include "clock/countdownticker.h"
#include "platform/logcategories.h"
#include "schedule/schedulesession.h"
#include "widgets/stringgrid.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// Call this once, after the widgets, the menu actions and the session exist: a second call would
// double the connections, and one click on addOrModifyButton would then run its handler twice.
void MainWindow::connectScheduleSession()
{
    connect(scheduleSession, &ScheduleSession::rowsChanged, this,
            [this](const QList<ScheduleGridRow>& rows) { fillScheduleGrid(rows); });
    connect(scheduleSession, &ScheduleSession::dataFilePathChanged, dataFileEdit, &QLineEdit::setText);
    connect(scheduleSession, &ScheduleSession::modeChanged, this, [this](ScheduleSession::Mode mode) {
        addOrModifyButton->setText(ScheduleSession::caption(mode));
    });
    // The texts land in the two boxes that onAddOrModifyClicked reads, so the next press of the
    // button hands them back with the operator's edits.
    connect(scheduleSession, &ScheduleSession::slotToModify, this,
            [this](const QString& start, const QString& duration) {
                startEdit->setText(start);
                durationEdit->setText(duration);
            });
    // The signal gives the row first, selectCell takes the column first. popup() returns at once;
    // the choice arrives later through the actions' triggered signals.
    connect(scheduleSession, &ScheduleSession::rowMenuRequested, this, [this](int row, int column) {
        scheduleGrid->selectCell(column, row);
        rowMenu->popup(scheduleGrid->mapToGlobal(m_gridPressPos));
    });

    connect(chooseDataFileButton, &QToolButton::clicked, this, [this] { onChooseDataFileClicked(); });
    connect(scheduleGrid, &StringGrid::mouseDown, this,
            [this](Qt::MouseButton b, const QPoint& p) { onScheduleGridMouseDown(b, p); });
    connect(modifyRowAction, &QAction::triggered, this, [this] { onModifyRowTriggered(); });
    connect(deleteRowAction, &QAction::triggered, this, [this] { onDeleteRowTriggered(); });
    connect(deleteAllAction, &QAction::triggered, this, [this] { onDeleteAllTriggered(); });
    connect(addOrModifyButton, &QPushButton::clicked, this, [this] { onAddOrModifyClicked(); });
}

// Row 0 is left untouched and list entry i goes to grid row i + 1: three entries give setRows(4)
// and fill rows 1 to 3. An empty list leaves one row and skips the loop.
void MainWindow::fillScheduleGrid(const QList<ScheduleGridRow>& rows)
{
    scheduleGrid->setRows(int(rows.size()) + 1);
    for (int r = 1; r <= rows.size(); ++r) {
        const ScheduleGridRow& row = rows[r - 1];
        scheduleGrid->setCell(0, r, row.start);
        scheduleGrid->setCell(1, r, row.duration);
        scheduleGrid->setCell(2, r, row.end);
    }
}

void MainWindow::onChooseDataFileClicked()
{
    qCInfo(lcApp).noquote() << "operator:"
                            << "choose the data file";
    scheduleSession->chooseDataFile();
    // No result of the choice is checked here, so the countdown is run afresh whatever came of it.
    countdownTicker->runNow();
}

void MainWindow::onScheduleGridMouseDown(Qt::MouseButton button, const QPoint& pos)
{
    // Stored before the session hears of the press, so that a menu it asks for during the call
    // opens at this press and not at the previous one.
    m_gridPressPos = pos;
    const StringGrid::CellRef cell = scheduleGrid->cellAt(pos);
    scheduleSession->gridPressed(button, cell.row, cell.column);
}

void MainWindow::onModifyRowTriggered()
{
    qCInfo(lcApp).noquote() << "operator:" << modifyRowAction->text() << scheduleSession->selectedRow();
    scheduleSession->modifyRow();
}

void MainWindow::onDeleteRowTriggered()
{
    // Logged before the call, while selectedRow() still names the row to be deleted.
    qCInfo(lcApp).noquote() << "operator:" << deleteRowAction->text() << scheduleSession->selectedRow();
    scheduleSession->deleteRow();
    countdownTicker->runNow(); // the table may have changed without being shown anew
}

void MainWindow::onDeleteAllTriggered()
{
    qCInfo(lcApp).noquote() << "operator:" << deleteAllAction->text();
    scheduleSession->deleteAll();
    countdownTicker->runNow(); // the table may have changed without being shown anew
}

void MainWindow::onAddOrModifyClicked()
{
    // The caption follows the session's mode, which the call may change, so it is logged first.
    qCInfo(lcApp).noquote() << "operator:" << addOrModifyButton->text() << startEdit->text()
                            << durationEdit->text();
    scheduleSession->addOrModify(startEdit->text(), durationEdit->text());
    countdownTicker->runNow(); // the table may have changed without being shown anew
}
