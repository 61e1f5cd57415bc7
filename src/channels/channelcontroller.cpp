#include "channels/channelcontroller.h"

#include "channels/addresstext.h"
#include "channels/channelentries.h"
#include "channels/channeltexts.h"
#include "channels/clocktransport.h"
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/networkopening.h"
#include "channels/remoteshutdown.h"
#include "channels/serialnames.h"
#include "channels/udpchannel.h"
#include "platform/boxgate.h"
#include "platform/localclock.h"
#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "platform/qttimerfactory.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"

#include <QHostAddress>

#include <memory>
#include <utility>

const QString ChannelController::kLastChannelNetwork = QStringLiteral("network");
const QString ChannelController::kLastChannelSerial = QStringLiteral("serial");

// One step of the channels, from a click, a timer or an answer: the state it leaves is told
// once it ends.
class ChannelController::Step {
public:
    explicit Step(ChannelController& c) : m_c(c) {}
    ~Step() { m_c.publishState(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    ChannelController& m_c;
};

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     TimerFactory* timers, const LocalClock* clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_resolver(resolver), m_timers(timers)
{
    if (!clock) {
        m_ownClock = std::make_unique<SystemClock>();
        clock = m_ownClock.get();
    }
    m_unattendedBoxes =
        std::make_unique<BoxGate>(m_prompter, *clock, QStringLiteral("channel without a click"));
    if (!m_timers) {
        m_ownTimers = std::make_unique<QtTimerFactory>();
        m_timers = m_ownTimers.get();
    }
    if (!m_resolver) {
        m_ownResolver = std::make_unique<SystemHostResolver>();
        m_resolver = m_ownResolver.get();
    }
    m_udp = new UdpChannel(*m_resolver, this);
    m_retry = new ChannelRetry(*m_timers, this);
    m_shutdown = new RemoteShutdown(
        *m_udp, *m_resolver, [this](const QString& text) { warn(text); }, this);
    m_opening = std::make_unique<NetworkOpening>(*m_resolver, this, m_answers);
}

ChannelController::~ChannelController() = default;

ClockTransport* ChannelController::transport(const QString& name)
{
    if (const auto made = m_transports.find(name); made != m_transports.end())
        return made->second.get();
    const TransportContext context{this, m_udp};
    std::unique_ptr<ClockTransport> t = MakeClockTransport(name, context);
    if (!t)
        return nullptr;
    // Queued: the box is shown from the event loop, not from within the line's signal.
    connect(
        t.get(), &ClockTransport::lost, this,
        [this, name](const QString& reason) {
            if (name == kSerialTransportName)
                onSerialLost(reason);
            else
                onNetworkLost(name, reason);
        },
        Qt::QueuedConnection);
    return m_transports.emplace(name, std::move(t)).first->second.get();
}

ClockTransport& ChannelController::serial()
{
    return *transport(kSerialTransportName);
}

void ChannelController::publishState()
{
    if (m_state == m_told)
        return;
    const bool lampsMoved =
        m_state.networkLampOn != m_told.networkLampOn || m_state.serialLampOn != m_told.serialLampOn;
    m_told = m_state;
    emit stateChanged(m_state);
    if (lampsMoved)
        emit lampsChanged();
}

void ChannelController::inform(const QString& text, Prompter& to)
{
    publishState(); // the window shows the step as far as it went while the box is open
    to.information(text);
}

void ChannelController::warn(const QString& text, Prompter& to)
{
    publishState();
    to.error(text);
}

void ChannelController::setClockPortText(const QString& text)
{
    m_clockPortText = text;
    // Read once per change, not for every datagram: the frames going out meanwhile take it.
    if (m_sending)
        m_sending->setPort(ParseClockPort(text));
}

// ---- the entries kept from the last run

void ChannelController::restoreAddressEntries()
{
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

void ChannelController::choose(ClockTransport* transport)
{
    if (transport != m_sending) {
        m_sendErrors.end();
        // The port box as it is when the frames start, which the message of the opening may
        // have seen retyped.
        if (transport)
            transport->setPort(ParseClockPort(m_clockPortText));
    }
    m_state.outputChannel = transport ? transport->traits().code : OutputChannelCode::None;
    m_sending = transport;
}

void ChannelController::closeNetworkChannel(bool tellOperator)
{
    const bool wasOpen = m_state.networkOpen;
    m_state.serialGroupEnabled = true;
    m_state.addressEntryEnabled = true;
    m_state.protocolEntryEnabled = true;
    choose(nullptr);
    for (const auto& [name, t] : m_transports)
        if (name != kSerialTransportName)
            t->close();
    if (wasOpen)
        qCInfo(lcChannels) << "network channel closed";
    if (tellOperator)
        inform(ChannelText::NetworkClosed);
    m_state.networkOpen = false;
    m_state.networkLampOn = false;
}

void ChannelController::tellOpened(Opening how, const QString& box, const QString& logText)
{
    qCInfo(lcChannels).noquote() << (how == Opening::Click ? logText
                                                           : logText + QStringLiteral(" (without a click)"));
    if (how == Opening::Click && !box.isEmpty())
        inform(box);
}

void ChannelController::showFailure(const OpenFailure& failure, Prompter& to)
{
    if (failure.text.isEmpty())
        return;
    if (failure.box == OpenFailure::Box::Error)
        warn(failure.text, to);
    else
        inform(failure.text, to);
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
    m_retry->cancel("the network channel button");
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
        if (!failed) {
            rememberLastChannel(kLastChannelNetwork);
            return;
        }
        if (!failed->text.isEmpty())
            qCWarning(lcChannels).noquote() << "network channel not opened:" << failed->text;
        showFailure(*failed, m_prompter);
    });
}

void ChannelController::openNetworkChannel(Opening how, Opened done)
{
    using Box = OpenFailure::Box;
    const QString protocol = m_protocolText.trimmed();
    const QStringList items = ParseAddressText(m_targetListText);
    if (!StoreTargets(items, m_targets))
        return done(OpenFailure{Box::Information, ChannelText::TooManyClocks, false});
    ClockTransport* t = NetworkTransportNames().contains(protocol) ? transport(protocol) : nullptr;
    if (!t) {
        // A protocol the box does not list opens nothing, without a word.
        qCWarning(lcChannels).noquote()
            << QStringLiteral("network channel not opened: no protocol \"%1\"").arg(protocol);
        return done(OpenFailure{Box::Information, QString(), false});
    }
    const Result<quint16> port = clockPort(*t);
    if (!port)
        return done(OpenFailure{Box::Error, port.error(), false});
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

ChannelController::OpenResult ChannelController::admitClocks(ChannelEndpoint& at)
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
    m_opening->open(t, std::move(at), how == Opening::Click, wanted,
                    [this, how, &t, logText, done](const ChannelEndpoint& at, const Result<>& opened) {
                        const Step step(*this);
                        m_networkAt = at; // where a lost connection is made again
                        const ChannelText::Failed kind = t.traits().failure;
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
    m_lostWhileOpening.clear();
    tellOpened(how, ChannelText::OpenedMessage(traits.opened, items), logText);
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
    m_retry->cancel("the remote shutdown");
    // No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);
    m_answers.abandon(); // an opening waiting for its address opens nothing now
    QStringList clocks;
    for (qint32 i = 0; i < m_targets.count; ++i)
        clocks << m_targets.addresses[static_cast<size_t>(i)];
    m_shutdown->send(clocks, m_clockPortText);
}

void ChannelController::closeUdpSockets()
{
    m_udp->close();
}

void ChannelController::closeChannelQuietly()
{
    const Step step(*this);
    m_retry->cancel("the channel is given back");
    if (m_state.networkOpen)
        closeNetworkChannel(false);
    if (m_state.serialOpen) {
        m_state.markSerialClosed();
        choose(nullptr);
        serial().close();
        qCInfo(lcChannels) << "serial channel closed, its port let go";
    }
}

// ---- the serial channel

void ChannelController::toggleSerialChannel()
{
    const Step step(*this);
    m_retry->cancel("the serial channel button");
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
        showFailure(*failed, m_prompter);
        m_state.serialLampOn = false;
        return;
    }
    publishState();
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::SerialPort, SerialPortNumber(m_serialPortText.trimmed())},
                   {SettingName::LastChannel, kLastChannelSerial}});
}

