#include "clock/countdownticker.h"

#include "clock/countdownoutput.h"
#include "platform/intervaltimer.h"

#include <QMetaObject>

CountdownTicker::CountdownTicker(CountdownOutput& output, TimerFactory& timers, QObject* parent)
    : QObject(parent), m_output(output), m_display(timers.createAligned(kSecondMs, 0, this)),
      m_engine(timers.createAligned(kSecondMs, 0, this))
{
    connect(m_display, &IntervalTimer::timeout, &m_output, &CountdownOutput::onDisplayTick);
    connect(m_engine, &IntervalTimer::timeout, this, &CountdownTicker::onEngineTick);
}

void CountdownTicker::start()
{
    m_display->start();
    m_engine->start();
    runNow();
}

void CountdownTicker::runNow()
{
    // From the event loop: the caller may be in the middle of a change (a schedule half loaded,
    // a box about to open), and a tick inside it would see it half done.
    if (m_runPosted)
        return;
    m_runPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { runPending(); }, Qt::QueuedConnection);
}

void CountdownTicker::runPending()
{
    m_runPosted = false;
    // The engine first, so that the display tick sends what the change made of the panels. A
    // stopped display stays stopped: the engine then counts from the second it froze on.
    if (m_engine->isActive())
        m_output.onEngineTick();
    if (m_display->isActive())
        m_output.onDisplayTick();
    choosePace();
}

void CountdownTicker::onEngineTick()
{
    m_output.onEngineTick();
    // The last tick of the wake-up: both timers change pace together, after both ticked.
    choosePace();
}

void CountdownTicker::choosePace()
{
    const int pace = m_display->isActive() && m_output.frameOwed() ? kRetryMs : kSecondMs;
    if (m_display->interval() == pace)
        return;
    // An aligned timer keeps its place on the grid: both join the marks of the new interval, in
    // the order they were made.
    m_display->setInterval(pace);
    m_engine->setInterval(pace);
}
