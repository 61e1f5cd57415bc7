#include "platform/alignedtimer.h"

#include "platform/localclock.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <qt_windows.h>
#endif

namespace {
qint64 floorMod(qint64 a, qint64 m)
{
    const qint64 r = a % m;
    return r < 0 ? r + m : r;
}

#ifdef Q_OS_WIN
// Windows tells every top-level window that the clock was set (WM_TIMECHANGE); the program's
// windows are Qt's, so their messages pass the application's native event filters.
class ClockSetFilter final : public QAbstractNativeEventFilter {
public:
    explicit ClockSetFilter(std::function<void()> onSet) : m_onSet(std::move(onSet)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "windows_generic_MSG" && static_cast<const MSG*>(message)->message == WM_TIMECHANGE)
            m_onSet();
        return false;
    }

private:
    std::function<void()> m_onSet;
};
#endif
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
    // Before the mark ticked last: the clock was set back further than one interval. The time it
    // reads now has had no tick on the clock as it stands, so it ticks at once and goes on from
    // the next mark; with a coarse grid, waiting for that mark would leave the time set back
    // unshown for up to an interval. A reading only a little before that mark is the clock's own
    // jitter, not a setting of it (Windows, and Wine on a busy machine, read it a few
    // milliseconds back now and then): ticking again for it would show and send a second twice.
    constexpr qint64 kJitterMs = WallReadings::kJitterMs;
    if (nowMs < m_target - m_grid.interval() - kJitterMs) {
        m_target = m_grid.markAfter(nowMs);
        return {true, m_target - nowMs};
    }
    if (nowMs < m_target)
        return {false, m_target - nowMs};
    m_target = m_grid.markAfter(nowMs);
    return {true, m_target - nowMs};
}

// The one wake-up of the started timers on one clock and grid: a single shot (on Linux, for the
// machine's clock, a kernel timer on that clock) re-armed from a reading of the clock at every
// wake-up, and the aligner that decides whether a mark was reached. It lives while it has
// timers and is found again by the next timer started on the same clock and grid.
class TickWake : public QObject {
public:
    static TickWake* join(AlignedTimer* timer);
    void leave(AlignedTimer* timer);

private:
    TickWake(LocalClock* clock, const TickGrid& grid);
    ~TickWake() override;
    static std::vector<TickWake*>& all();
    qint64 wallMs() const;
    void arm(qint64 delayMs);
    void disarm();
    void onWake();
    void dispose();

    LocalClock* m_clock; // null: the machine's clock
    TickAligner m_aligner;
    std::vector<AlignedTimer*> m_timers; // in the order they were made
    struct Turn {
        QVarLengthArray<AlignedTimer*, 8> timers; // still to tick in this round
        Turn* outer;                              // the round this one runs inside, if any
    };
    Turn* m_turn = nullptr; // the innermost round of ticks under way
    QTimer m_shot;
    int m_wallTimer = -1;        // the kernel timer on the machine's clock, where there is one
    bool m_wallTimerSet = false; // and it repeats on the grid from the aligner's target
    QSocketNotifier* m_wallNotifier = nullptr;
#ifdef Q_OS_WIN
    std::unique_ptr<ClockSetFilter> m_clockSetFilter; // on the machine's clock: wakes when it is set
#endif
};

std::vector<TickWake*>& TickWake::all()
{
    // Timers live on the user-interface thread, so the list needs no lock.
    static std::vector<TickWake*> wakes;
    return wakes;
}

TickWake* TickWake::join(AlignedTimer* timer)
{
    auto& wakes = all();
    const auto same = std::find_if(wakes.begin(), wakes.end(), [timer](const TickWake* w) {
        return w->m_clock == timer->m_clock && w->m_aligner.grid().interval() == timer->m_grid.interval() &&
               w->m_aligner.grid().phase() == timer->m_grid.phase();
    });
    TickWake* wake = same != wakes.end() ? *same : nullptr;
    if (!wake) {
        wake = new TickWake(timer->m_clock, timer->m_grid);
        wakes.push_back(wake);
    }
    const auto at = std::upper_bound(
        wake->m_timers.begin(), wake->m_timers.end(), timer,
        [](const AlignedTimer* a, const AlignedTimer* b) { return a->m_order < b->m_order; });
    wake->m_timers.insert(at, timer);
    if (wake->m_timers.size() == 1) {
        // The first timer starts the wake-up; the later ones tick at its next mark.
        wake->m_wallTimerSet = false;
        wake->arm(wake->m_aligner.start(wake->wallMs()));
    }
    return wake;
}

void TickWake::leave(AlignedTimer* timer)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
    for (Turn* t = m_turn; t; t = t->outer)
        std::replace(t->timers.begin(), t->timers.end(), timer, static_cast<AlignedTimer*>(nullptr));
    if (m_timers.empty())
        dispose();
}

void TickWake::dispose()
{
    auto& wakes = all();
    wakes.erase(std::remove(wakes.begin(), wakes.end(), this), wakes.end());
    disarm();
    if (!m_turn)
        delete this; // else once the ticks under way are over
}