ChannelController::OpenResult ChannelController::openSerialChannel(Opening how)
{
    const QString entry = m_serialPortText.trimmed();
    if (entry.isEmpty())
        return OpenFailure{OpenFailure::Box::Information, ChannelText::NoSerialPortChosen, false};
    const QString device = SerialDevice(m_settings, SerialPortNumber(entry));
    m_serialDevice = device;
    ClockTransport& line = serial();
    if (!line.open(ChannelEndpoint::Device(device)))
        return OpenFailure{OpenFailure::Box::Information, ChannelText::SerialPortRefused};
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
    std::optional<QString> last;
    if (m_settings.exists(SettingName::LastChannel))
        last = m_settings.readString(SettingName::LastChannel);
    if (!last || (*last != kLastChannelNetwork && *last != kLastChannelSerial)) {
        qCWarning(lcChannels).noquote()
            << QStringLiteral("no channel opened at start: the settings name no last channel%1")
                   .arg(last ? QStringLiteral(" (\"%1\")").arg(*last) : QString());
        return;
    }
    if (m_state.networkOpen || m_state.serialOpen || m_retry->running()) {
        qCInfo(lcChannels).noquote() << "the" << *last
                                     << "channel is not reopened: a channel is open or being reopened";
        return;
    }
    m_retry->start(ChannelRetry::Kind::LastChannel, *last, reopening(*last), ChannelRetry::First::Now);
}

