#pragma once

// The output channels of the main window without the window: the network channel (UDP to every
// or to the first clock, TCP server, TCP client) and the RS485 serial channel opened and closed,
// the state the window shows, and the send of each time frame on whichever is open. The
// channels brought back without a click (ChannelRecovery, with its ChannelRetry) and the remote
// shutdown of the clocks (RemoteShutdown) are objects of their own beside it.
#include "channels/addresstext.h"
#include "channels/channelboxes.h"
#include "channels/channelrecovery.h"
#include "channels/channelstate.h"
#include "channels/channeltypes.h"
#include "channels/chosentransport.h"
#include "channels/clocktransport.h"
#include "channels/pendinganswers.h"
#include "clock/framesender.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ChannelTransports;
class ClockTransport;
class HostResolver;
class LocalClock;
class NetworkOpening;
class Prompter;
class QHostAddress;
class RemoteShutdown;
class SettingsStore;
class TimerFactory;
class UdpChannel;

// Owns the transports and the ChannelState. The window shows the state as stateChanged gives
// it, and hands in the entries' texts as the operator changes them, so that each step reads
// the text the box holds at that moment.
//
// The transports (ChannelTransports) are made by MakeClockTransport at the first step that needs
// one, as children of the controller, and kept. Its steps without a click are its ChannelRecovery's Channels.
class ChannelController : public QObject, public FrameSender, private ChannelRecovery::Channels {
    Q_OBJECT
public:
    // Values of the "lastchannel" setting: the channel the operator last opened by a click.
    static inline const QString& kLastChannelNetwork = LastChannelName::Network; // "network"
    static inline const QString& kLastChannelSerial = LastChannelName::Serial;   // "serial"
    // A channel that could not be opened without a click is tried again this often.
    static constexpr int kRetryIntervalMs = ChannelRetry::kIntervalMs;

    // resolver: the clocks' host names; none: the system's. timers: the retry timer's; none:
    // real timers. clock: the steady count of the boxes raised without a click (a lost serial
    // device, a lost TCP clock, a reopening that fails), which pass a BoxGate; none: the machine's.
    ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                      TimerFactory* timers = nullptr, const LocalClock* clock = nullptr,
                      QObject* parent = nullptr);
    ~ChannelController() override;

    // ---- the entries, as their boxes hold them
    void setTargetListText(const QString& text) { m_targetListText = text; }
    void setClockPortText(const QString& text);
    void setProtocolText(const QString& text) { m_protocolText = text; }
    void setSerialPortText(const QString& text) { m_serialPortText = text; }
    const QString& targetListText() const { return m_targetListText; }
    const QString& clockPortText() const { return m_clockPortText; }
    const QString& protocolText() const { return m_protocolText; }
    const QString& serialPortText() const { return m_serialPortText; }

    // The TCP server's admission for this run (the command line), above its settings.
    void setTcpServerOptions(const TcpServerOptions& options) { m_tcpServerOptions = options; }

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
    // of the last accepted list, from the UDP socket of the datagram transports.
    void remoteShutdown();
    // Deactivates the UDP socket (the program is ending).
    void closeUdpSockets();

    // ---- without a click
    // Opens the channel the operator last opened by a click ("lastchannel"), from the entries
    // as they are now (restoreAddressEntries and restoreChannelChoices first, as the window's
    // start-up does), with the click's checks. Success shows no box: the opening is logged.
    // When it fails, the first failure shows the click's box once and the opening is tried
    // again every kRetryIntervalMs, without boxes, until it opens (one log line) or the
    // operator clicks a channel button or the remote shutdown. Entries that can never open
    // (too many addresses, a port that is no number, no port chosen) are not tried again. A
    // store that names no channel: a log line, and nothing opens. Nothing happens while a
    // channel is open or a retry is already running. Unlike the click, a TCP client's
    // connection does not hold the caller: it opens, or fails, from the event loop.
    void reopenLastChannel();
    // Closes whichever channel is open without a box and without the remote shutdown, and ends a
    // reopening under way (a connection being made is abandoned): a standby giving the clocks
    // back to the primary. The serial port is let go too, so the other PC can drive the line.
    void closeChannelQuietly();
    // A retry of the opening is running (see reopenLastChannel and the lost serial device).
    bool retrying() const { return m_recovery->retry().running(); }
    // The timer of the retries; null until the first retry needed it.
    IntervalTimer* retryTimer() const { return m_recovery->retry().timer(); }
    // The serial line's device went away while the channel was open (a write the system refused,
    // or the port's error): one box and a log line, the lamp red, the frames lost, and the same
    // device name opened again every kRetryIntervalMs until it is back (lamp green, a log line,
    // no box). The channel stays open meanwhile; a click on its button closes it and ends the
    // retry.
    bool serialLost() const { return m_recovery->retry().kind() == ChannelRetry::Kind::LostSerial; }
    // The clock of the TCP client closed or reset the connection while the channel was open (a
    // reboot, a power cut, a cable): as for the serial line, one box and a log line, the lamp red,
    // and a connection to the same clock tried every kRetryIntervalMs in the background until it
    // answers (a log line, the lamp green, the last frame sent at once, no box). The channel stays
    // open meanwhile; a click on its button closes it and ends the retry.
    bool networkLost() const { return m_recovery->retry().kind() == ChannelRetry::Kind::LostClient; }

    // The frame on the channel open, if any.
    Result<> sendClockFrame(const ClockFrameBytes& frame, const QString& serialText) override;

    // ---- the state the window shows
    const ChannelState& state() const override { return m_state; }
    // The clock addresses of the last accepted opening of the network channel.
    const TargetList& targets() const { return m_targets; }

