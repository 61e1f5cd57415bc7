/*
 * Decides when this standby sends in place of the primary. Each datagram is judged in onDatagram:
 * a frame that counts restarts the silence, ends a takeover or a stand-down, and is then checked
 * against our clock and schedule. A poll timer measures the silence and opens the channel once
 * this PC's turn has come. A remote shutdown from the PC that was sending leads to StoodDown,
 * where silence no longer causes a takeover. The checks only report; they do not change the state.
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

// Keeps the sign and one decimal: 1500 gives 1.5 and -1500 gives -1.5.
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
    // Only created and connected here; it first runs in start(), so a watch that was not started
    // cannot take over.
    m_poll = timers.create(Qt::CoarseTimer, this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &IntervalTimer::timeout, this, &StandbyWatch::onPoll);
}

StandbyWatch::~StandbyWatch() = default;

// Silences are measured on this clock and not on now(), so setting the PC's time neither causes a
// takeover nor delays one.
qint64 StandbyWatch::steadyMs() const
{
    return m_clock.steadyMicroseconds() / 1000;
}

// Not a plain getter: it marks the line as said at nowMs and clears the count, so call it only
// when the line is really written. With 3 held back it returns the note about 3 more, with none an
// empty string.
QString StandbyWatch::Repeat::say(qint64 nowMs)
{
    const QString more =
        unsaid > 0 ? QStringLiteral(" (%1 more since the last such line)").arg(unsaid) : QString();
    said = true;
    saidAtMs = nowMs;
    unsaid = 0;
    return more;
}

// The wait depends on who was heard last, so that the standbys before this one get their turn
// first. With a chain of 3 and 5000 ms, silence after the primary (index 0) means 15000 ms, after
// the last standby (index 2) 5000 ms. The lower bound of 1 keeps an empty chain from giving no
// wait at all.
qint64 StandbyWatch::turnAfterMs() const
{
    return qint64(qMax<qsizetype>(1, m_rule.chain.size() - m_lastIndex)) * m_takeoverAfterMs;
}

std::optional<qint64> StandbyWatch::clocksApartMs() const
{
    return m_apartMs;
}

QString StandbyWatch::chainText() const
{
    return m_rule.chain.join(QStringLiteral(", "));
}

void StandbyWatch::start()
{
    m_started = true;
    // Counts the silence from now, as if the primary had just been heard; otherwise the first poll
    // could take over at once.
    m_lastCountedMs = steadyMs();
    m_lastIndex = 0;
    m_poll->start();
    qCInfo(lcStandby).noquote()
        << (m_rule.chain.size() <= 1
                ? QStringLiteral(
                      "standby: listening for the frames of %1; the channel opens after %2 s without one")
                      .arg(chainText(), seconds(m_takeoverAfterMs))
                : QStringLiteral(
                      "standby: listening for the frames of %1 (the primary, then the standbys "
                      "before this one); the channel opens after %2 s without one of the primary's, "
                      "%3 s after the last standby's")
                      .arg(chainText(), seconds(turnAfterMs()), seconds(m_takeoverAfterMs)));
    // Sent without showText(), so listeners get the first state even if its text equals the one
    // already stored.
    m_shownText = stateText();
    emit stateChanged(m_state, m_shownText);
}

void StandbyWatch::stop()
{
    m_poll->stop();
    // From here onDatagram drops whatever still arrives, so a late frame cannot change the state.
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
        const QString listening = StandbyText::ListeningTo(m_rule.chain.join(QStringLiteral("、")));
        // The clock difference is shown only while listening; the other two states have fixed
        // texts.
        return m_apartMs ? listening + StandbyText::ClocksApart(seconds(*m_apartMs)) : listening;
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
    QString heard =
        m_lastHeardAt.isValid()
            ? QStringLiteral("last frame of the chain %1 from %2").arg(stamp(m_lastHeardAt), m_lastSender)
            : QStringLiteral("no frame of the chain heard yet");
    // The offset is the one from the last clock comparison; takeOver clears it, so it is missing
    // while we send.
    if (m_apartMs)
        heard += QStringLiteral("; its clock %1 s from ours").arg(seconds(*m_apartMs));
    switch (m_state) {
    case State::Listening:
        return QStringLiteral("listening to %1 (%2)").arg(chainText(), heard);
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
    showText();
}

// The signal follows the text, not only the state: a clock difference that moves from 1.2 to 1.3 s
// is announced, one that still rounds to 1.2 is not.
void StandbyWatch::showText()
{
    const QString text = stateText();
    if (text == m_shownText)
        return;
    m_shownText = text;
    emit stateChanged(m_state, text);
}

void StandbyWatch::onDatagram(const QByteArray& bytes, const QString& sender)
{
    if (!m_started)
        return;
    // Read once, so the offset the judge works out and the arrival time kept below belong to the
    // same instant.
    const QDateTime now = m_clock.now();
    const HeardDatagram heard = JudgeDatagram(bytes, sender, now, m_rule);
    switch (heard.hearing) {
    case Hearing::Counts:
        break;
    case Hearing::Shutdown:
        onShutdown(sender);
        return;
    default:
        ++m_ignored;
        return;
    }

    ++m_counted;
    // Must be renewed before giveBack returns the state to Listening, or the next poll would still
    // see the old silence and take over again.
    m_lastCountedMs = steadyMs();
    m_lastIndex = heard.chainIndex;
    m_lastHeardAt = now;
    m_lastSender = sender;
    // Once per PC of the chain: two that send in turn (one that does not hear the other) must
    // not write a line a second.
    const quint64 bit = quint64(1) << qMin(heard.chainIndex, 63);
    // Places from 63 up share the last bit, so only the first of them heard gets a line.
    const bool firstOfIt = !(m_heardMask & bit);
    m_heardMask |= bit;
    if (firstOfIt)
        qCInfo(lcStandby).noquote() << (heard.chainIndex == 0
                                            ? QStringLiteral("standby: hearing the primary %1").arg(sender)
                                            : QStringLiteral(
                                                  "standby: hearing the standby %1, number %2 of the chain")
                                                  .arg(sender)
                                                  .arg(heard.chainIndex));

    // This is the way out of both TakenOver and StoodDown. It comes before the check, so a clock
    // difference found in this same frame already shows in the listening text.
    if (m_state != State::Listening)
        giveBack(sender);
    check(heard);
}

void StandbyWatch::onShutdown(const QString& sender)
{
    if (m_state == State::StoodDown)
        return; // the rest of the four datagrams, or a replay: nothing more to stop
    // Only the PC that was sending switches the clocks off, and only while it sends: the frame
    // carries no time, so one heard later may be anyone's replay.
    const qint64 sinceMs = steadyMs() - m_lastCountedMs;
    // With 5000 ms, a shutdown 800 ms after the sender's last frame counts and one after 6000 ms
    // does not. Before any frame was heard m_lastSender is empty. A sender outside the chain does
    // not match either, as only frames that count set it.
    if (sender == m_lastSender && sinceMs <= m_takeoverAfterMs) {
        standDown(sender);
        return;
    }
    ++m_shutdownsIgnored;
    const qint64 nowMs = steadyMs();
    if (!m_shutdownSaid.due(nowMs)) {
        // Held back but counted; the next line that is due tells how many there were.
        ++m_shutdownSaid.unsaid;
        return;
    }
    const QString why = m_lastSender.isEmpty() ? QStringLiteral("no frame of the chain heard yet")
                        : sender != m_lastSender
                            ? QStringLiteral("the frames came from %1").arg(m_lastSender)
                            : QStringLiteral("its last frame came %1 s before it").arg(seconds(sinceMs));
    qCWarning(lcStandby).noquote() << QStringLiteral("standby: a remote shutdown from %1 ignored: %2%3")
                                          .arg(sender, why, m_shutdownSaid.say(nowMs));
}

void StandbyWatch::check(const HeardDatagram& heard)
{
    // Without a schedule the clock comparison is left out too, as both come from the same call.
    if (!m_schedule)
        return;
    const PrimaryCheck c = CheckPrimaryFrame(heard, *m_schedule);
    // Runs for every result, because an end of the clock difference shows in the results that are
    // not ClockDiffers.
    checkClock(c, m_lastSender);
    switch (c.result) {
    case PrimaryCheck::Result::Unknown:
    case PrimaryCheck::Result::ClockDiffers:
        // The schedules were not compared, so m_differs stays as it is: such a frame neither
        // starts nor ends a difference.
        return;
    case PrimaryCheck::Result::Agrees:
        if (m_differs) {
            m_differs = false;
            // The return to agreement is logged only if the difference was; otherwise the log
            // would end something it never began.
            if (m_differsTold) {
                m_differsTold = false;
                qCInfo(lcStandby) << "standby: the primary's frames agree with ours again";
            }
        }
        return;
    case PrimaryCheck::Result::ScheduleDiffers: {
        if (m_differs)
            return;
        // Holds for the whole run of differing frames, so the box and the line come at its start
        // and not with each frame.
        m_differs = true;
        // The box is the window's gate's to hold back; the log line is held back here.
        emit primaryDiffers(c.boxText, QStringLiteral("standby: another schedule"));
        const qint64 nowMs = steadyMs();
        if (!m_differsSaid.due(nowMs)) {
            ++m_differsSaid.unsaid;
            return;
        }
        m_differsTold = true;
        qCWarning(lcStandby).noquote()
            << QStringLiteral("standby: %1%2").arg(c.logText, m_differsSaid.say(nowMs));
        return;
    }
    }
}

void StandbyWatch::checkClock(const PrimaryCheck& c, const QString& sender)
{
    // Unknown with clockKnown set goes on: that result is reached only after the clocks were found
    // to agree, so it ends a difference like Agrees does.
    if (c.result == PrimaryCheck::Result::Unknown && !c.clockKnown)
        return; // a frame that carries no real time: nothing to compare
    if (c.result != PrimaryCheck::Result::ClockDiffers) {
        if (m_apartMs) {
            m_apartMs.reset();
            if (m_apartTold) { // the end of what was said, once
                m_apartTold = false;
                qCInfo(lcStandby).noquote()
                    << QStringLiteral("standby: the clock of %1 agrees with ours again").arg(sender);
            }
            showText();
        }
        return;
    }
    const bool starts = !m_apartMs;
    // Renewed with each such frame, so the text shown follows the drift.
    m_apartMs = c.offsetMs;
    showText();
    const qint64 nowMs = steadyMs();
    const bool due = m_apartSaid.due(nowMs);
    // A new difference is always signalled, even when its log line is held back; a lasting one is
    // signalled again whenever the line is due.
    if (starts || due)
        emit primaryDiffers(c.boxText, QStringLiteral("standby: the clocks apart"));
    if (!due) {
        // Counts differences, not frames: one that lasts a minute adds 1 at most, not one for each
        // second.
        if (starts)
            ++m_apartSaid.unsaid;
        return;
    }
    m_apartTold = true;
    qCWarning(lcStandby).noquote() << QStringLiteral("standby: %1 (never a reason to take over)%2")
                                          .arg(c.logText, m_apartSaid.say(nowMs));
}

void StandbyWatch::onPoll()
{
    switch (m_state) {
    case State::Listening:
        // Looked at only once per poll, so the takeover can come up to about one kPollMs after the
        // turn is reached.
        if (steadyMs() - m_lastCountedMs >= turnAfterMs())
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
    const QString whose = m_rule.chain.size() <= 1 ? QStringLiteral("the primary")
                                                   : QStringLiteral("the chain (%1)").arg(chainText());
    qCInfo(lcStandby).noquote()
        << (m_lastHeardAt.isValid()
                ? QStringLiteral("taking over: no frame of %1 for %2 s, the last at %3 from %4")
                      .arg(whose, seconds(steadyMs() - m_lastCountedMs), stamp(m_lastHeardAt), m_lastSender)
                : QStringLiteral("taking over: no frame of %1 heard in %2 s since the start")
                      .arg(whose, seconds(steadyMs() - m_lastCountedMs)));
    // Cleared before the state changes, so that after the give-back the first frame counts as a
    // fresh comparison.
    m_apartMs.reset(); // nobody to compare with while we send
    setState(State::TakenOver);
    // The channel's own opening tells of a failure and tries again (every 5 s, as at a start
    // with --open-channel); it is closed all the same at the give-back.
    if (const Result<> opened = m_channel.open(); !opened)
        qCWarning(lcStandby).noquote()
            << QStringLiteral("standby: the channel did not open: %1").arg(opened.error());
    else
        qCInfo(lcStandby) << "standby: the channel is opening, the frames go out from the next second";
    // Set after a failed open as well, so giveBack, standDown and stop still call close().
    m_channelOpen = true;
}

void StandbyWatch::giveBack(const QString& sender)
{
    // Before the next second edge: the primary has sent this second already.
    if (m_channelOpen) {
        m_channel.close();
        m_channelOpen = false;
    }
    // After a stand-down the channel was closed already, and only the state changes here.
    qCInfo(lcStandby).noquote() << QStringLiteral(
                                       "primary back: a frame from %1 at %2; the channel is closed")
                                       .arg(sender, stamp(m_lastHeardAt));
    setState(State::Listening);
}

void StandbyWatch::standDown(const QString& sender)
{
    if (m_channelOpen) {
        m_channel.close();
        m_channelOpen = false;
    }
    qCInfo(lcStandby).noquote()
        << QStringLiteral(
               "standby: %1 shut the clocks down; not taking over until frames of the chain return")
               .arg(sender);
    // The poll timer keeps running but does nothing in this state; only a frame that counts leads
    // back to Listening.
    setState(State::StoodDown);
}
