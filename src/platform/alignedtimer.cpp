#include "platform/alignedtimer.h"

#include "platform/localclock.h"

#include <QDateTime>
#include <QSocketNotifier>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {
qint64 floorMod(qint64 a, qint64 m)
{
    const qint64 r = a % m;
    return r < 0 ? r + m : r;
}
} // namespace

TickGrid::TickGrid(int intervalMs, int phaseMs)
    : m_interval(std::max(1, intervalMs)), m_phase(int(floorMod(phaseMs, m_interval)))
{
}

qint64 TickGrid::markAtOrBefore(qint64 t) const
{
    return t - floorMod(t - m_phase, m_interval);
}

qint64 TickGrid::markAtOrAfter(qint64 t) const
{
    const qint64 before = markAtOrBefore(t);
    return before == t ? t : before + m_interval;
}

qint64 TickGrid::markAfter(qint64 t) const
{
    return markAtOrBefore(t) + m_interval;
}

qint64 TickAligner::start(qint64 nowMs)
{
    // The first tick falls in the first interval that begins at or after the start, phase ms
    // into it: timers started together then tick in the order of their phases from the first
    // tick on (the display before the engine that reads what the display wrote).
    m_target = m_grid.markAtOrAfter(nowMs + m_grid.phase());
    return m_target - nowMs;
}

TickAligner::Step TickAligner::wake(qint64 nowMs)
{
    // Before the mark ticked last: the clock was set back further than one interval.
    if (nowMs < m_target - m_grid.interval())
        m_target = m_grid.markAtOrAfter(nowMs);
    if (nowMs < m_target)
        return {false, m_target - nowMs};
    m_target = m_grid.markAfter(nowMs);
    return {true, m_target - nowMs};
}

AlignedTimer::AlignedTimer(LocalClock& clock, int intervalMs, int phaseMs, QObject* parent)
    : AlignedTimer(&clock, intervalMs, phaseMs, parent)
{
}

AlignedTimer::AlignedTimer(LocalClock* clock, int intervalMs, int phaseMs, QObject* parent)
    : IntervalTimer(parent), m_clock(clock), m_aligner(intervalMs, phaseMs)
{
    m_shot.setSingleShot(true);
    m_shot.setTimerType(Qt::PreciseTimer);
    connect(&m_shot, &QTimer::timeout, this, &AlignedTimer::onWake);
}

AlignedTimer* AlignedTimer::onSystemClock(int intervalMs, int phaseMs, QObject* parent)
{
    auto* t = new AlignedTimer(nullptr, intervalMs, phaseMs, parent);
#ifdef Q_OS_LINUX
    t->m_wallTimer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (t->m_wallTimer >= 0) {
        t->m_wallNotifier = new QSocketNotifier(t->m_wallTimer, QSocketNotifier::Read, t);
        connect(t->m_wallNotifier, &QSocketNotifier::activated, t, [t] {
            // The count of expiries, or ECANCELED when the clock was set: a wake-up either way.
            quint64 expiries = 0;
            if (read(t->m_wallTimer, &expiries, sizeof expiries) < 0) {
                if (errno == EAGAIN)
                    return;
                t->m_wallTimerSet = false; // its marks were set on the clock before the change
            }
            t->onWake();
        });
    }
#endif
    return t;
}

AlignedTimer::~AlignedTimer()
{
#ifdef Q_OS_LINUX
    // The event loop lets go of the descriptor before it is closed.
    delete m_wallNotifier;
    if (m_wallTimer >= 0)
        close(m_wallTimer);
#endif
}

qint64 AlignedTimer::wallMs() const
{
    // The machine's clock read without the local-time conversion that LocalClock::now() does:
    // the grid counts from the epoch, and the time zone does not move the marks.
    return m_clock ? m_clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void AlignedTimer::arm(qint64 delayMs)
{
#ifdef Q_OS_LINUX
    if (m_wallTimer >= 0) {
        // Set once for the next mark on the wall clock, repeating every interval from there:
        // the kernel keeps it on the grid as the clock drifts, and skips the marks a late
        // wake-up has missed, so it expires at the aligner's next mark without being set
        // again. Only a setting of the clock (which wakes it) or a restart sets it anew.
        if (m_wallTimerSet)
            return;
        const qint64 target = m_aligner.target();
        const qint64 interval = m_aligner.grid().interval();
        itimerspec when{};
        when.it_value.tv_sec = time_t(target / 1000);
        when.it_value.tv_nsec = long(target % 1000) * 1000000L;
        when.it_interval.tv_sec = time_t(interval / 1000);
        when.it_interval.tv_nsec = long(interval % 1000) * 1000000L;
        m_wallTimerSet =
            timerfd_settime(m_wallTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
        if (!m_wallTimerSet)
            m_shot.start(int(delayMs));
        return;
    }
#endif
    m_shot.start(int(delayMs));
}

void AlignedTimer::setInterval(int ms)
{
    const int phase = m_aligner.grid().phase();
    m_aligner.setGrid(ms, phase);
    if (m_active)
        start();
}

void AlignedTimer::start()
{
    m_active = true;
    m_wallTimerSet = false;
    arm(m_aligner.start(wallMs()));
}

void AlignedTimer::stop()
{
    m_active = false;
    m_shot.stop();
#ifdef Q_OS_LINUX
    if (m_wallTimer >= 0) {
        const itimerspec off{};
        timerfd_settime(m_wallTimer, 0, &off, nullptr);
        m_wallTimerSet = false;
    }
#endif
}

void AlignedTimer::onWake()
{
    if (!m_active)
        return;
    const TickAligner::Step step = m_aligner.wake(wallMs());
    // Armed before the tick is handled, so the time the handler takes does not push the grid;
    // a handler that stops the timer disarms it again.
    arm(step.delayMs);
    if (step.fire)
        emit timeout();
}