ChannelRetry::Attempt ChannelController::reopening(const QString& channel)
{
    using Report = ChannelRetry::Report;
    if (channel != kLastChannelNetwork)
        return {[this, channel](const Report& report) {
                    const Step step(*this);
                    reportReopening(channel, report, openSerialChannel(Opening::Unattended));
                },
                {}};
    return {[this, channel](const Report& report) {
                const Step step(*this);
                openNetworkChannel(Opening::Unattended, [this, channel, report](const OpenResult& failed) {
                    reportReopening(channel, report, failed);
                });
            },
            [this] { abandonNetworkAttempt(); }};
}

void ChannelController::reportReopening(const QString& channel, const ChannelRetry::Report& report,
                                        const OpenResult& failed)
{
    using Outcome = ChannelRetry::Outcome;
    if (m_retry->kind() != ChannelRetry::Kind::LastChannel)
        return;
    const int failedBefore = m_retry->failedAttempts();
    if (!failed) {
        if (failedBefore > 0)
            qCInfo(lcChannels).noquote()
                << "the" << channel << "channel opened at last, after" << failedBefore << "failed attempts";
        return report(Outcome::Opened);
    }
    if (failedBefore > 0)
        return report(Outcome::Failed); // no word: the first failure was told
    if (!failed->retryable)
        qCWarning(lcChannels).noquote()
            << QStringLiteral("the %1 channel cannot be opened from its settings, not retried%2")
                   .arg(channel, failed->text.isEmpty() ? QString() : QStringLiteral(": ") + failed->text);
    else
        qCWarning(lcChannels).noquote()
            << "the" << channel << "channel did not open:" << failed->text
            << QStringLiteral("(trying again every %1 s)").arg(kRetryIntervalMs / 1000);
    // The retry runs from now on, also while the box is open: nobody may be there to close it.
    report(failed->retryable ? Outcome::Failed : Outcome::GaveUp);
    showFailure(*failed, *m_unattendedBoxes);
}

void ChannelController::abandonNetworkAttempt()
{
    m_answers.abandon(); // an address looked up for it opens nothing
    if (m_network)
        m_network->close(); // the connection under way is abandoned
}

