#pragma once

#include "standby/primarycheck.h"
#include "standby/primaryframe.h"

#include <QDateTime>
#include <QObject>
#include <QString>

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
//   listening --(no frame of the primary counted for takeover-after)--> taken over
//   taken over --(a frame of the primary counts)--> listening, the channel closed at once
//   listening or taken over --(the primary's remote shutdown)--> stood down: the clocks were
//     switched off on purpose; the standby keeps quiet until the primary's frames come back.
//
// Silence is measured on the steady clock from the last frame that counted (or from start()),
// so a primary whose frames come and go makes it take over only after each full takeover-after
// of silence. A channel that does not open at once is the channel's to retry; the watch closes
// it at the give-back all the same.
class StandbyWatch : public QObject {
    Q_OBJECT
public:
    enum class State { Listening, TakenOver, StoodDown };
    Q_ENUM(State)

    static constexpr qint64 kDefaultTakeoverAfterMs = 2500;
    static constexpr qint64 kMinTakeoverAfterMs = 1500;
    static constexpr qint64 kMaxTakeoverAfterMs = 30000;
    static constexpr int kPollMs = 50; // how often silence is looked at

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
    const QString& primary() const { return m_rule.primary; }
    // The sender of the last frame that counted; empty before the first.
    const QString& lastSender() const { return m_lastSender; }
    // Our clock when the last frame that counted arrived; invalid before the first.
    const QDateTime& lastHeardAt() const { return m_lastHeardAt; }
    quint64 framesCounted() const { return m_counted; }
    quint64 datagramsIgnored() const { return m_ignored; }
    quint64 takeovers() const { return m_takeovers; }

signals:
    void stateChanged(StandbyWatch::State state, const QString& text);
    // The primary's frames differ from ours: once per run of frames that differ.
    void primaryDiffers(const QString& text);

private:
    void onPoll();
    void takeOver();
    void giveBack(const QString& sender);
    void standDown(const QString& sender);
    void check(const HeardDatagram& heard);
    void setState(State state);
    qint64 steadyMs() const;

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
    QString m_lastSender;
    QDateTime m_lastHeardAt;
    bool m_differs = false; // within a run of frames that differ from ours
    quint64 m_counted = 0;
    quint64 m_ignored = 0;
    quint64 m_takeovers = 0;
};
