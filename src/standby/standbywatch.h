#pragma once

#include "standby/primarycheck.h"
#include "standby/primaryframe.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class IntervalTimer;
class LocalClock;
class StandbyChannel;
class TimerFactory;
struct ScheduleTable;

// A standby PC: it listens at the clock port to the frames the primary sends the clocks (the
// primary lists it among its clock addresses), keeps its own channel closed while they come, and
// opens it when they stop. The countdown runs all the time on both PCs; only the open channel
// decides who is heard, so the frames of a takeover are those the primary would have sent.
//
//   listening --(no frame of the chain for its turn)--> taken over
//   taken over --(a frame of the chain counts)--> listening, the channel closed at once
//   listening or taken over --(the remote shutdown of the PC that was sending, within
//     takeover-after of its last frame)--> stood down: the clocks were switched off on purpose;
//     the standby keeps quiet until frames of the chain come back. Any other shutdown is only
//     logged: it carries no time, so anyone can replay one.
//
// The chain is the primary and then the standbys before this one, in their order. Each takes its
// turn takeover-after after the one before it should have taken over: silence since the last
// frame, heard from the PC at place j of a chain of n, lasts (n - j) takeover-afters before this
// one opens. So two standbys never send together: the later one hears the earlier one's frames
// (its list names the later one) before its own turn comes. Silence is measured on the steady
// clock from the last frame that counted (or from start(), as if the primary had just sent), so
// a primary whose frames come and go makes it take over only after each full turn of silence.
// A channel that does not open at once is the channel's to retry; the watch closes it at the
// give-back all the same.
//
// The primary's time is checked, never a reason to take over: a second or more from ours is a
// warning, once when it starts and again every kWarningIntervalMs while it lasts, and shown in
// the state text. A frame of another schedule is a warning once per run, runs within
// kWarningIntervalMs of the last warning counted only.
class StandbyWatch : public QObject {
    Q_OBJECT
public:
    enum class State { Listening, TakenOver, StoodDown };
    Q_ENUM(State)

    static constexpr int kPollMs = 50;                           // how often silence is looked at
    static constexpr qint64 kWarningIntervalMs = 10 * 60 * 1000; // the same warning at most so often

    // schedule: our own, for the check of the primary's frames; rule: which frames count.
    StandbyWatch(LocalClock& clock, TimerFactory& timers, StandbyChannel& channel,
                 const ScheduleTable* schedule, ListeningRule rule, qint64 takeoverAfterMs,
                 QObject* parent = nullptr);
    ~StandbyWatch() override;

    // Starts listening: the silence is counted from now.
    void start();
    // Ends: a channel taken over is closed.
    void stop();

    // One datagram that reached the clock port; sender: its address as text.
    void onDatagram(const QByteArray& bytes, const QString& sender);

    State state() const { return m_state; }
    // The timer that looks at the silence every poll interval; made with the watch.
    IntervalTimer* pollTimer() const { return m_poll; }
    // What the channel group shows: "备用：监听主机 10.0.0.1" or "备用：已接管".
    QString stateText() const;
    // The same for the log and --dump-state.
    QString stateLine() const;
    // Taken over: the channel was asked to open (and will be closed at the give-back).
    bool channelOpen() const { return m_channelOpen; }
    qint64 takeoverAfterMs() const { return m_takeoverAfterMs; }
    const QStringList& chain() const { return m_rule.chain; }
    // The silence after which this standby takes its turn, counted from the last frame heard.
    qint64 turnAfterMs() const;
    // The last frame that counted carried a time a second or more from ours: that difference (ms).
    std::optional<qint64> clocksApartMs() const;
    // The sender of the last frame that counted; empty before the first.
    const QString& lastSender() const { return m_lastSender; }
    // Our clock when the last frame that counted arrived; invalid before the first.
    const QDateTime& lastHeardAt() const { return m_lastHeardAt; }
    quint64 framesCounted() const { return m_counted; }
    quint64 datagramsIgnored() const { return m_ignored; }
    quint64 takeovers() const { return m_takeovers; }
    quint64 shutdownsIgnored() const { return m_shutdownsIgnored; }

signals:
    void stateChanged(StandbyWatch::State state, const QString& text);
    // The primary's frames differ from ours: at the start of each run of frames of another
    // schedule, and when the clocks come apart and every kWarningIntervalMs while they stay so.
    // text: the box's; kind: what is the same about such boxes whatever their values, for the
    // window's gate, which shows each kind at most every kWarningIntervalMs.
    void primaryDiffers(const QString& text, const QString& kind);

private:
    void onPoll();
    void takeOver();
    void giveBack(const QString& sender);
    void onShutdown(const QString& sender);
    void standDown(const QString& sender);
    void check(const HeardDatagram& heard);
    void checkClock(const PrimaryCheck& c, const QString& sender);
    void setState(State state);
    void showText();
    QString chainText() const;
    qint64 steadyMs() const;

    // A warning said at most once per kWarningIntervalMs; the times between are counted and the
    // count told with the next line.
    struct Repeat {
        qint64 saidAtMs = 0;
        bool said = false;
        quint64 unsaid = 0;
        bool due(qint64 nowMs) const { return !said || nowMs - saidAtMs >= kWarningIntervalMs; }
        QString say(qint64 nowMs); // "" or " (N more since the last such line)"
    };

    LocalClock& m_clock;
    StandbyChannel& m_channel;
    const ScheduleTable* m_schedule;
    ListeningRule m_rule;
    qint64 m_takeoverAfterMs;
    IntervalTimer* m_poll = nullptr;

    State m_state = State::Listening;
    bool m_started = false;
    bool m_channelOpen = false;
    qint64 m_lastCountedMs = 0; // steady: the last frame that counted, or start()
    int m_lastIndex = 0;        // its sender's place in the chain (start(): the primary's)
    QString m_lastSender;
    quint64 m_heardMask = 0; // the places in the chain heard from, for their first line
    QDateTime m_lastHeardAt;
    QString m_shownText;    // the state text last told
    bool m_differs = false; // within a run of frames that differ from ours
    Repeat m_differsSaid;
    bool m_differsTold = false;      // the run's warning was said: its end is said too
    std::optional<qint64> m_apartMs; // the clocks a second or more apart, by the last frame
    Repeat m_apartSaid;
    bool m_apartTold = false;
    Repeat m_shutdownSaid;
    quint64 m_counted = 0;
    quint64 m_ignored = 0;
    quint64 m_takeovers = 0;
    quint64 m_shutdownsIgnored = 0;
};
