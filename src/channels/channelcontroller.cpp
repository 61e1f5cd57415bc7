/*
 * Takes the entry texts through the checks to an opened transport, and then hands that transport
 * to m_output for the time frames. A network opening runs from openNetworkChannel through openOn
 * to announceOpened, and its outcome may arrive later from the event loop; a serial opening is
 * finished within the call. Clicks first cancel the recovery, so that a retry and the operator do
 * not work on the same channel. The steps change m_state freely, and publishState passes on the
 * difference when a Step ends or a box is about to open. The recovery calls back in through the
 * Channels overrides to reopen or reconnect without a click.
 */
#include "channels/channelcontroller.h"

#include "channels/addresstext.h"
#include "channels/channelentries.h"
#include "channels/channeltexts.h"
#include "channels/channeltransports.h"
#include "channels/clocktransport.h"
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/networkopening.h"
#include "channels/remoteshutdown.h"
#include "channels/serialnames.h"
#include "channels/udpchannel.h"
#include "platform/localclock.h"
#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "platform/qttimerfactory.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"

#include <QHostAddress>

#include <memory>
#include <utility>

// One step of the channels, from a click, a timer or an answer: the state it leaves is told
// once it ends.
class ChannelController::Step {
public:
    explicit Step(ChannelController& c) : m_c(c) {}
    // Runs on every way out, early returns included. Steps may nest: the inner one publishes, and
    // the outer one then finds m_state equal to m_told unless more has changed since.
    ~Step() { m_c.publishState(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    ChannelController& m_c;
};

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     TimerFactory* timers, const LocalClock* clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter),
      m_boxes(prompter, [this] { publishState(); }), m_resolver(resolver), m_timers(timers)
{
    // The fallbacks are made before anything below, because the socket, the recovery and the
    // opening are given the objects themselves and not the pointers.
    if (!clock) {
        m_ownClock = std::make_unique<SystemClock>();
        clock = m_ownClock.get();
    }
    if (!m_timers) {
        m_ownTimers = std::make_unique<QtTimerFactory>();
        m_timers = m_ownTimers.get();
    }
    if (!m_resolver) {
        m_ownResolver = std::make_unique<SystemHostResolver>();
        m_resolver = m_ownResolver.get();
    }
    m_udp = new UdpChannel(*m_resolver, this);
    m_transports = std::make_unique<ChannelTransports>(
        TransportContext{this, m_udp},
        [this](const QString& name, const QString& reason) { onLost(name, reason); });
    // The cast is needed because Channels is a private base: inside make_unique the conversion
    // would not be allowed. m_recovery is declared after m_ownClock and m_ownTimers, so it is
    // destroyed before them.
    m_recovery = std::make_unique<ChannelRecovery>(static_cast<Channels&>(*this), m_settings, m_prompter,
                                                   *m_timers, *clock);
    m_shutdown = new RemoteShutdown(
        *m_udp, *m_resolver, [this](const QString& text) { m_boxes.warn(text); }, this);
    m_opening = std::make_unique<NetworkOpening>(*m_resolver, this, m_answers);
}

// Defined here because the header only declares ChannelTransports and NetworkOpening, and
// unique_ptr needs the whole type to delete its object.
ChannelController::~ChannelController() = default;

void ChannelController::publishState()
{
    if (m_state == m_told)
        return;
    // Compared before m_told is overwritten, or no lamp would ever seem to have moved.
    const bool lampsMoved =
        m_state.networkLampOn != m_told.networkLampOn || m_state.serialLampOn != m_told.serialLampOn;
    // Set before the signal goes out: a slot that leads back into publishState then finds nothing
    // new and does not tell the same state twice.
    m_told = m_state;
    emit stateChanged(m_state);
    if (lampsMoved)
        emit lampsChanged();
}

void ChannelController::setClockPortText(const QString& text)
{
    m_clockPortText = text;
    m_output.setPortText(text); // the frames going out meanwhile take it
}

// ---- the entries kept from the last run

void ChannelController::restoreAddressEntries()
{
    // Without a stored text the entry keeps what it holds and its signal is not emitted; the
    // address and the port are restored independently of each other.
    if (const auto text = StoredEntryText(m_settings, SettingName::TargetList)) {
        m_targetListText = *text;
        emit targetListRestored(m_targetListText);
    }
    if (const auto text = StoredEntryText(m_settings, SettingName::ClockPort)) {
        m_clockPortText = *text;
        emit clockPortRestored(m_clockPortText);
    }
}

void ChannelController::restoreChannelChoices()
{
    if (const auto name = StoredProtocol(m_settings)) {
        m_protocolText = *name;
        emit protocolRestored(m_protocolText);
    }
    if (const auto entry = StoredSerialPortEntry(m_settings)) {
        m_serialPortText = *entry;
        emit serialPortRestored(m_serialPortText);
    }
}

// ---- the network channel

Result<quint16> ChannelController::clockPort(const ClockTransport& t) const
{
    return t.traits().portRule == ClockTransport::PortRule::Tcp ? ParseTcpPort(m_clockPortText)
                                                                : ParseClockPort(m_clockPortText);
}

// Keeps the transport that gets the frames and the code the window shows in agreement. Null means
// no output channel. It neither opens nor closes the transport, so callers do that themselves.
void ChannelController::choose(ClockTransport* transport)
{
    m_output.choose(transport, m_clockPortText);
    m_state.outputChannel = transport ? transport->traits().code : OutputChannelCode::None;
}

void ChannelController::closeNetworkChannel(bool tellOperator)
{
    // Also called when nothing is open, as by the remote shutdown; the old value keeps the log
    // line to real closings.
    const bool wasOpen = m_state.networkOpen;
    m_state.serialGroupEnabled = true;
    m_state.addressEntryEnabled = true;
    m_state.protocolEntryEnabled = true;
    // Before the transport closes, so that the output no longer points to it when its connection
    // goes.
    choose(nullptr);
    m_transports->closeNetwork();
    if (wasOpen)
        qCInfo(lcChannels) << "network channel closed";
    if (tellOperator)
        m_boxes.inform(ChannelText::NetworkClosed);
    // Cleared after the box: while the operator reads it, the window already has the entries
    // enabled but still shows the channel open and its lamp as it was.
    m_state.networkOpen = false;
    m_state.networkLampOn = false;
}

void ChannelController::tellOpened(Opening how, const QString& box, const QString& logText)
{
    qCInfo(lcChannels).noquote() << (how == Opening::Click ? logText
                                                           : logText + QStringLiteral(" (without a click)"));
    if (how == Opening::Click && !box.isEmpty())
        m_boxes.inform(box);
}

void ChannelController::rememberLastChannel(const QString& channel)
{
    // The entries of this click were just written, and the operator told if they could not be:
    // this one is only logged.
    if (const Result<> stored = m_settings.writeString(SettingName::LastChannel, channel); !stored)
        qCWarning(lcChannels).noquote()
            << "the last channel" << channel << "could not be stored:" << stored.error();
}

void ChannelController::toggleNetworkChannel()
{
    const Step step(*this);
    // Before the state is looked at, so that no retry reopens or reconnects the channel this click
    // is about to change.
    m_recovery->cancel("the network channel button");
    // A channel whose connection was lost still counts as open, since lineLost clears only the
    // lamp; a click then closes it.
    if (m_state.networkOpen)
        closeNetworkChannel(true);
    else
        openNetworkChannelByClick();
}

void ChannelController::openNetworkChannelByClick()
{
    // The entries are recorded on every attempt, before anything is checked.
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::TargetList, m_targetListText},
                   {SettingName::ClockPort, m_clockPortText},
                   {SettingName::Protocol, m_protocolText.trimmed()}});
    m_answers.abandon(); // an opening still waiting for an address opens nothing now
    openNetworkChannel(Opening::Click, [this](const OpenResult& failed) {
        // The last channel is written only after a success, so a failed click leaves the earlier
        // choice for the next unattended opening.
        if (!failed) {
            rememberLastChannel(kLastChannelNetwork);
            return;
        }
        // A failure without a text was already logged where it arose (the unknown protocol), and
        // show opens no box for it.
        if (!failed->text.isEmpty())
            qCWarning(lcChannels).noquote() << "network channel not opened:" << failed->text;
        m_boxes.show(*failed);
    });
}