TickWake::TickWake(LocalClock* clock, const TickGrid& grid)
    : m_clock(clock), m_aligner(grid.interval(), grid.phase())
{
    m_shot.setSingleShot(true);
    m_shot.setTimerType(Qt::PreciseTimer);
    connect(&m_shot, &QTimer::timeout, this, [this] { onWake(); });
#ifdef Q_OS_LINUX
    if (!m_clock) {
        m_wallTimer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_wallTimer >= 0) {
            m_wallNotifier = new QSocketNotifier(m_wallTimer, QSocketNotifier::Read, this);
            connect(m_wallNotifier, &QSocketNotifier::activated, this, [this] {
                // The count of expiries, or ECANCELED when the clock was set: a wake-up either way.
                quint64 expiries = 0;
                if (read(m_wallTimer, &expiries, sizeof expiries) < 0) {
                    if (errno == EAGAIN)
                        return;
                    m_wallTimerSet = false; // its marks were set on the clock before the change
                }
                onWake();
            });
        }
    }
#endif
#ifdef Q_OS_WIN
    if (!m_clock && QCoreApplication::instance()) {
        // From the event loop: the message arrives inside a window's message handler.
        m_clockSetFilter = std::make_unique<ClockSetFilter>([this] {
            QMetaObject::invokeMethod(
                this, [this] { onWake(); }, Qt::QueuedConnection);
        });
        QCoreApplication::instance()->installNativeEventFilter(m_clockSetFilter.get());
    }
#endif
}

TickWake::~TickWake()
{
#ifdef Q_OS_WIN
    if (m_clockSetFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_clockSetFilter.get());
#endif
#ifdef Q_OS_LINUX
    // The event loop lets go of the descriptor before it is closed.
    delete m_wallNotifier;
    if (m_wallTimer >= 0)
        close(m_wallTimer);
#endif
}

qint64 TickWake::wallMs() const
{
    // The machine's clock read without the local-time conversion that LocalClock::now() does:
    // the grid counts from the epoch, and the time zone does not move the marks.
    return m_clock ? m_clock->now().toMSecsSinceEpoch() : MachineClockMs();
}

void TickWake::arm(qint64 delayMs)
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

void TickWake::disarm()
{
    m_shot.stop();
#ifdef Q_OS_LINUX
    if (m_wallTimer >= 0) {
        const itimerspec off{};
        timerfd_settime(m_wallTimer, 0, &off, nullptr);
        m_wallTimerSet = false;
    }
#endif
}

void TickWake::onWake()
{
    if (m_timers.empty())
        return;
    const TickAligner::Step step = m_aligner.wake(wallMs());
    // Armed before the ticks are handled, so the time the handlers take does not push the grid.
    arm(step.delayMs);
    if (!step.fire)
        return;
    // One tick for each timer, in order. A handler may stop, start or delete timers: only those
    // still here when their turn comes tick, and one started meanwhile waits for the next mark.
    // A handler may also run a nested event loop in which this wake-up comes again: each round
    // of ticks keeps its own list, and a timer that leaves is cleared from all of them.
    Turn turn{QVarLengthArray<AlignedTimer*, 8>(m_timers.begin(), m_timers.end()), m_turn};
    m_turn = &turn;
    for (AlignedTimer* const& timer : turn.timers)
        if (timer) // cleared when it left meanwhile
            timer->deliver();
    m_turn = turn.outer;
    if (m_turn)
        return;
    if (m_timers.empty() && std::find(all().begin(), all().end(), this) == all().end())
        delete this; // the last timer left during the ticks
}

namespace {
quint64 nextTimerOrder()
{
    static quint64 made = 0;
    return ++made;
}
} // namespace

AlignedTimer::AlignedTimer(LocalClock& clock, int intervalMs, int phaseMs, QObject* parent)
    : AlignedTimer(&clock, intervalMs, phaseMs, parent)
{
}

AlignedTimer::AlignedTimer(LocalClock* clock, int intervalMs, int phaseMs, QObject* parent)
    : IntervalTimer(parent), m_clock(clock), m_grid(intervalMs, phaseMs), m_order(nextTimerOrder())
{
}

AlignedTimer* AlignedTimer::onSystemClock(int intervalMs, int phaseMs, QObject* parent)
{
    return new AlignedTimer(nullptr, intervalMs, phaseMs, parent);
}

AlignedTimer::~AlignedTimer()
{
    stop();
}

void AlignedTimer::setInterval(int ms)
{
    const bool active = isActive();
    stop();
    m_grid = TickGrid(ms, m_grid.phase());
    if (active)
        start();
}

void AlignedTimer::start()
{
    // A restart begins again from the next mark, as a new timer would.
    stop();
    m_wake = TickWake::join(this);
}

void AlignedTimer::stop()
{
    if (!m_wake)
        return;
    TickWake* const wake = m_wake;
    m_wake = nullptr;
    wake->leave(this);
}
