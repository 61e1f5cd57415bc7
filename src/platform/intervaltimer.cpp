/*
 * Forwards QTimer's timeout as the base class's signal, with no slot between.
 */
#include "platform/intervaltimer.h"

QtIntervalTimer::QtIntervalTimer(Qt::TimerType type, QObject* parent) : IntervalTimer(parent)
{
    m_timer.setTimerType(type);
    connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::timeout);
}
