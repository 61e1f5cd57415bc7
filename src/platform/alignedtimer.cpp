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

qint64 TickGrid::markAtOrBefore(qint64 t) const { return t - floorMod(t - m_phase, m_interval); }

qint64 TickGrid::markAtOrAfter(qint64 t) const
{
    const qint64 before = markAtOrBefore(t);
    return before == t ? t : before + m_interval;
}

qint64 TickGrid::markAfter(qint64 t) const { return markAtOrBefore(t) + m_interval; }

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
        auto* notifier = new QSocketNotifier(t->m_wallTimer, QSocketNotifier::Read, t);
        connect(notifier, &QSocketNotifier::activated, t, [t] {
            // The count of expiries, or ECANCELED when the clock was set: a wake-up either way.
            quint64 expiries = 0;
            if (read(t->m_wallTimer, &expiries, sizeof expiries) < 0 && errno == EAGAIN)
                return;
            t->onWake();
        });
    }
#endif
    return t;
}

AlignedTimer::~AlignedTimer()
{
#ifdef Q_OS_LINUX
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
        // Set for the mark itself on the wall clock; the delay only said how far off it was.
        const qint64 target = m_aligner.target();
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(target / 1000 - (target % 1000 < 0 ? 1 : 0));
        spec.it_value.tv_nsec = long(((target % 1000) + 1000) % 1000) * 1000000L;
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1; // all zero would disarm it
        timerfd_settime(m_wallTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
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
