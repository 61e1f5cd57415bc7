#include "platform/intervaltimer.h"

#include "platform/alignedtimer.h"
#include "platform/localclock.h"

QtIntervalTimer::QtIntervalTimer(Qt::TimerType type, QObject* parent) : IntervalTimer(parent)
{
    m_timer.setTimerType(type);
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::timeout);
}

QtTimerFactory::QtTimerFactory(LocalClock* clock)
    : m_ownClock(clock ? nullptr : std::make_unique<SystemClock>()), m_clock(clock ? clock : m_ownClock.get())
{
}

QtTimerFactory::~QtTimerFactory() = default;

IntervalTimer* QtTimerFactory::create(Qt::TimerType type, QObject* parent)
{
    return new QtIntervalTimer(type, parent);
}

IntervalTimer* QtTimerFactory::createAligned(int intervalMs, int phaseMs, QObject* parent)
{
    // The machine's own clock gets the timer that waits on that clock itself.
    if (dynamic_cast<SystemClock*>(m_clock))
        return AlignedTimer::onSystemClock(intervalMs, phaseMs, parent);
    return new AlignedTimer(*m_clock, intervalMs, phaseMs, parent);
}
