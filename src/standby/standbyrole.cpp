/*
 * Sets a PC up as a standby and ties its parts together. The constructor builds the channel, the
 * watch that uses it and the listener that serves the watch, but nothing runs yet. start() checks
 * the saved channel settings, then binds the clock port, then starts the watch, and returns the
 * first failure as one line of text. stop() goes the other way: the listener closes before the
 * watch does.
 */
#include "standby/standbyrole.h"

#include "channels/addresstext.h"
#include "channels/channelcontroller.h"
#include "channels/channeltypes.h"
#include "channels/clocktransport.h"
#include "platform/logcategories.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "standby/channelstandby.h"
#include "standby/clockportlistener.h"
#include "standby/ownaddresses.h"
#include "standby/standbywatch.h"

#include <QHostAddress>
#include <QRegularExpression>

std::optional<QString> ParsePrimaryAddress(const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    const QString t = text.trimmed();
    QHostAddress a;
    if (!dotted.match(t).hasMatch() || !a.setAddress(t) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    // The chain is searched by string comparison, so the address is returned in the form
    // SenderText gives it, not as typed.
    return SenderText(a);
}

StandbyRole::StandbyRole(ChannelController& channels, SettingsStore& settings, LocalClock& clock,
                         TimerFactory& timers, const ScheduleTable* schedule, const StandbyOptions& options,
                         QObject* parent)
    : QObject(parent), m_channels(channels), m_settings(settings), m_own(std::make_unique<OwnAddresses>())
{
    // Made before the watch, which keeps a reference to it.
    m_channel = std::make_unique<ControllerStandbyChannel>(channels);
    OwnAddresses* own = m_own.get();
    m_watch =
        new StandbyWatch(clock, timers, *m_channel, schedule,
                         ListeningRule{options.chain, [own](const QString& a) { return own->contains(a); }},
                         options.takeoverAfterMs, this);
    m_listener = new ClockPortListener(*m_watch, this);
}

// Defined here because the header only forward-declares the types its unique_ptr members hold, and
// deleting them needs the full types.
StandbyRole::~StandbyRole() = default;

QString StandbyRole::channelName() const
{
    // Tells the serial channel only after prepare() has read the settings; until then m_serial is
    // false and the answer is the network channel.
    return m_serial ? ChannelController::kLastChannelSerial : ChannelController::kLastChannelNetwork;
}

quint16 StandbyRole::listeningPort() const
{
    return m_listener->localPort();
}

// Checks everything that can be known without opening the channel, so bad settings show at the
// start and not at the moment the primary falls silent. Sets m_serial on the way.
Result<> StandbyRole::prepare()
{
    // The channel the operator last opened here, as --open-channel would open it.
    std::optional<QString> last;
    if (m_settings.exists(SettingName::LastChannel))
        last = m_settings.readString(SettingName::LastChannel);
    const QString network = ChannelController::kLastChannelNetwork;
    const QString serial = ChannelController::kLastChannelSerial;
    if (!last || (*last != network && *last != serial))
        return Failure(
            QStringLiteral("--standby: no channel to take over with: this PC has never opened one. "
                           "Open the channel once by its button (with the clocks' addresses and "
                           "the protocol the primary uses), close it, and start the standby again."));
    m_serial = *last == serial;

    if (m_serial) {
        if (m_channels.serialPortText().trimmed().isEmpty())
            return Failure(QStringLiteral("--standby: the serial channel has no port chosen."));
    } else {
        const QString protocol = m_channels.protocolText().trimmed();
        // Tested before the list of known names, so the operator reads why this protocol cannot be
        // taken over.
        if (protocol == ProtocolName::TcpServer)
            return Failure(
                QStringLiteral("--standby cannot take over the protocol TCP_Server: the clocks connect to "
                               "the primary's own address, which a standby does not hold. Use UDP_Server "
                               "(the primary lists this PC among its clock addresses), UDP_Client, "
                               "TCP_Client or the serial line."));
        if (!NetworkTransportNames().contains(protocol))
            return Failure(QStringLiteral("--standby: unknown protocol \"%1\".").arg(protocol));
        // Counts the addresses as parsed, not the length of the text; exactly kCapacity of them is
        // still accepted.
        if (ParseAddressText(m_channels.targetListText()).size() > TargetList::kCapacity)
            return Failure(
                QStringLiteral("--standby: more than %1 clock addresses.").arg(TargetList::kCapacity));
    }
    return Done();
}

Result<> StandbyRole::start()
{
    if (Result<> prepared = prepare(); !prepared)
        return prepared;
    // The primary's frames come to the port the clocks listen on: the port box's.
    const Result<quint16> port = ParseClockPort(m_channels.clockPortText());
    // Needed for a serial channel too: whatever the standby sends through, it hears the primary
    // over UDP.
    if (!port)
        return Failure(QStringLiteral("--standby: the clock port \"%1\" is no port number.")
                           .arg(m_channels.clockPortText()));
    // Comes before the watch starts: a watch that cannot hear would take the primary for silent
    // and open the channel beside it.
    if (const Result<> listening = m_listener->listen(QHostAddress::AnyIPv4, *port, m_watch->chain());
        !listening)
        return Failure(QStringLiteral("--standby: cannot listen at the clock port %1: %2")
                           .arg(*port)
                           .arg(listening.error()));
    qCInfo(lcStandby).noquote() << QStringLiteral(
                                       "standby: the %1 channel is prepared; listening at UDP port %2 (%3)")
                                       .arg(channelName())
                                       .arg(m_listener->localPort())
                                       .arg(m_listener->describe());
    m_watch->start();
    return Done();
}

void StandbyRole::stop()
{
    // Closed first, so no more frames are taken in while the watch closes the channel.
    m_listener->close();
    m_watch->stop();
}
