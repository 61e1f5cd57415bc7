#include "app/views/scheduleview.h"

#include "platform/logcategories.h"
#include "schedule/schedulesession.h"
#include "widgets/controlnames.h"
#include "widgets/formwidgets.h"
#include "widgets/stringgrid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// The grid's header, the entries' labels and first texts, the row menu.
const QString kStartHeader = QStringLiteral("开播时间");
const QString kDurationHeader = QStringLiteral("时长");
const QString kEndHeader = QStringLiteral("结束时间");
const QString kStartEditLabel = QStringLiteral("开播");
const QString kDurationEditLabel = QStringLiteral("时长");
const QString kFirstStart = QStringLiteral("19:00:00");
const QString kFirstDuration = QStringLiteral("00:30:00");
const QString kModifyRow = QStringLiteral("修改当前条");
const QString kDeleteRow = QStringLiteral("删除当前条");
const QString kDeleteAll = QStringLiteral("删除所有条");

} // namespace

using namespace FormWidgets;

ScheduleView::ScheduleView(ScheduleSession& session, QWidget* parent) : QGroupBox(parent), m_session(session)
{
    setFont(parent->font());
    setGeometry(344, 82, 337, 255);
    m_grid = new StringGrid(3, this);
    m_grid->setGeometry(8, 8, 313, 201);
    m_grid->setColumnWidths({100, 100, 100});
    m_grid->setRowHeight(18);
    m_grid->setCell(0, 0, kStartHeader);
    m_grid->setCell(1, 0, kDurationHeader);
    m_grid->setCell(2, 0, kEndHeader);
    m_startEditLabel = label(this, kStartEditLabel, 7, 222, font());
    m_startEdit = timeEdit(this, kFirstStart, {42, 217, 81, 24});
    m_durationEditLabel = label(this, kDurationEditLabel, 127, 222, font());
    m_durationEdit = timeEdit(this, kFirstDuration, {167, 217, 81, 24});
    m_addOrModifyButton =
        button(this, ScheduleSession::caption(ScheduleSession::Mode::Add), {254, 217, 75, 25});
    m_rowMenu = new QMenu(this);
    m_modifyRowAction = m_rowMenu->addAction(kModifyRow);
    m_deleteRowAction = m_rowMenu->addAction(kDeleteRow);
    m_deleteAllAction = m_rowMenu->addAction(kDeleteAll);
    NameControls({{this, "GroupBox2"},
                  {m_grid, "StringGrid1"},
                  {m_startEditLabel, "Label8"},
                  {m_durationEditLabel, "Label9"},
                  {m_startEdit, "MaskEdit1"},
                  {m_durationEdit, "MaskEdit2"},
                  {m_addOrModifyButton, "Button1"},
                  {m_rowMenu, "PopupMenu1"},
                  {m_modifyRowAction, "N3"},
                  {m_deleteRowAction, "N1"},
                  {m_deleteAllAction, "N2"}});

    connectSession();
}

void ScheduleView::connectSession()
{
    connect(&m_session, &ScheduleSession::rowsChanged, this, &ScheduleView::fillGrid);
    connect(&m_session, &ScheduleSession::modeChanged, this, [this](ScheduleSession::Mode mode) {
        m_addOrModifyButton->setText(ScheduleSession::caption(mode));
    });
    // Puts the texts of the slot to modify into the two entries, from where the next click on the
    // button sends them back through addOrModify.
    connect(&m_session, &ScheduleSession::slotToModify, this,
            [this](const QString& start, const QString& duration) {
                m_startEdit->setText(start);
                m_durationEdit->setText(duration);
            });
    // The signal gives the row first and selectCell takes the column first, hence the swap. popup
    // returns at once, and the choice arrives later through the actions' triggered signals.
    connect(&m_session, &ScheduleSession::rowMenuRequested, this, [this](int row, int column) {
        m_grid->selectCell(column, row);
        m_rowMenu->popup(m_grid->mapToGlobal(m_gridPressPos));
    });

    connect(m_grid, &StringGrid::mouseDown, this, &ScheduleView::gridPressed);
    connect(m_modifyRowAction, &QAction::triggered, this, &ScheduleView::modifyRow);
    connect(m_deleteRowAction, &QAction::triggered, this, &ScheduleView::deleteRow);
    connect(m_deleteAllAction, &QAction::triggered, this, &ScheduleView::deleteAll);
    connect(m_addOrModifyButton, &QPushButton::clicked, this, &ScheduleView::addOrModify);
}

// Only disables the button: nothing in this class enables it again, and the row menu still works.
void ScheduleView::lockAdding()
{
    m_addOrModifyButton->setEnabled(false);
}

void ScheduleView::fillGrid(const QList<ScheduleGridRow>& rows)
{
    // One row more than the entries, for the header: three entries give four grid rows, and an
    // empty list leaves the header alone.
    m_grid->setRows(int(rows.size()) + 1);
    for (int r = 1; r <= rows.size(); ++r) {
        // Grid row r shows entry r - 1, so the first entry stands right under the header.
        const ScheduleGridRow& row = rows[r - 1];
        m_grid->setCell(0, r, row.start);
        m_grid->setCell(1, r, row.duration);
        m_grid->setCell(2, r, row.end);
    }
}

void ScheduleView::gridPressed(Qt::MouseButton button, const QPoint& pos)
{
    // Stored before the session is told, as it may ask for the row menu from within that call, and
    // the menu opens at this position.
    m_gridPressPos = pos;
    const StringGrid::CellRef cell = m_grid->cellAt(pos);
    m_session.gridPressed(button, cell.row, cell.column);
}

void ScheduleView::addOrModify()
{
    qCInfo(lcApp).noquote() << "operator:" << m_addOrModifyButton->text() << m_startEdit->text()
                            << m_durationEdit->text();
    m_session.addOrModify(m_startEdit->text(), m_durationEdit->text());
}

void ScheduleView::modifyRow()
{
    // Takes no ticker run, unlike the two deletions and the button.
    qCInfo(lcApp).noquote() << "operator:" << m_modifyRowAction->text() << m_session.selectedRow();
    m_session.modifyRow();
}

void ScheduleView::deleteRow()
{
    qCInfo(lcApp).noquote() << "operator:" << m_deleteRowAction->text() << m_session.selectedRow();
    m_session.deleteRow();
}

void ScheduleView::deleteAll()
{
    qCInfo(lcApp).noquote() << "operator:" << m_deleteAllAction->text();
    m_session.deleteAll();
}
