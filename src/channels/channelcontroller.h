#pragma once

// The output channels of the main window without the window: the network channel (UDP to every
// or to the first clock, TCP server, TCP client), the RS485 serial channel, the send of each
// time frame on whichever is open, and the remote shutdown of the clocks.
#include "channels/channeltypes.h"
#include "clock/framesender.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ClockTransport;
class HostResolver;
class Prompter;
class SerialTransport;
class SettingsStore;
class TcpClientTransport;
class TcpServerTransport;
class UdpToAllTransport;
class UdpToFirstTransport;

// Owns the transports and everything the channel controls of the window show: which channel
// is open, the captions of the two buttons, the lamps, and which entries may be changed. The
// window shows that state through the signals, and hands in the entries' texts as the operator
// changes them, so that each step reads the text the box holds at that moment.
//
// The transports are made at the first step that needs one, as children of the controller.
class ChannelController : public QObject, public FrameSender {
    Q_OBJECT
public:
    static const QString kNetworkOpenCaption;  // "打开协议端口"
    static const QString kNetworkCloseCaption; // "关闭协议端口"
    static const QString kSerialOpenCaption;   // "打开端口"
    static const QString kSerialCloseCaption;  // "关闭端口"

    // resolver: the clocks' host names; none: the system's.
    ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                      QObject* parent = nullptr);
    ~ChannelController() override;

    // ---- the entries, as their boxes hold them
    void setTargetListText(const QString& text) { m_targetListText = text; }
    void setClockPortText(const QString& text) { m_clockPortText = text; }
    void setProtocolText(const QString& text) { m_protocolText = text; }
    void setSerialPortText(const QString& text) { m_serialPortText = text; }
    const QString& targetListText() const { return m_targetListText; }
    const QString& clockPortText() const { return m_clockPortText; }
    const QString& protocolText() const { return m_protocolText; }
    const QString& serialPortText() const { return m_serialPortText; }

    // ---- the entries kept from the last run
    // The clocks' addresses and port ("mbip", "mbdkh"), each when stored as a text.
    void restoreAddressEntries();
    // The protocol ("RJ45xylx": an exact, case-sensitive match of the trimmed name) and the
    // serial port ("485dkh": N for ComN; a number outside 1..16 counts as absent).
    void restoreChannelChoices();

    // ---- the operator's steps
    // Opens the network channel by the protocol chosen, or closes it when open.
    void toggleNetworkChannel();
    // Opens the serial channel on the port chosen, or closes it when open.
    void toggleSerialChannel();
    // Closes the network channel without a word and sends four shutdown datagrams to each clock
    // of the last accepted list, from the UDP socket of the frames to every clock.
    void remoteShutdown();
    // Deactivates the two UDP sockets (the program is ending).
    void closeUdpSockets();

    // The frame on the channel open, if any.
    std::optional<QString> sendClockFrame(const ClockFrameBytes& frame, const QString& serialText) override;

    // ---- the state the window shows
    qint32 outputChannel() const { return m_outputChannel; } // an OutputChannelCode
    bool networkOpen() const { return m_networkOpen; }
    bool serialOpen() const { return m_serialOpen; }
    QString networkButtonCaption() const
    {
        return m_networkOpen ? kNetworkCloseCaption : kNetworkOpenCaption;
    }
    QString serialButtonCaption() const { return m_serialOpen ? kSerialCloseCaption : kSerialOpenCaption; }
    bool networkLampOn() const { return m_networkLampOn; }
    bool serialLampOn() const { return m_serialLampOn; }
    bool addressEntryEnabled() const { return m_addressEntryEnabled; }   // the address and port boxes
    bool protocolEntryEnabled() const { return m_protocolEntryEnabled; } // off until the first close
    bool networkGroupEnabled() const { return m_networkGroupEnabled; } // off while the serial channel is open
    bool serialGroupEnabled() const { return m_serialGroupEnabled; } // off while the network channel is open
    // The clock addresses of the last accepted opening of the network channel.
    const TargetList& targets() const { return m_targets; }

signals:
    // A text the controller put in an entry itself (a setting restored).
    void targetListRestored(const QString& text);
    void clockPortRestored(const QString& text);
    void protocolRestored(const QString& name);
    void serialPortRestored(const QString& entry);

    void networkButtonCaptionChanged(const QString& caption);
    void serialButtonCaptionChanged(const QString& caption);
    void networkLampChanged(bool on);
    void serialLampChanged(bool on);
    void addressEntryEnabledChanged(bool enabled);
    void protocolEntryEnabledChanged(bool enabled);
    void networkGroupEnabledChanged(bool enabled);
    void serialGroupEnabledChanged(bool enabled);
    // The TCP client has connected to its clock: the schedule may no longer be added to or
    // modified, for good.
    void clientConnected();

private:
    enum class PortRule { Udp, Tcp };
    void makeTransports();
    // The port box read by the rule of the protocol; when it holds no port the operator is
    // shown why, and nullopt comes back.
    std::optional<quint16> clockPortOrTell(PortRule rule);
    void choose(qint32 channel, ClockTransport* transport);
    void markNetworkChannelOpen();
    void closeNetworkChannel(bool tellOperator);

    void setNetworkOpen(bool open);
    void setSerialOpen(bool open);
    void setNetworkLampOn(bool on);
    void setSerialLampOn(bool on);
    void setAddressEntryEnabled(bool enabled);
    void setProtocolEntryEnabled(bool enabled);
    void setNetworkGroupEnabled(bool enabled);
    void setSerialGroupEnabled(bool enabled);

    SettingsStore& m_settings;
    Prompter& m_prompter;
    HostResolver* m_resolver = nullptr;
    std::unique_ptr<HostResolver> m_ownResolver; // when none was given

    QString m_targetListText;
    QString m_clockPortText;
    QString m_protocolText;
    QString m_serialPortText;
    TargetList m_targets;

    std::unique_ptr<TcpServerTransport> m_tcpServer;
    std::unique_ptr<TcpClientTransport> m_tcpClient;
    std::unique_ptr<UdpToAllTransport> m_udpToAll; // also sends the shutdown datagrams
    std::unique_ptr<UdpToFirstTransport> m_udpToFirst;
    std::unique_ptr<SerialTransport> m_serial;
    ClockTransport* m_sending = nullptr; // the transport of m_outputChannel; none: no frames

    qint32 m_outputChannel = OutputChannelCode::None;
    bool m_networkOpen = false;
    bool m_serialOpen = false;
    bool m_networkLampOn = false;
    bool m_serialLampOn = false;
    bool m_addressEntryEnabled = true;
    bool m_protocolEntryEnabled = false;
    bool m_networkGroupEnabled = true;
    bool m_serialGroupEnabled = true;
};
