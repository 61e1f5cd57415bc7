#pragma once

#include <QGroupBox>

class CalibrationRun;
class ChannelController;
class CountdownOutput;
class DataFileView;
class CalibrationView;
class NetworkChannelView;
class QLabel;
class QPushButton;
class ScheduleSession;
class SerialChannelView;
class StandbyWatch;

// The lower half of the main window (GroupBox4): the data file, the calibration, the network
// and the serial channel, each a view of its own, and the buttons row beneath them: the remote
// shutdown, the module window, the exit, and the hidden counter of the slots begun.
class SettingsView : public QGroupBox {
    Q_OBJECT
public:
    struct Controllers {
        ScheduleSession& schedule;
        CountdownOutput& countdown;
        CalibrationRun& calibration;
        ChannelController& channels;
    };
    SettingsView(const Controllers& controllers, QWidget* parent);

    // As a standby PC the channel buttons are the watch's, and the network channel's group says
    // what the watch does.
    void followStandby(StandbyWatch& watch);

signals:
    // The window's own: the module window shown, the program ended (after asking).
    void moduleWindowClicked();
    void exitClicked();

private:
    void remoteShutdown();

    ChannelController& m_channels;
    DataFileView* m_dataFile;
    CalibrationView* m_calibration;
    NetworkChannelView* m_network;
    SerialChannelView* m_serial;
    QPushButton* m_remoteShutdownButton;
    QPushButton* m_moduleWindowButton;
    QPushButton* m_exitButton;
    QLabel* m_begunCountLabel; // hidden counter "n+N"
};
