#pragma once

// The retry of a channel's opening: an attempt handed in, made again every kIntervalMs until it
// opens, the attempts counted, the one under way abandoned when the retry is ended.
#include "channels/pendinganswers.h"

#include <QObject>
#include <QString>

#include <functional>

class IntervalTimer;
class TimerFactory;

class ChannelRetry : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5000;

    // What is being retried: the channel last opened by a click, a serial device that went
    // away, a TCP clock that closed the connection.
    enum class Kind { None, LastChannel, LostSerial, LostClient };
    // How an attempt ended. GaveUp: the entries can never open, and no attempt follows.
    enum class Outcome { Opened, Failed, GaveUp };
    using Report = std::function<void(Outcome)>;
    struct Attempt {
        // One attempt; it reports its outcome once, now or from the event loop.
        std::function<void(const Report&)> make;
        // Ends an attempt still under way when the retry is ended (may be empty).
        std::function<void()> abandon;
    };

    // timers: the retry timer's, made at the first retry that needs it.
    explicit ChannelRetry(TimerFactory& timers, QObject* parent = nullptr);

    // Retries the attempt of kind for channel (the log's "network" or "serial"): its first
    // attempt now, or after kIntervalMs. A retry running is replaced.
    enum class First { Now, AfterInterval };
    void start(Kind kind, const QString& channel, Attempt attempt, First first);
    // Ends the retry because the operator acted (why: the step, for the log); an attempt under
    // way is abandoned. Nothing when no retry runs.
    void cancel(const char* why);

    Kind kind() const { return m_kind; }
    bool running() const { return m_kind != Kind::None; }
    const QString& channel() const { return m_channel; }
    // Failed attempts of the retry running.
    int failedAttempts() const { return m_failed; }
    // The timer of the attempts; null until the first retry that waited for it.
    IntervalTimer* timer() const { return m_timer; }

private:
    void makeAttempt();
    void finish(Outcome outcome);
    IntervalTimer* timerMade();

    TimerFactory& m_timers;
    IntervalTimer* m_timer = nullptr;
    Kind m_kind = Kind::None;
    QString m_channel;
    Attempt m_attempt;
    int m_failed = 0;
    bool m_pending = false;   // an attempt is under way
    PendingAnswers m_reports; // an attempt of an earlier retry reports nothing
};
