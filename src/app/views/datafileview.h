#pragma once

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QToolButton;
class ScheduleSession;

// The data file (GroupBox7): the path in use, shown only, the button that chooses another one,
// and the note beside them.
class DataFileView : public QGroupBox {
    Q_OBJECT
public:
    DataFileView(ScheduleSession& session, QWidget* parent);

private:
    void chooseDataFile();

    ScheduleSession& m_session;
    QLabel* m_label;
    QLineEdit* m_pathEdit; // display only
    QToolButton* m_chooseButton;
    QLabel* m_note;
};
