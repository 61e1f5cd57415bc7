#pragma once

// The channels brought back without a click: the channel the operator last opened, reopened at
// start, and a serial device or a TCP clock lost while its channel was open. The recovery
// decides which attempt its ChannelRetry makes and what the log and the boxes say of it; the
// attempts themselves are steps of the channels (Channels), which alone change their state.
#include "channels/channelboxes.h"
#include "channels/channelretry.h"
#include "channels/channelstate.h"
#include "platform/boxgate.h"
#include "platform/result.h"

#include <QString>

#include <functional>

class LocalClock;
class Prompter;
class SettingsStore;
class TimerFactory;

class ChannelRecovery {
public:
    // What the recovery asks of the channels: their steps without a click.
    class Channels {
    public:
        // The lamp that goes off when a line is lost and on when it is back.
        enum class Line { Serial, Network };

        // The channel ("network" or "serial") opened from the entries as they are, with the
        // click's checks but without its boxes (the success logged); done once, now or from the
        // event loop (a TCP client's connection does not hold the caller).
        virtual void openUnattended(const QString& channel, Opened done) = 0;
        // A network attempt under way when the retry ends: its answers dropped, its connection
        // let go.
        virtual void abandonNetworkAttempt() = 0;
        // The serial line opened again on the device of its last opening; false: still refused.
        virtual bool reopenSerialDevice() = 0;
        // The TCP client's connection made again to where it opened, in the background; done
        // once, not at all after abandonNetworkAttempt.
        virtual void reconnectClient(std::function<void(const Result<>&)> done) = 0;
        // The line's lamp off; back: on, and the clock gets the last frame at once.
        virtual void lineLost(Line line) = 0;
        virtual void lineBack(Line line) = 0;
        virtual const ChannelState& state() const = 0;
        // The state told when it changed: before a box and at the end of each step.
        virtual void publishState() = 0;

    protected:
        ~Channels() = default;
    };

    // prompter, clock: the boxes, through a BoxGate of their own on the clock's steady count.
    ChannelRecovery(Channels& channels, SettingsStore& settings, Prompter& prompter, TimerFactory& timers,
                    const LocalClock& clock);

    // The channel of "lastchannel" opened without a click (see ChannelController).
    void reopenLastChannel();
    // The serial line's device went away (the channel open or not); device: for the log.
    void serialLost(const QString& device, const QString& reason);
    // The TCP client's connection to peer ("address port N") went away; open: while it was the
    // open channel's. False: not retried (closed meanwhile, its opening not marked yet, or a
    // retry already running).
    bool clientLost(const QString& name, const QString& peer, const QString& reason, bool open);

    // Ends the retry because the operator acted (why: for the log).
    void cancel(const char* why) { m_retry.cancel(why); }
    const ChannelRetry& retry() const { return m_retry; }

private:
    class Step;
    using Report = ChannelRetry::Report;

    // The opening of the last channel, and what it came to (the first failure told, the rest
    // silent).
    ChannelRetry::Attempt reopening(const QString& channel);
    void reportReopening(const QString& channel, const Report& report, const OpenResult& failed);
    void reopenLostSerial(const QString& device, const Report& report);
    void reconnectLostClient(const QString& name, const QString& peer, const Report& report);
    // A lost line's box, through the gate as the same box whatever its reason.
    void informLost(const QString& text, const QString& sameAs);

    Channels& m_channels;
    SettingsStore& m_settings;
    // "channel without a click": the serial device or the TCP clock lost, the last channel not
    // reopened.
    BoxGate m_gate;
    ChannelBoxes m_boxes;
    ChannelRetry m_retry;
};