void ChannelController::openNetworkChannel(Opening how, Opened done)
{
    using Box = OpenFailure::Box;
    const QString protocol = m_protocolText.trimmed();
    const QStringList items = ParseAddressText(m_targetListText);
    // The list is replaced before the protocol and the port are checked: a refusal further down
    // leaves the new addresses in m_targets, while m_network still belongs to the earlier opening.
    if (!StoreTargets(items, m_targets))
        return done(OpenFailure{Box::Information, ChannelText::TooManyClocks, false});
    ClockTransport* t = m_transports->network(protocol);
    if (!t) {
        // A protocol the box does not list opens nothing, without a word.
        qCWarning(lcChannels).noquote()
            << QStringLiteral("network channel not opened: no protocol \"%1\"").arg(protocol);
        return done(OpenFailure{Box::Information, QString(), false});
    }
    // Needs the transport first, as its port rule decides how the text is read.
    const Result<quint16> port = clockPort(*t);
    if (!port)
        return done(OpenFailure{Box::Error, port.error(), false});
    // Set before the opening starts, so that abandonNetworkAttempt can close a connection still
    // being made.
    m_network = t;
    m_protocolOfNetwork = protocol;
    const QString logText = QStringLiteral("network channel opened: %1, port %2, clocks \"%3\"")
                                .arg(protocol)
                                .arg(*port)
                                .arg(m_targets.count == 0 ? QString() : items.join(';'));
    ChannelEndpoint at = ChannelEndpoint::Clocks(items, m_targets.addresses[0], *port);
    if (t->traits().code == OutputChannelCode::TcpServer)
        if (const OpenResult refused = admitClocks(at))
            return done(refused);
    openOn(how, *t, std::move(at), logText, std::move(done));
}