signals:
    // A text the controller put in an entry itself (a setting restored).
    void targetListRestored(const QString& text);
    void clockPortRestored(const QString& text);
    void protocolRestored(const QString& name);
    void serialPortRestored(const QString& entry);

    // The state changed: once per step, and before a box of the step opens.
    void stateChanged(const ChannelState& state);
    // A lamp went on or off (a channel opened, closed, lost or back): after its stateChanged.
    void lampsChanged();
    // A transport that connects to its clock (the TCP client) has connected: the schedule may
    // no longer be added to or modified, for good.
    void clientConnected();

private:
    // How a channel is being opened: by the operator's click, with its boxes, or without a
    // click, where success is logged and a failure handed back to the retry (a TCP client's
    // connection then goes on in the background).
    enum class Opening { Click, Unattended };
    class Step;

    // The port box read by the rule of a transport.
    Result<quint16> clockPort(const ClockTransport& t) const;
    void choose(ClockTransport* transport);
    void closeNetworkChannel(bool tellOperator);
    // The click's opening of the network channel, and what the click makes of its outcome.
    void openNetworkChannelByClick();
    void openNetworkChannel(Opening how, Opened done);
    // The TCP server's admission of the opening into at (the command line's, else the
    // settings', read at each opening), or why it cannot open.
    OpenResult admitClocks(ChannelEndpoint& at);
    // The transport opened at the endpoint (NetworkOpening), and what the opening makes of it.
    void openOn(Opening how, ClockTransport& t, ChannelEndpoint at, const QString& logText, Opened done);
    // An open transport made the channel: told, chosen, the state set.
    void announceOpened(Opening how, ClockTransport& t, const QStringList& items, const QString& logText);
    OpenResult openSerialChannel(Opening how);
    // A success told as the opening wants it: the box for a click, a log line either way.
    void tellOpened(Opening how, const QString& box, const QString& logText);
    void rememberLastChannel(const QString& channel);
    // A transport's line went away: handed to the recovery.
    void onLost(const QString& name, const QString& reason);
    void onNetworkLost(const QString& name, const QString& reason);

    // ---- the steps without a click (ChannelRecovery::Channels)
    void openUnattended(const QString& channel, Opened done) override;
    void abandonNetworkAttempt() override;
    bool reopenSerialDevice() override;
    void reconnectClient(std::function<void(const Result<>&)> done) override;
    void lineLost(Line line) override;
    void lineBack(Line line) override;
    // Tells the state when it differs from the one told last.
    void publishState() override;

    SettingsStore& m_settings;
    Prompter& m_prompter;
    ChannelBoxes m_boxes;                   // on the prompter: the boxes of the clicks
    std::unique_ptr<LocalClock> m_ownClock; // when none was given
    HostResolver* m_resolver = nullptr;
    std::unique_ptr<HostResolver> m_ownResolver; // when none was given: the system's
    TimerFactory* m_timers = nullptr;
    std::unique_ptr<TimerFactory> m_ownTimers; // when none was given
    std::unique_ptr<ChannelRecovery> m_recovery;
    RemoteShutdown* m_shutdown = nullptr; // a child, as is the socket below
    // The socket of the datagram transports, which the remote shutdown sends from too.
    UdpChannel* m_udp = nullptr;
    // The answers the steps wait for (a name looked up, a connection made in the background):
    // a later step of the operator, or the end of the retry, abandons them.
    PendingAnswers m_answers;
    std::unique_ptr<NetworkOpening> m_opening; // its answers are m_answers
    QString m_serialDevice;                    // the device of the serial channel's last opening

    QString m_targetListText;
    QString m_clockPortText;
    QString m_protocolText;
    QString m_serialPortText;
    TargetList m_targets;

    std::unique_ptr<ChannelTransports> m_transports; // made at their first use, and kept
    ClockTransport* m_network = nullptr;             // the network channel's, of the last opening
    QString m_protocolOfNetwork;                     // its name
    ChannelEndpoint m_networkAt;                     // where it opened
    QString m_lostWhileOpening; // why the connection went while its opening's message was open
    TcpServerOptions m_tcpServerOptions;
    ChosenTransport m_output; // the transport of the output channel and its frames

    ChannelState m_state;
    ChannelState m_told; // as stateChanged last gave it
};
