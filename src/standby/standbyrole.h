#pragma once

// The program as a standby PC (--standby, with the window or headless): the channel prepared
// from the settings as --open-channel would open it, the watch that opens and closes it, the
// socket at the clock port. The same for both shapes.
#include "platform/result.h"
#include "standby/takeoverafter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ChannelController;
class ClockPortListener;
class ControllerStandbyChannel;
class LocalClock;
class OwnAddresses;
class SettingsStore;
class StandbyWatch;
class TimerFactory;
struct ScheduleTable;

struct StandbyOptions {
    bool enabled = false; // --standby
    // --primary ADDRESS, each as the watch compares it, in the order given: the primary, then
    // the standbys before this one.
    QStringList chain;
    qint64 takeoverAfterMs = TakeoverAfter::kDefaultMs; // --takeover-after SECONDS
};

// --primary's value: an IPv4 address in dotted form; nothing for anything else.
std::optional<QString> ParsePrimaryAddress(const QString& text);

class StandbyRole : public QObject {
    Q_OBJECT
public:
    // channels: with its entries restored from the settings; schedule: our own, for the check.
    StandbyRole(ChannelController& channels, SettingsStore& settings, LocalClock& clock, TimerFactory& timers,
                const ScheduleTable* schedule, const StandbyOptions& options, QObject* parent = nullptr);
    ~StandbyRole() override;

    // Prepares the channel the operator last opened here ("lastchannel") and listens at the clock
    // port: one line that says why when the standby cannot work with these settings (nothing
    // ever opened here, TCP_Server, entries that cannot open, the port taken).
    Result<> start();
    // Closes a channel taken over.
    void stop();

    StandbyWatch& watch() { return *m_watch; }
    const StandbyWatch& watch() const { return *m_watch; }
    quint16 listeningPort() const;
    // "network" or "serial".
    QString channelName() const;

private:
    Result<> prepare();

    ChannelController& m_channels;
    SettingsStore& m_settings;
    std::unique_ptr<OwnAddresses> m_own;
    std::unique_ptr<ControllerStandbyChannel> m_channel;
    StandbyWatch* m_watch = nullptr;
    ClockPortListener* m_listener = nullptr;
    bool m_serial = false;
};
