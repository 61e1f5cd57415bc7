// The countdown engine tick, the display tick that builds and sends the clock frame, and the
// button that stops the display.
#include "app/mainwindow.h"

#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/digitpanel.h"
#include "platform/prompter.h"
#include "schedule/schedulesession.h"
#include "schedule/timeofday.h"

#include <QLabel>

void MainWindow::onEngineTick()
{
    // Between two new seconds it recomputes what a schedule edit changed; in the wake-up of a new
    // second the display tick has already done it, and the same texts change nothing.
    fillCountdownPanels();
}

void MainWindow::fillCountdownPanels()
{
    const ScheduleTable& schedule = scheduleSession->table();
    // 1. An empty schedule leaves the panels as they are.
    if (schedule.SlotCount <= 0) {
        m_tickErrors.succeed(TickErrorGate::Engine);
        return;
    }

    // 2. The second the window shows, not the clock: the frame then carries what the panels show.
    const QString shown = clockPanel->text();

    // Nothing it reads or wrote has moved since it last computed: the same texts again.
    const EngineMemo& m = m_engineMemo;
    if (m.valid && SameText(shown, m.now) && m.schedule.matches(schedule) &&
        SameText(startPanel->text(), m.start) && SameText(countdownPanel->text(), m.countdown) &&
        SameText(durationPanel->text(), m.duration) && SameText(begunCountLabel->text(), m.label) &&
        shownStart == m.shownStart && shownCountdown == m.shownCountdown &&
        shownDuration == m.shownDuration) {
        m_tickErrors.succeed(TickErrorGate::Engine);
        return;
    }
    m_engineMemo.valid = false;

    const auto now = ParseTimeOfDay(shown);
    if (!now)
        return; // the design text "88:88:88" until the first display tick: no time to count from yet

    const auto result = RunCountdown(schedule, *now);
    if (!result)
        return;

    // 3.
    if (result->begunCount)
        begunCountLabel->setText(QStringLiteral("%1+%2").arg(*result->begunCount).arg(schedule.SlotCount));

    // 4. Panels are written in order; a text that failed part-way leaves the later ones as they were.
    DigitPanel* const panels[3] = {startPanel, countdownPanel, durationPanel};
    for (int i = 0; i < result->texts.size(); ++i)
        panels[i]->setText(result->texts[i]);
    if (!result->complete()) {
        reportTickError(TickErrorGate::Engine, result->error);
        return;
    }

    // 5. Read back from the panels, so the frame carries exactly what they show.
    shownStart = ParseShownTime(startPanel->text()).value_or(shownStart);
    shownCountdown = ParseShownTime(countdownPanel->text()).value_or(shownCountdown);
    shownDuration = ParseShownTime(durationPanel->text()).value_or(shownDuration);
    m_tickErrors.succeed(TickErrorGate::Engine);

    m_engineMemo.now = shown;
    m_engineMemo.schedule.take(schedule);
    m_engineMemo.label = begunCountLabel->text();
    m_engineMemo.start = startPanel->text();
    m_engineMemo.countdown = countdownPanel->text();
    m_engineMemo.duration = durationPanel->text();
    m_engineMemo.shownStart = shownStart;
    m_engineMemo.shownCountdown = shownCountdown;
    m_engineMemo.shownDuration = shownDuration;
    m_engineMemo.valid = true;
}

void MainWindow::onDisplayTick()
{
    // 1.-3.
    tickClock = localClock().now();
    if (tickClock.date() != m_dateLineDate) { // the line changes once a day
        m_dateLineDate = tickClock.date();
        dateLine->setText(DateLine(m_dateLineDate));
    }
    const QTime t = tickClock.time();
    const int second = t.hour() * 3600 + t.minute() * 60 + t.second();
    const QString shown = FormatClockTime(second);
    const bool newSecond = shown != clockPanel->text();
    clockPanel->setText(shown);

    // The first tick of a second computes its countdown itself, as the engine tick would, so the
    // frame of that second leaves now, not one engine tick and one display tick later. A failing
    // slot text abandons the countdown, not the display tick: the frame then goes out with the
    // panels and values as they stand, as the next display tick would send it.
    if (newSecond)
        fillCountdownPanels();

    // 4.-5. Rebuilt whenever it would differ: a new second or date, new ShownTime values, or
    // another frame (the shutdown frame) put in the buffer since.
    FrameMemo& f = m_frameMemo;
    if (!(f.valid && f.second == second && f.date == tickClock.date() && f.start == shownStart &&
          f.countdown == shownCountdown && f.duration == shownDuration && f.frame == clockFrame &&
          SameText(f.serialText, serialFrameText))) {
        clockFrame = BuildClockFrame(tickClock, shownStart, shownCountdown, shownDuration);
        serialFrameText = BuildSerialFrameText(clockFrame);
        f = {true,           tickClock.date(), second,     shownStart,
             shownCountdown, shownDuration,    clockFrame, serialFrameText};
    }

    // 6. Only a change of the start or countdown panel sends: once a second while counting.
    if (startPanel->text() != prevStartText || countdownPanel->text() != prevCountdownText) {
        ++m_clockFrameSends;
        if (const auto error = sendClockFrame()) {
            // The remembered texts stay old, so the next tick sends the whole frame again.
            reportTickError(TickErrorGate::Send, *error);
            return;
        }
        m_tickErrors.succeed(TickErrorGate::Send);
    }

    // 7.
    prevStartText = startPanel->text();
    prevCountdownText = countdownPanel->text();
}

void MainWindow::onStopDisplayClicked()
{
    displayTimer->stop();
}

void MainWindow::reportTickError(TickErrorGate::Source source, const QString& text)
{
    if (!m_tickErrors.fail(source, text))
        return;
    // The box is modal and the ticks go on under it: opening it from inside a tick would nest
    // ticks in the tick and box on box. It opens from the event loop once the tick has returned.
    if (m_tickErrorBoxOpen || m_tickErrorShowPosted)
        return;
    m_tickErrorShowPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { showTickErrors(); }, Qt::QueuedConnection);
}

void MainWindow::showTickErrors()
{
    m_tickErrorShowPosted = false;
    if (m_tickErrorBoxOpen)
        return; // the open box takes the queue when it closes
    m_tickErrorBoxOpen = true;
    while (const auto text = m_tickErrors.takeNext())
        prompter().error(*text);
    m_tickErrorBoxOpen = false;
}
