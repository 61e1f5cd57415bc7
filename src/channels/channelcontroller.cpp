#include "channels/channelcontroller.h"

#include "channels/addresstext.h"
#include "channels/channeltexts.h"
#include "channels/clocktransport.h"
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/serialnames.h"
#include "channels/udpchannel.h"
#include "clock/clockframe.h"
#include "platform/boxgate.h"
#include "platform/intervaltimer.h"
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

QString ChannelState::networkButtonCaption() const
{
    return networkOpen ? ChannelText::NetworkCloseCaption : ChannelText::NetworkOpenCaption;
}

QString ChannelState::serialButtonCaption() const
{
    return serialOpen ? ChannelText::SerialCloseCaption : ChannelText::SerialOpenCaption;
}

namespace {

QByteArray frameBytes(const ClockFrameBytes& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace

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
}

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     TimerFactory* timers, QObject* parent)
    : ChannelController(settings, prompter, resolver, timers, nullptr, parent)
{
}

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     QObject* parent)
    : ChannelController(settings, prompter, resolver, nullptr, nullptr, parent)
{
}

ChannelController::~ChannelController() = default;

ClockTransport* ChannelController::transport(const QString& name)
{
    if (const auto made = m_transports.find(name); made != m_transports.end())
        return made->second.get();
    const TransportContext context{this, m_udp, &m_targets,
                                   [this] { return ParseClockPort(m_clockPortText); }};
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

// ---- the entries kept from the last run

void ChannelController::restoreAddressEntries()
{
    const auto restore = [this](const QString& name, QString& text,
                                void (ChannelController::*restored)(const QString&)) {
        if (m_settings.exists(name))
            if (const auto v = m_settings.readString(name)) {
                text = *v;
                emit(this->*restored)(text);
            }
    };
    restore(SettingName::TargetList, m_targetListText, &ChannelController::targetListRestored);
    restore(SettingName::ClockPort, m_clockPortText, &ChannelController::clockPortRestored);
}

void ChannelController::restoreChannelChoices()
{
    if (m_settings.exists(SettingName::Protocol))
        if (const auto v = m_settings.readString(SettingName::Protocol)) {
            const QStringList names = NetworkTransportNames();
            const int i = static_cast<int>(names.indexOf(v->trimmed()));
            if (i >= 0) {
                m_protocolText = names[i];
                emit protocolRestored(m_protocolText);
            }
        }
    if (m_settings.exists(SettingName::SerialPort))
        if (const auto n = m_settings.readInteger(SettingName::SerialPort);
            n && *n >= 1 && *n <= kSerialPortCount) {
            m_serialPortText = SerialPortEntry(*n);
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
    if (transport != m_sending)
        endSendErrorRun();
    m_state.outputChannel = transport ? transport->traits().code : OutputChannelCode::None;
    m_sending = transport;
}

void ChannelController::markNetworkChannelOpen()
{
    m_state.networkOpen = true;
    m_state.serialGroupEnabled = false;
    m_state.addressEntryEnabled = false;
    m_state.protocolEntryEnabled = false;
    m_state.networkLampOn = true;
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
    cancelRetry("the network channel button");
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
    ++m_networkStep; // an opening still waiting for an address opens nothing now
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
    ChannelEndpoint at = ChannelEndpoint::Clocks(items, *port);
    if (t->traits().code == OutputChannelCode::TcpServer) {
        // Never open to every peer when the operator's list of networks cannot be read.
        const Result<TcpAdmission> admission = tcpAdmission();
        if (!admission)
            return done(OpenFailure{
                Box::Error, ChannelText::OpenFailure(ChannelText::Failed::TcpListen, admission.error()),
                false});
        at.admission = *admission;
        QStringList networks;
        for (const auto& [address, prefix] : admission->allowed)
            networks << QStringLiteral("%1/%2").arg(address.toString()).arg(prefix);
        if (!networks.isEmpty() || admission->perAddress != TcpAdmission::kDefaultPerAddress)
            qCInfo(lcChannels).noquote()
                << QStringLiteral("the TCP server lets in %1 connections per address, %2")
                       .arg(admission->perAddress)
                       .arg(networks.isEmpty()
                                ? QStringLiteral("from every peer")
                                : QStringLiteral("only from ") + networks.join(QLatin1Char(';')));
    }
    if (t->traits().address == ClockTransport::AddressUse::None)
        return openOn(how, *t, at, logText, std::move(done));
    openAtAddress(how, *t, std::move(at), logText, std::move(done));
}

Result<TcpAdmission> ChannelController::tcpAdmission()
{
    TcpAdmission admission;
    if (m_tcpServerOptions.perAddress) {
        admission.perAddress = *m_tcpServerOptions.perAddress;
    } else if (m_settings.exists(SettingName::TcpPerAddress)) {
        const auto text = m_settings.readString(SettingName::TcpPerAddress);
        const auto n = m_settings.readInteger(SettingName::TcpPerAddress);
        const std::optional<int> parsed =
            n ? std::optional<int>(*n) : ParsePerAddress(text.value_or(QString()));
        if (!parsed || *parsed < 1 || *parsed > TcpAdmission::kMaxPerAddress)
            return Failure(QStringLiteral("the setting %1 is no number from 1 to %2")
                               .arg(SettingName::TcpPerAddress)
                               .arg(TcpAdmission::kMaxPerAddress));
        admission.perAddress = *parsed;
    }
    QStringList allowed = m_tcpServerOptions.allowed;
    if (allowed.isEmpty() && m_settings.exists(SettingName::TcpAllow))
        allowed = m_settings.readString(SettingName::TcpAllow).value_or(QString()).split(QLatin1Char(';'));
    const auto networks = ParseAllowedNetworks(allowed);
    if (!networks)
        return Failure(
            QStringLiteral("the clocks' networks (%1): %2").arg(SettingName::TcpAllow, networks.error()));
    admission.allowed = *networks;
    return admission;
}

void ChannelController::openAtAddress(Opening how, ClockTransport& t, ChannelEndpoint at,
                                      const QString& logText, Opened done)
{
    // Every local address for a server without one, an address as typed, or a name looked up
    // off the window's thread.
    const QString first = m_targets.addresses[0];
    if (first.isEmpty() && t.traits().address == ClockTransport::AddressUse::FirstClockOrAny) {
        at.address = QHostAddress::Any;
        return openOn(how, t, at, logText, std::move(done));
    }
    if (at.address.setAddress(first))
        return openOn(how, t, at, logText, std::move(done));
    const int step = ++m_networkStep;
    m_resolver->lookup(
        first, this, [this, how, step, &t, at, logText, done](const AddressOrError& answer) mutable {
            // Another click, a shutdown or the serial channel came first: the answer is for nothing.
            if (step != m_networkStep || m_state.networkOpen || m_state.serialOpen)
                return;
            const Step answered(*this);
            if (!answer.ok()) {
                t.close();
                return done(OpenFailure{OpenFailure::Box::Information,
                                        ChannelText::OpenFailure(t.traits().failure, answer.error())});
            }
            at.address = *answer;
            openOn(how, t, at, logText, std::move(done));
        });
}

void ChannelController::openOn(Opening how, ClockTransport& t, const ChannelEndpoint& at,
                               const QString& logText, Opened done)
{
    m_networkAt = at; // where a lost connection is made again
    const auto opened = [this, how, &t, items = at.hosts, logText, done](const Result<>& result) {
        if (!result) {
            t.close();
            const auto box = ChannelText::OpenFailureIsError(t.traits().failure)
                                 ? OpenFailure::Box::Error
                                 : OpenFailure::Box::Information;
            return done(OpenFailure{box, ChannelText::OpenFailure(t.traits().failure, result.error())});
        }
        announceOpened(how, t, items, logText);
        done(std::nullopt);
    };
    if (how == Opening::Click) {
        // Holds the window while a clock answers, as a blocking connect does.
        opened(t.open(at));
        return;
    }
    // Nobody waits for this one: the window and the signals go on while the clock answers.
    const int step = m_networkStep;
    t.openInBackground(at, [this, step, opened](const Result<>& result) {
        if (step != m_networkStep)
            return;
        const Step connected(*this);
        opened(result);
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
    markNetworkChannelOpen();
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
    cancelRetry("the remote shutdown");
    // No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);
    ++m_networkStep; // an opening waiting for its address opens nothing now
    sendShutdownFrames();
}

void ChannelController::sendShutdownFrames()
{
    if (m_targets.count == 0)
        return;
    const Result<quint16> port = ParseClockPort(m_clockPortText);
    if (!port)
        return warn(port.error());
    const QByteArray datagram = frameBytes(ShutdownFrame());
    const auto told = std::make_shared<bool>(false);
    const auto tell = [this, told](const QString& text) {
        if (!std::exchange(*told, true))
            warn(text);
    };
    const auto sendFour = [this, datagram, port = *port, tell](const QHostAddress& address) {
        for (int copy = 0; copy < 4; ++copy)
            if (const Result<> sent = m_udp->sendTo(datagram, address, port); !sent) {
                tell(sent.error());
                return;
            }
    };
    for (qint32 i = 0; i < m_targets.count; ++i) {
        const QString host = m_targets.addresses[static_cast<size_t>(i)];
        if (const auto known = m_udp->knownAddress(host)) {
            sendFour(*known);
            continue;
        }
        m_resolver->lookup(host, this, [sendFour, tell](const AddressOrError& answer) {
            if (answer.ok())
                sendFour(*answer);
            else
                tell(answer.error());
        });
    }
}

void ChannelController::closeUdpSockets()
{
    m_udp->close();
}

void ChannelController::closeChannelQuietly()
{
    const Step step(*this);
    cancelRetry("the channel is given back");
    if (m_state.networkOpen)
        closeNetworkChannel(false);
    if (m_state.serialOpen) {
        m_state.networkGroupEnabled = true;
        choose(nullptr);
        m_state.serialOpen = false;
        m_state.serialLampOn = false;
        serial().close();
        qCInfo(lcChannels) << "serial channel closed, its port let go";
    }
}

// ---- the serial channel

void ChannelController::toggleSerialChannel()
{
    const Step step(*this);
    cancelRetry("the serial channel button");
    ++m_networkStep; // a network channel waiting for its address opens nothing now
    if (m_state.serialOpen) {
        // Closing leaves the port open: the frames stop because no channel is chosen.
        m_state.networkGroupEnabled = true;
        choose(nullptr);
        m_state.serialOpen = false;
        m_state.serialLampOn = false;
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
    const int number = SerialPortNumber(entry);
    std::optional<QString> configured;
#ifndef Q_OS_WIN
    configured = m_settings.readString(SerialDeviceSettingName(number));
#endif
    const QString device = SerialDeviceName(number, configured);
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
    if (m_state.networkOpen || m_state.serialOpen || m_retry != Retry::None) {
        qCInfo(lcChannels).noquote() << "the" << *last
                                     << "channel is not reopened: a channel is open or being reopened";
        return;
    }
    m_retry = Retry::LastChannel;
    m_retryChannel = *last;
    m_retryAttempts = 0;
    attemptReopen();
}

void ChannelController::attemptReopen()
{
    if (m_retryChannel != kLastChannelNetwork)
        return finishReopenAttempt(openSerialChannel(Opening::Unattended));
    m_attemptPending = true;
    openNetworkChannel(Opening::Unattended, [this](const OpenResult& failed) {
        m_attemptPending = false;
        finishReopenAttempt(failed);
    });
}

void ChannelController::finishReopenAttempt(const OpenResult& failed)
{
    if (m_retry != Retry::LastChannel)
        return;
    if (!failed) {
        if (m_retryAttempts > 0)
            qCInfo(lcChannels).noquote() << "the" << m_retryChannel << "channel opened at last, after"
                                         << m_retryAttempts << "failed attempts";
        m_retry = Retry::None;
        if (m_retryTimer)
            m_retryTimer->stop();
        return;
    }
    if (++m_retryAttempts > 1) {
        ensureRetryTimer()->start(); // no word: the first failure was told
        return;
    }
    if (!failed->retryable) {
        qCWarning(lcChannels).noquote()
            << QStringLiteral("the %1 channel cannot be opened from its settings, not retried%2")
                   .arg(m_retryChannel,
                        failed->text.isEmpty() ? QString() : QStringLiteral(": ") + failed->text);
        m_retry = Retry::None;
        showFailure(*failed, *m_unattendedBoxes);
        return;
    }
    qCWarning(lcChannels).noquote()
        << "the" << m_retryChannel << "channel did not open:" << failed->text
        << QStringLiteral("(trying again every %1 s)").arg(kRetryIntervalMs / 1000);
    // The retry runs from now on, also while the box is open: nobody may be there to close it.
    ensureRetryTimer()->start();
    showFailure(*failed, *m_unattendedBoxes);
}

bool ChannelController::retrying() const
{
    return m_retry != Retry::None;
}

IntervalTimer* ChannelController::ensureRetryTimer()
{
    if (!m_retryTimer) {
        m_retryTimer = m_timers->create(Qt::CoarseTimer, this);
        m_retryTimer->setInterval(kRetryIntervalMs);
        connect(m_retryTimer, &IntervalTimer::timeout, this, &ChannelController::onRetryTick);
    }
    return m_retryTimer;
}

void ChannelController::startRetry(Retry what, const QString& channel)
{
    m_retry = what;
    m_retryChannel = channel;
    m_retryAttempts = 0;
    ensureRetryTimer()->start();
}

void ChannelController::cancelRetry(const char* why)
{
    if (m_retry == Retry::None)
        return;
    if (m_attemptPending) {
        m_attemptPending = false;
        ++m_networkStep; // an address looked up for it opens nothing
        if (m_network)
            m_network->close(); // the connection under way is abandoned
    }
    qCInfo(lcChannels).noquote() << "the" << m_retryChannel << "channel is no longer retried after"
                                 << m_retryAttempts << "failed attempts:" << why;
    m_retry = Retry::None;
    if (m_retryTimer)
        m_retryTimer->stop();
}

void ChannelController::onSerialLost(const QString& reason)
{
    const Step step(*this);
    if (!m_state.serialOpen || m_retry == Retry::LostSerial) {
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
    startRetry(Retry::LostSerial, kLastChannelSerial);
    inform(ChannelText::SerialLost(reason), *m_unattendedBoxes);
}

void ChannelController::onNetworkLost(const QString& name, const QString& reason)
{
    const Step step(*this);
    const QString peer =
        QStringLiteral("%1 port %2").arg(m_networkAt.address.toString()).arg(m_networkAt.port);
    if (!m_state.networkOpen || m_network != transport(name) || m_retry != Retry::None) {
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
    // As for the serial line: the retry runs while the box is open; one box per loss.
    startRetry(Retry::LostClient, kLastChannelNetwork);
    inform(ChannelText::ClockConnectionLost(reason));
}

void ChannelController::reconnectLostClient()
{
    m_attemptPending = true;
    const int step = m_networkStep;
    m_network->openInBackground(
        m_networkAt, [this, step](const Result<>& connected) {
            if (step != m_networkStep || m_retry != Retry::LostClient)
                return; // the operator closed the channel meanwhile
            const Step back(*this);
            m_attemptPending = false;
            if (!connected) {
                ++m_retryAttempts;
                m_retryTimer->start();
                return;
            }
            qCInfo(lcChannels).noquote()
                << QStringLiteral("the %1 connection to %2 port %3 is back after %4 failed attempts")
                       .arg(m_protocolOfNetwork, m_networkAt.address.toString())
                       .arg(m_networkAt.port)
                       .arg(m_retryAttempts);
            m_retry = Retry::None;
            m_state.networkLampOn = true;
            // The clock gets the current second now, not at the next one.
            if (m_sending == m_network && !m_lastFrame.isEmpty())
                noteSendResult(m_sending->send(m_lastFrame, m_lastSerialText));
        });
}

void ChannelController::onRetryTick()
{
    const Step step(*this);
    if (m_retry == Retry::None) {
        m_retryTimer->stop();
        return;
    }
    // The next attempt is timed from the end of this one, which for a TCP client comes later.
    m_retryTimer->stop();
    if (m_retry == Retry::LostSerial) {
        if (!serial().open(ChannelEndpoint::Device(m_serialDevice))) {
            ++m_retryAttempts;
            m_retryTimer->start();
            return;
        }
        qCInfo(lcChannels).noquote() << QStringLiteral(
                                            "serial channel reopened on %1 after %2 failed attempts")
                                            .arg(m_serialDevice)
                                            .arg(m_retryAttempts);
        m_retry = Retry::None;
        m_state.serialLampOn = true;
        return;
    }
    if (m_retry == Retry::LostClient)
        return reconnectLostClient();
    attemptReopen();
}

// ---- the frames

Result<> ChannelController::sendClockFrame(const ClockFrameBytes& frame, const QString& serialText)
{
    if (!m_sending)
        return Done();
    m_lastFrame = frameBytes(frame);
    m_lastSerialText = serialText;
    Result<> sent = m_sending->send(m_lastFrame, serialText);
    noteSendResult(sent);
    return sent;
}

void ChannelController::noteSendResult(const Result<>& sent)
{
    if (sent) {
        endSendErrorRun();
        return;
    }
    // The first of a run, then only the count when it ends: the ticks repeat the error.
    if (m_sendErrorRun++ == 0)
        qCWarning(lcChannels).noquote() << "frame not sent:" << sent.error();
}

void ChannelController::endSendErrorRun()
{
    if (m_sendErrorRun == 0)
        return;
    qCInfo(lcChannels) << "send errors ended after" << m_sendErrorRun << "failed frames";
    m_sendErrorRun = 0;
}
