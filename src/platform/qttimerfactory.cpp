/*
 * Makes each timer on request; the constructor used decides which clock the aligned ones follow.
 */
#include "platform/qttimerfactory.h"

#include "platform/alignedtimer.h"

IntervalTimer* QtTimerFactory::create(Qt::TimerType type, QObject* parent)
{
    return new QtIntervalTimer(type, parent);
}

IntervalTimer* QtTimerFactory::createAligned(int intervalMs, int phaseMs, QObject* parent)
{
    if (!m_clock)
        return AlignedTimer::onSystemClock(intervalMs, phaseMs, parent);
    // The factory only borrows this clock, so it must still exist whenever an aligned timer is
    // created.
    return new AlignedTimer(*m_clock, intervalMs, phaseMs, parent);
}