OpenResult ChannelController::admitClocks(ChannelEndpoint& at)
{
    // Never open to every peer when the operator's list of networks cannot be read.
    const Result<TcpAdmission> admission = ReadTcpAdmission(m_settings, m_tcpServerOptions);
    if (!admission)
        return OpenFailure{OpenFailure::Box::Error,
                           ChannelText::OpenFailure(ChannelText::Failed::TcpListen, admission.error()),
                           false};
    at.admission = *admission;
    if (const QString line = TcpAdmissionLogText(*admission); !line.isEmpty())
        qCInfo(lcChannels).noquote() << line;
    return std::nullopt;
}

void ChannelController::openOn(Opening how, ClockTransport& t, ChannelEndpoint at, const QString& logText,
                               Opened done)
{
    // Another click, a shutdown or the serial channel coming first makes a name's answer late.
    const auto wanted = [this] { return !m_state.networkOpen && !m_state.serialOpen; };
    // The outcome may come after this call has returned, so the text and done are captured by
    // value and the callback has a Step of its own. The transport can be held by reference because
    // the transports are kept.
    m_opening->open(t, std::move(at), how == Opening::Click, wanted,
                    [this, how, &t, logText, done](const ChannelEndpoint& at, const Result<>& opened) {
                        const Step step(*this);
                        // Taken from the answer, as the endpoint above was moved away. It is
                        // recorded for a failure too, so it tells where the last attempt went, not
                        // that it succeeded.
                        m_networkAt = at; // where a lost connection is made again
                        const ChannelText::Failed kind = t.traits().failure;
                        // retryable keeps its default of true here: unlike a wrong entry, a
                        // refused opening may succeed at the next try.
                        if (!opened)
                            return done(OpenFailure{ChannelText::OpenFailureIsError(kind)
                                                        ? OpenFailure::Box::Error
                                                        : OpenFailure::Box::Information,
                                                    ChannelText::OpenFailure(kind, opened.error())});
                        announceOpened(how, t, at.hosts, logText);
                        done(std::nullopt);
                    });
}

