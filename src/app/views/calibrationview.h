#pragma once

#include <QGroupBox>

class CalibrationRun;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The calibration of the PC clock from an SNTP server (GroupBox8): the server, its port and the
// interval of the automatic runs, the button of a run now and the switch of the automatic runs,
// and the hidden log of those runs. The runs are CalibrationRun's: it reads the entries as they
// are, and says what the switch offers and what to log.
class CalibrationView : public QGroupBox {
    Q_OBJECT
public:
    CalibrationView(CalibrationRun& run, QWidget* parent);

    static constexpr int kLogLines = 1000; // the newest lines kept in the log

private:
    // The entries go to the run as they change; what it says is shown.
    void connectRun();
    void calibrateNow();
    void toggleAutomatic();

    CalibrationRun& m_run;
    QLabel* m_serverLabel;
    QLineEdit* m_serverEdit;
    QLabel* m_portLabel;
    QLineEdit* m_portEdit;
    QLabel* m_intervalLabel;
    QLineEdit* m_intervalEdit; // minutes
    QLabel* m_minutesLabel;
    QPushButton* m_calibrateNowButton;
    QPushButton* m_automaticButton;
    QPlainTextEdit* m_log; // hidden
};
