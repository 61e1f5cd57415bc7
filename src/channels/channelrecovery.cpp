#include "channels/channelrecovery.h"

#include "channels/channeltexts.h"
#include "channels/channeltypes.h"
#include "platform/logcategories.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"

#include <optional>

namespace {

constexpr int kIntervalS = ChannelRetry::kIntervalMs / 1000;

} // namespace

// One step of the recovery, from the retry's timer or an answer: the channels tell the state it
// leaves once it ends.
class ChannelRecovery::Step {
public:
    explicit Step(Channels& c) : m_c(c) {}
    ~Step() { m_c.publishState(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    Channels& m_c;
};

ChannelRecovery::ChannelRecovery(Channels& channels, SettingsStore& settings, Prompter& prompter,
                                 TimerFactory& timers, const LocalClock& clock)
    : m_channels(channels), m_settings(settings),
      m_gate(prompter, clock, QStringLiteral("channel without a click")),
      m_boxes(m_gate, [&channels] { channels.publishState(); }), m_retry(timers)
{
}

void ChannelRecovery::reopenLastChannel()
{
    std::optional<QString> last;
    if (m_settings.exists(SettingName::LastChannel))
        last = m_settings.readString(SettingName::LastChannel);
    if (!last || (*last != LastChannelName::Network && *last != LastChannelName::Serial)) {
        qCWarning(lcChannels).noquote()
            << QStringLiteral("no channel opened at start: the settings name no last channel%1")
                   .arg(last ? QStringLiteral(" (\"%1\")").arg(*last) : QString());
        return;
    }
    const ChannelState& state = m_channels.state();
    if (state.networkOpen || state.serialOpen || m_retry.running()) {
        qCInfo(lcChannels).noquote() << "the" << *last
                                     << "channel is not reopened: a channel is open or being reopened";
        return;
    }
    m_retry.start(ChannelRetry::Kind::LastChannel, *last, reopening(*last), ChannelRetry::First::Now);
}

ChannelRetry::Attempt ChannelRecovery::reopening(const QString& channel)
{
    ChannelRetry::Attempt attempt{[this, channel](const Report& report) {
                                      const Step step(m_channels);
                                      m_channels.openUnattended(
                                          channel, [this, channel, report](const OpenResult& failed) {
                                              reportReopening(channel, report, failed);
                                          });
                                  },
                                  {}};
    if (channel == LastChannelName::Network)
        attempt.abandon = [this] { m_channels.abandonNetworkAttempt(); };
    return attempt;
}

void ChannelRecovery::reportReopening(const QString& channel, const Report& report, const OpenResult& failed)
{
    using Outcome = ChannelRetry::Outcome;
    if (m_retry.kind() != ChannelRetry::Kind::LastChannel)
        return;
    const int failedBefore = m_retry.failedAttempts();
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
        qCWarning(lcChannels).noquote() << "the" << channel << "channel did not open:" << failed->text
                                        << QStringLiteral("(trying again every %1 s)").arg(kIntervalS);
    // The retry runs from now on, also while the box is open: nobody may be there to close it.
    report(failed->retryable ? Outcome::Failed : Outcome::GaveUp);
    m_boxes.show(*failed);
}

void ChannelRecovery::serialLost(const QString& device, const QString& reason)
{
    if (!m_channels.state().serialOpen || m_retry.kind() == ChannelRetry::Kind::LostSerial) {
        // Closed by the operator, the port left open as always: nothing is sent on it anyway.
        qCInfo(lcChannels).noquote() << QStringLiteral(
                                            "serial port %1 went away while the channel was closed: %2")
                                            .arg(device, reason);
        return;
    }
    qCWarning(lcChannels).noquote() << QStringLiteral(
                                           "serial channel lost on %1: %2 (opening it again every %3 s)")
                                           .arg(device, reason)
                                           .arg(kIntervalS);
    m_channels.lineLost(Channels::Line::Serial);
    // As for the reopening at start: the retry runs while the box is open.
    m_retry.start(ChannelRetry::Kind::LostSerial, LastChannelName::Serial,
                  {[this, device](const Report& report) { reopenLostSerial(device, report); }, {}},
                  ChannelRetry::First::AfterInterval);
    informLost(ChannelText::SerialLost(reason), ChannelText::SerialLost({}));
}

void ChannelRecovery::reopenLostSerial(const QString& device, const Report& report)
{
    const Step step(m_channels);
    if (!m_channels.reopenSerialDevice())
        return report(ChannelRetry::Outcome::Failed);
    qCInfo(lcChannels).noquote() << QStringLiteral("serial channel reopened on %1 after %2 failed attempts")
                                        .arg(device)
                                        .arg(m_retry.failedAttempts());
    report(ChannelRetry::Outcome::Opened);
    m_channels.lineBack(Channels::Line::Serial);
}

bool ChannelRecovery::clientLost(const QString& name, const QString& peer, const QString& reason, bool open)
{
    if (!open || m_retry.running()) {
        // Closed meanwhile by the operator, or not marked open yet (the operator still reads the
        // message of its opening: told once it is marked).
        qCInfo(lcChannels).noquote()
            << QStringLiteral("the %1 connection to %2 went away while the channel was not open: %3")
                   .arg(name, peer, reason);
        return false;
    }
    qCWarning(lcChannels).noquote()
        << QStringLiteral("the %1 connection to %2 went away: %3 (connecting again every %4 s)")
               .arg(name, peer, reason)
               .arg(kIntervalS);
    m_channels.lineLost(Channels::Line::Network);
    // As for the serial line: the retry runs while the box is open, and the box passes the gate
    // (a clock that accepts and drops every 5 s must not stack boxes).
    m_retry.start(ChannelRetry::Kind::LostClient, LastChannelName::Network,
                  {[this, name, peer](const Report& report) { reconnectLostClient(name, peer, report); },
                   [this] { m_channels.abandonNetworkAttempt(); }},
                  ChannelRetry::First::AfterInterval);
    informLost(ChannelText::ClockConnectionLost(reason), ChannelText::ClockConnectionLost({}));
    return true;
}

void ChannelRecovery::reconnectLostClient(const QString& name, const QString& peer, const Report& report)
{
    m_channels.reconnectClient([this, name, peer, report](const Result<>& connected) {
        if (m_retry.kind() != ChannelRetry::Kind::LostClient)
            return; // the operator closed the channel meanwhile
        const Step back(m_channels);
        if (!connected)
            return report(ChannelRetry::Outcome::Failed);
        qCInfo(lcChannels).noquote() << QStringLiteral(
                                            "the %1 connection to %2 is back after %3 failed attempts")
                                            .arg(name, peer)
                                            .arg(m_retry.failedAttempts());
        report(ChannelRetry::Outcome::Opened);
        m_channels.lineBack(Channels::Line::Network);
    });
}

void ChannelRecovery::informLost(const QString& text, const QString& sameAs)
{
    // One box for a line that keeps going away, whatever the system calls each loss (a clock
    // that flaps may be "closed" one time and reset the next): the gate counts the box without
    // its reason.
    m_channels.publishState();
    m_gate.raise(BoxGate::Box::Information, text, sameAs);
}
