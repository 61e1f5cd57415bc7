/*
 * Decides when the standby opens and closes its channel. Datagrams come in through onDatagram,
 * which judges them and restarts the silence count for those that count; a poll timer compares
 * that count with the limit and calls takeOver. A counted frame in any state but Listening leads
 * to giveBack, and the primary's shutdown to standDown, which holds until a frame counts again.
 * Silence is measured with steadyMs, while the time of day serves for judging frames and for the
 * log. m_channelOpen records that a close is owed, and stop() settles it.
 */
#include "standby/standbywatch.h"

#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/logcategories.h"
#include "schedule/scheduletable.h"
#include "standby/standbychannel.h"
#include "standby/standbytexts.h"

namespace {

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

} // namespace

StandbyWatch::StandbyWatch(LocalClock& clock, TimerFactory& timers, StandbyChannel& channel,
                           const ScheduleTable* schedule, ListeningRule rule, qint64 takeoverAfterMs,
                           QObject* parent)
    : QObject(parent), m_clock(clock), m_channel(channel), m_schedule(schedule), m_rule(std::move(rule)),
      m_takeoverAfterMs(takeoverAfterMs)
{
    m_poll = timers.create(Qt::CoarseTimer, this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &IntervalTimer::timeout, this, &StandbyWatch::onPoll);
}

StandbyWatch::~StandbyWatch() = default;

qint64 StandbyWatch::steadyMs() const
{
    return m_clock.steadyMicroseconds() / 1000;
}

void StandbyWatch::start()
{
    m_started = true;
    // Counting from here gives a primary not yet heard the full wait before a takeover.
    m_lastCountedMs = steadyMs();
    m_poll->start();
    qCInfo(lcStandby).noquote()
        << QStringLiteral("standby: listening for the frames of %1; the channel opens after %2 s without one")
               .arg(m_rule.primary.isEmpty() ? QStringLiteral("any other PC") : m_rule.primary,
                    seconds(m_takeoverAfterMs));
    // Sent directly because setState stays silent when nothing changes, and the starting state
    // must be shown.
    emit stateChanged(m_state, stateText());
}

void StandbyWatch::stop()
{
    m_poll->stop();
    m_started = false;
    if (m_channelOpen) {
        m_channel.close();
        m_channelOpen = false;
    }
}

QString StandbyWatch::stateText() const
{
    switch (m_state) {
    case State::Listening: {
        // A named primary is shown from the start, any other sender once a frame of it has
        // counted.
        const QString primary = m_rule.primary.isEmpty() ? m_lastSender : m_rule.primary;
        return StandbyText::ListeningTo(primary);
    }
    case State::TakenOver:
        return StandbyText::TakenOver;
    case State::StoodDown:
        return StandbyText::StoodDown;
    }
    return {};
}

QString StandbyWatch::stateLine() const
{
    const QString heard =
        m_lastHeardAt.isValid()
            ? QStringLiteral("last frame of the primary %1 from %2").arg(stamp(m_lastHeardAt), m_lastSender)
            : QStringLiteral("no frame of the primary heard yet");
    switch (m_state) {
    case State::Listening:
        return QStringLiteral("listening to %1 (%2)")
            .arg(m_rule.primary.isEmpty() ? QStringLiteral("any other PC") : m_rule.primary, heard);
    case State::TakenOver:
        return QStringLiteral("taken over, the channel opened (%1)").arg(heard);
    case State::StoodDown:
        return QStringLiteral("stood down after the primary's remote shutdown (%1)").arg(heard);
    }
    return {};
}

void StandbyWatch::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(m_state, stateText());
}

void StandbyWatch::onDatagram(const QByteArray& bytes, const QString& sender)
{
    // Frames before start() or after stop() change nothing, not even the counters.
    if (!m_started)
        return;
    const QDateTime now = m_clock.now();
    const HeardDatagram heard = JudgeDatagram(bytes, sender, now, m_rule);
    switch (heard.hearing) {
    case Hearing::Counts:
        break;
    case Hearing::Shutdown:
        standDown(sender);
        return;
    // Ignored datagrams leave the silence count running, so a primary whose time is more than 2 s
    // off is taken for silent.
    default:
        ++m_ignored;
        return;
    }

    ++m_counted;
    m_lastCountedMs = steadyMs();
    m_lastHeardAt = now;
    const bool firstHeard = m_lastSender.isEmpty();
    const bool newSender = m_lastSender != sender;
    m_lastSender = sender;
    if (firstHeard)
        qCInfo(lcStandby).noquote() << QStringLiteral("standby: hearing the primary %1").arg(sender);

    // Runs before check(), so the channel is closed before a difference is reported. setState in
    // giveBack shows a new address by itself, hence the else.
    if (m_state != State::Listening)
        giveBack(sender);
    else if (newSender && m_rule.primary.isEmpty())
        emit stateChanged(m_state, stateText()); // the address it listens to is shown
    check(heard);
}

