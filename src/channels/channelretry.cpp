#include "channels/channelretry.h"

#include "platform/intervaltimer.h"
#include "platform/logcategories.h"

#include <utility>

ChannelRetry::ChannelRetry(TimerFactory& timers, QObject* parent) : QObject(parent), m_timers(timers) {}

IntervalTimer* ChannelRetry::timerMade()
{
    if (!m_timer) {
        m_timer = m_timers.create(Qt::CoarseTimer, this);
        m_timer->setInterval(kIntervalMs);
        connect(m_timer, &IntervalTimer::timeout, this, [this] {
            // The next attempt is timed from the end of this one, which for a TCP client comes
            // later.
            m_timer->stop();
            if (running())
                makeAttempt();
        });
    }
    return m_timer;
}

void ChannelRetry::start(Kind kind, const QString& channel, Attempt attempt, First first)
{
    m_reports.abandon();
    m_kind = kind;
    m_channel = channel;
    m_attempt = std::move(attempt);
    m_failed = 0;
    m_pending = false;
    if (first == First::Now)
        makeAttempt();
    else
        timerMade()->start();
}

void ChannelRetry::makeAttempt()
{
    m_pending = true;
    // The attempt is kept by value: one that reports at once may start another retry.
    const Attempt attempt = m_attempt;
    attempt.make(m_reports.guard([this](Outcome outcome) { finish(outcome); }));
}

void ChannelRetry::finish(Outcome outcome)
{
    m_pending = false;
    if (outcome == Outcome::Failed) {
        ++m_failed;
        timerMade()->start(); // also while a box of the failure is open: nobody may close it
        return;
    }
    if (outcome == Outcome::GaveUp)
        ++m_failed;
    m_reports.abandon();
    m_kind = Kind::None;
    if (m_timer)
        m_timer->stop();
}

void ChannelRetry::cancel(const char* why)
{
    if (!running())
        return;
    m_reports.abandon();
    if (std::exchange(m_pending, false) && m_attempt.abandon)
        m_attempt.abandon();
    qCInfo(lcChannels).noquote() << "the" << m_channel << "channel is no longer retried after" << m_failed
                                 << "failed attempts:" << why;
    m_kind = Kind::None;
    if (m_timer)
        m_timer->stop();
}
