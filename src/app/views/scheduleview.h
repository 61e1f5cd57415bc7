#pragma once

#include <QGroupBox>
#include <QList>
#include <QPoint>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class ScheduleSession;
class StringGrid;
struct ScheduleGridRow;

// The schedule (GroupBox2): its grid, the start and duration entries with the add button, and
// the row menu. What the operator does with them goes to the ScheduleSession, and what the
// session says is shown.
class ScheduleView : public QGroupBox {
    Q_OBJECT
public:
    ScheduleView(ScheduleSession& session, QWidget* parent);

    // The TCP client's connection takes the add button away for good.
    void lockAdding();

private:
    // What the operator does goes to the session; what it says is shown.
    void connectSession();
    void fillGrid(const QList<ScheduleGridRow>& rows);
    void gridPressed(Qt::MouseButton button, const QPoint& pos);
    void addOrModify();
    void modifyRow();
    void deleteRow();
    void deleteAll();

    ScheduleSession& m_session;
    StringGrid* m_grid;
    QLabel* m_startEditLabel;
    QLineEdit* m_startEdit;
    QLabel* m_durationEditLabel;
    QLineEdit* m_durationEdit;
    QPushButton* m_addOrModifyButton;
    QMenu* m_rowMenu;
    QAction* m_modifyRowAction;
    QAction* m_deleteRowAction;
    QAction* m_deleteAllAction;
    QPoint m_gridPressPos; // where the last press on the grid was: the row menu pops up there
};
