#pragma once

#include "clock/countdownoutput.h"

#include <QGroupBox>

class DigitPanel;
class QLabel;
class QPushButton;

// The top of the main window: the date line (GroupBox3), and the three digit panels of the
// start, the time and the countdown, with the hidden duration panel and the hidden button that
// stops the display (GroupBox1). Both show the texts of the CountdownOutput, from the ones it
// has now on.

// The date line, in a group of its own above the panels.
class DateView : public QGroupBox {
    Q_OBJECT
public:
    DateView(CountdownOutput& output, QWidget* parent);

private:
    DigitPanel* m_dateLine;
};

class CountdownView : public QGroupBox {
    Q_OBJECT
public:
    CountdownView(CountdownOutput& output, QWidget* parent);

signals:
    // The hidden button: the display is to stop ticking (Program::stopDisplay).
    void stopDisplayClicked();

private:
    void show(CountdownOutput::Text which, const QString& text);
    void stopDisplay();

    QLabel* m_startCaption;
    DigitPanel* m_startPanel;
    QLabel* m_clockCaption;
    DigitPanel* m_clockPanel;
    QLabel* m_countdownCaption;
    DigitPanel* m_countdownPanel;
    QLabel* m_durationCaption;        // hidden
    DigitPanel* m_durationPanel;      // hidden
    QPushButton* m_stopDisplayButton; // hidden: stops the display timer
};