void ChannelController::announceOpened(Opening how, ClockTransport& t, const QStringList& items,
                                       const QString& logText)
{
    const ClockTransport::Traits& traits = t.traits();
    if (traits.connectsToClock)
        emit clientConnected();
    if (traits.sendsWhileTold)
        choose(&t);
    // Emptied before the message opens, or a reason left from an earlier opening could be given
    // for this one.
    m_lostWhileOpening.clear();
    tellOpened(how, ChannelText::OpenedMessage(traits.opened, items), logText);
    // Only after the message, so a loss during it finds networkOpen false. Example: the clock
    // resets while the box is open; onNetworkLost passes false to clientLost and, when that
    // declines, keeps the reason; the check at the end then reports it again, now with the channel
    // open.
    m_state.markNetworkOpen();
    // Only now, unless the transport sends from the start: no frame leaves while the operator
    // reads the message.
    choose(&t);
    // The clock went away while the operator read the message: lost as if it had been open.
    if (traits.connectsToClock && !t.isOpen())
        onNetworkLost(m_protocolOfNetwork, m_lostWhileOpening.isEmpty()
                                               ? QStringLiteral("the connection went away")
                                               : m_lostWhileOpening);
}

void ChannelController::remoteShutdown()
{
    const Step step(*this);
    m_recovery->cancel("the remote shutdown");
    // No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);
    m_answers.abandon(); // an opening waiting for its address opens nothing now
    QStringList clocks;
    // Only the first count slots belong to the list. After three clocks and then one, count is 1
    // and slots 1 and 2 still hold old addresses. Closing the channel does not clear the list.
    for (qint32 i = 0; i < m_targets.count; ++i)
        clocks << m_targets.addresses[static_cast<size_t>(i)];
    // The port is the text the box holds now, which may differ from the one the channel was opened
    // with.
    m_shutdown->send(clocks, m_clockPortText);
}

void ChannelController::closeUdpSockets()
{
    m_udp->close();
}

void ChannelController::closeChannelQuietly()
{
    const Step step(*this);
    m_recovery->cancel("the channel is given back");
    if (m_state.networkOpen)
        closeNetworkChannel(false);
    if (m_state.serialOpen) {
        m_state.markSerialClosed();
        // The output lets go of the line before the port closes. toggleSerialChannel stops at this
        // point and keeps the port.
        choose(nullptr);
        m_transports->serial().close();
        qCInfo(lcChannels) << "serial channel closed, its port let go";
    }
}

// ---- the serial channel

void ChannelController::toggleSerialChannel()
{
    const Step step(*this);
    m_recovery->cancel("the serial channel button");
    m_answers.abandon(); // a network channel waiting for its address opens nothing now
    if (m_state.serialOpen) {
        // Closing leaves the port open: the frames stop because no channel is chosen.
        m_state.markSerialClosed();
        choose(nullptr);
        qCInfo(lcChannels) << "serial channel closed";
        return;
    }
    if (const OpenResult failed = openSerialChannel(Opening::Click)) {
        qCWarning(lcChannels).noquote() << "serial channel not opened:" << failed->text;
        m_boxes.show(*failed);
        // After the box, so the lamp keeps its earlier look while the failure is being read.
        m_state.serialLampOn = false;
        return;
    }
    // StoreSettings has the prompter itself and not m_boxes, so the open channel is told here,
    // before a box about a failed write could appear.
    publishState();
    // Unlike the network entries, these are written only after a success. The port is kept as its
    // number, which StoredSerialPortEntry reads back: Com3 is stored as 3.
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::SerialPort, SerialPortNumber(m_serialPortText.trimmed())},
                   {SettingName::LastChannel, kLastChannelSerial}});
}