void StandbyWatch::check(const HeardDatagram& heard)
{
    if (!m_schedule)
        return;
    const PrimaryCheck c = CheckPrimaryFrame(heard, *m_schedule);
    switch (c.result) {
    // Leaves m_differs as it was: a frame that cannot be compared neither ends nor begins a spell
    // of differences.
    case PrimaryCheck::Result::Unknown:
        return;
    case PrimaryCheck::Result::Agrees:
        if (m_differs) {
            m_differs = false;
            qCInfo(lcStandby) << "standby: the primary's frames agree with ours again";
        }
        return;
    case PrimaryCheck::Result::ScheduleDiffers:
    case PrimaryCheck::Result::ClockDiffers:
        // One warning and one signal per spell, even when a clock difference turns into a schedule
        // difference, until a frame agrees.
        if (m_differs)
            return;
        m_differs = true;
        qCWarning(lcStandby).noquote() << QStringLiteral("standby: %1").arg(c.logText);
        emit primaryDiffers(c.boxText);
        return;
    }
}

void StandbyWatch::onPoll()
{
    switch (m_state) {
    case State::Listening:
        // With a limit of 2500 and the last counted frame at 10000, the first poll at 12500 or
        // later takes over.
        if (steadyMs() - m_lastCountedMs >= m_takeoverAfterMs)
            takeOver();
        return;
    case State::TakenOver:
    case State::StoodDown:
        return;
    }
}

void StandbyWatch::takeOver()
{
    ++m_takeovers;
    qCInfo(lcStandby).noquote()
        << (m_lastHeardAt.isValid()
                ? QStringLiteral("taking over: no frame of the primary for %1 s, the last at %2 from %3")
                      .arg(seconds(steadyMs() - m_lastCountedMs), stamp(m_lastHeardAt), m_lastSender)
                : QStringLiteral("taking over: no frame of the primary heard in %1 s since the start")
                      .arg(seconds(steadyMs() - m_lastCountedMs)));
    // Set ahead of open(), so a poll that came during it would find TakenOver and do nothing.
    setState(State::TakenOver);
    // The channel's own opening tells of a failure and tries again (every 5 s, as at a start
    // with --open-channel); it is closed all the same at the give-back.
    if (const Result<> opened = m_channel.open(); !opened)
        qCWarning(lcStandby).noquote()
            << QStringLiteral("standby: the channel did not open: %1").arg(opened.error());
    else
        qCInfo(lcStandby) << "standby: the channel is opening, the frames go out from the next second";
    // True after a failed open too, because closing the program's channel also ends the
    // controller's retries.
    m_channelOpen = true;
}

void StandbyWatch::giveBack(const QString& sender)
{
    // Before the next second edge: the primary has sent this second already.
    if (m_channelOpen) {
        m_channel.close();
        m_channelOpen = false;
    }
    qCInfo(lcStandby).noquote() << QStringLiteral(
                                       "primary back: a frame from %1 at %2; the channel is closed")
                                       .arg(sender, stamp(m_lastHeardAt));
    // Coming from StoodDown no channel was open, and this change alone lets the poll take over
    // again.
    setState(State::Listening);
}

void StandbyWatch::standDown(const QString& sender)
{
    // Repeated shutdown frames end here, so the log tells of it once.
    if (m_state == State::StoodDown)
        return;
    if (m_channelOpen) {
        m_channel.close();
        m_channelOpen = false;
    }
    qCInfo(lcStandby).noquote()
        << QStringLiteral(
               "standby: the primary %1 shut the clocks down; not taking over until its frames return")
               .arg(sender);
    // The poll does nothing in this state, so the channel stays shut however long the silence
    // lasts.
    setState(State::StoodDown);
}