void ChannelController::onSerialLost(const QString& reason)
{
    const Step step(*this);
    if (!m_state.serialOpen || serialLost()) {
        // Closed by the operator, the port left open as always: nothing is sent on it anyway.
        qCInfo(lcChannels).noquote() << QStringLiteral(
                                            "serial port %1 went away while the channel was closed: %2")
                                            .arg(m_serialDevice, reason);
        return;
    }
    qCWarning(lcChannels).noquote() << QStringLiteral(
                                           "serial channel lost on %1: %2 (opening it again every %3 s)")
                                           .arg(m_serialDevice, reason)
                                           .arg(kRetryIntervalMs / 1000);
    m_state.serialLampOn = false;
    // As for the reopening at start: the retry runs while the box is open.
    m_retry->start(ChannelRetry::Kind::LostSerial, kLastChannelSerial,
                   {[this](const ChannelRetry::Report& report) { reopenLostSerial(report); }, {}},
                   ChannelRetry::First::AfterInterval);
    inform(ChannelText::SerialLost(reason), *m_unattendedBoxes);
}

void ChannelController::reopenLostSerial(const ChannelRetry::Report& report)
{
    const Step step(*this);
    if (!serial().open(ChannelEndpoint::Device(m_serialDevice)))
        return report(ChannelRetry::Outcome::Failed);
    qCInfo(lcChannels).noquote() << QStringLiteral("serial channel reopened on %1 after %2 failed attempts")
                                        .arg(m_serialDevice)
                                        .arg(m_retry->failedAttempts());
    report(ChannelRetry::Outcome::Opened);
    m_state.serialLampOn = true;
}

void ChannelController::onNetworkLost(const QString& name, const QString& reason)
{
    const Step step(*this);
    const QString peer =
        QStringLiteral("%1 port %2").arg(m_networkAt.address.toString()).arg(m_networkAt.port);
    if (!m_state.networkOpen || m_network != transport(name) || m_retry->running()) {
        // Closed meanwhile by the operator, or not marked open yet (the operator still reads the
        // message of its opening: told once it is marked).
        qCInfo(lcChannels).noquote()
            << QStringLiteral("the %1 connection to %2 went away while the channel was not open: %3")
                   .arg(name, peer, reason);
        m_lostWhileOpening = reason;
        return;
    }
    qCWarning(lcChannels).noquote()
        << QStringLiteral("the %1 connection to %2 went away: %3 (connecting again every %4 s)")
               .arg(name, peer, reason)
               .arg(kRetryIntervalMs / 1000);
    m_state.networkLampOn = false;
    // As for the serial line: the retry runs while the box is open, and the box passes the gate
    // (a clock that accepts and drops every 5 s must not stack boxes).
    m_retry->start(ChannelRetry::Kind::LostClient, kLastChannelNetwork,
                   {[this](const ChannelRetry::Report& report) { reconnectLostClient(report); },
                    [this] { abandonNetworkAttempt(); }},
                   ChannelRetry::First::AfterInterval);
    inform(ChannelText::ClockConnectionLost(reason), *m_unattendedBoxes);
}

void ChannelController::reconnectLostClient(const ChannelRetry::Report& report)
{
    m_network->openInBackground(
        m_networkAt, m_answers.guard([this, report](const Result<>& connected) {
            if (!networkLost())
                return; // the operator closed the channel meanwhile
            const Step back(*this);
            if (!connected)
                return report(ChannelRetry::Outcome::Failed);
            qCInfo(lcChannels).noquote()
                << QStringLiteral("the %1 connection to %2 port %3 is back after %4 failed attempts")
                       .arg(m_protocolOfNetwork, m_networkAt.address.toString())
                       .arg(m_networkAt.port)
                       .arg(m_retry->failedAttempts());
            report(ChannelRetry::Outcome::Opened);
            m_state.networkLampOn = true;
            // The clock gets the current second now, not at the next one.
            if (m_sending == m_network && !m_lastFrame.isEmpty())
                m_sendErrors.note(m_sending->send(m_lastFrame, m_lastSerialText));
        }));
}

// ---- the frames

Result<> ChannelController::sendClockFrame(const ClockFrameBytes& frame, const QString& serialText)
{
    if (!m_sending)
        return Done();
    m_lastFrame =
        QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    m_lastSerialText = serialText;
    Result<> sent = m_sending->send(m_lastFrame, serialText);
    m_sendErrors.note(sent);
    return sent;
}