OpenResult ChannelController::openSerialChannel(Opening how)
{
    const QString entry = m_serialPortText.trimmed();
    if (entry.isEmpty())
        return OpenFailure{OpenFailure::Box::Information, ChannelText::NoSerialPortChosen, false};
    const QString device = SerialDevice(m_settings, SerialPortNumber(entry));
    // Kept apart from the entry, so that reopenSerialDevice opens the same device even if the
    // operator has since picked another port.
    m_serialDevice = device;
    ClockTransport& line = m_transports->serial();
    if (!line.open(ChannelEndpoint::Device(device)))
        return OpenFailure{OpenFailure::Box::Information, ChannelText::SerialPortRefused};
    // The box comes before the line is chosen, so no frame goes out on it while the operator
    // reads.
    tellOpened(how, ChannelText::SerialOpened,
               QStringLiteral("serial channel opened: %1 on %2").arg(entry, device));
    m_state.serialLampOn = true;
    choose(&line);
    m_state.serialOpen = true;
    m_state.networkGroupEnabled = false;
    return std::nullopt;
}

// ---- without a click

void ChannelController::reopenLastChannel()
{
    const Step step(*this);
    m_recovery->reopenLastChannel();
}

void ChannelController::openUnattended(const QString& channel, Opened done)
{
    // Every name other than the network's is taken as the serial channel, so the caller must
    // already have dealt with an empty or unknown one.
    if (channel != kLastChannelNetwork)
        return done(openSerialChannel(Opening::Unattended));
    openNetworkChannel(Opening::Unattended, std::move(done));
}

void ChannelController::abandonNetworkAttempt()
{
    // Abandoned before the close, so that an attempt ended by it can no longer report to the
    // waiting step. m_network is null until an opening has passed its checks.
    m_answers.abandon(); // an address looked up for it opens nothing
    if (m_network)
        m_network->close(); // the connection under way is abandoned
}

bool ChannelController::reopenSerialDevice()
{
    return m_transports->serial().open(ChannelEndpoint::Device(m_serialDevice)).ok();
}

void ChannelController::reconnectClient(std::function<void(const Result<>&)> done)
{
    // Needs an earlier network opening, which set both members. The guard ties done to m_answers:
    // once they are abandoned, a late connection reports to nobody.
    m_network->openInBackground(m_networkAt, m_answers.guard(std::move(done)));
}

// Clears only the lamp; the channel stays open and chosen. Neither this nor lineBack publishes, so
// the window learns of it at the next publishState.
void ChannelController::lineLost(Line line)
{
    (line == Line::Serial ? m_state.serialLampOn : m_state.networkLampOn) = false;
}

void ChannelController::lineBack(Line line)
{
    if (line == Line::Serial) {
        m_state.serialLampOn = true;
        return;
    }
    m_state.networkLampOn = true;
    m_output.resendOn(m_network); // the clock gets the current second now, not at the next one
}

void ChannelController::onLost(const QString& name, const QString& reason)
{
    // The network branch makes no Step here, because onNetworkLost has its own and is also called
    // directly by announceOpened.
    if (name != kSerialTransportName)
        return onNetworkLost(name, reason);
    const Step step(*this);
    m_recovery->serialLost(m_serialDevice, reason);
}

void ChannelController::onNetworkLost(const QString& name, const QString& reason)
{
    const Step step(*this);
    const QString peer =
        QStringLiteral("%1 port %2").arg(m_networkAt.address.toString()).arg(m_networkAt.port);
    // Counts as a lost channel only if the network channel is open and the name belongs to its own
    // transport; a transport kept from another protocol does not qualify.
    if (!m_recovery->clientLost(name, peer, reason,
                                m_state.networkOpen && m_network == m_transports->transport(name)))
        m_lostWhileOpening = reason;
}

// ---- the frames

Result<> ChannelController::sendClockFrame(const ClockFrameBytes& frame, const QString& serialText)
{
    return m_output.send(frame, serialText);
}
