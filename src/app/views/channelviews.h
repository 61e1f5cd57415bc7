#pragma once

#include <QGroupBox>

class ChannelController;
struct ChannelState;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StandbyWatch;
class StatusLamp;

// The two output channels of the ChannelController: the network channel (GroupBox6) and the
// RS485 serial channel (GroupBox5, created hidden: nothing shows it). Each hands the controller
// its entries as they change, shows the captions, lamps and enabled entries the controller says
// (showState), and opens or closes its channel by its button.

class NetworkChannelView : public QGroupBox {
    Q_OBJECT
public:
    NetworkChannelView(ChannelController& channels, QWidget* parent);

    // As a standby PC: beside the button, what the watch does (listening to the primary, taken
    // over); the button is the watch's.
    void followStandby(StandbyWatch& watch);

private:
    // The entries go to the controller as they change; its state is shown.
    void connectChannels();
    void showState(const ChannelState& state);
    void toggleChannel();

    ChannelController& m_channels;
    QLabel* m_targetListLabel;
    QLineEdit* m_targetListEdit;
    QLabel* m_protocolLabel;
    QComboBox* m_protocolBox;
    StatusLamp* m_lamp;
    QLabel* m_clockPortLabel;
    QLineEdit* m_clockPortEdit;
    QPushButton* m_channelButton;
    QLabel* m_standbyStateLabel = nullptr; // as a standby: "备用：监听主机 …" / "备用：已接管"
};

class SerialChannelView : public QGroupBox {
    Q_OBJECT
public:
    SerialChannelView(ChannelController& channels, QWidget* parent);

    // As a standby PC the button is the watch's.
    void followStandby();

private:
    void connectChannels();
    void showState(const ChannelState& state);
    void toggleChannel();

    ChannelController& m_channels;
    QLabel* m_portLabel;
    QComboBox* m_portBox;
    StatusLamp* m_lamp;
    QPushButton* m_channelButton;
};
