// The countdown engine tick, the display tick that builds and sends the clock frame, and the
// button that stops the display.
#include "app/tform1.h"

#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/panel.h"
#include "platform/prompter.h"
#include "schedule/timeofday.h"

#include <QLabel>

void TForm1::CnTimer2Timer()
{
    // Between two new seconds it recomputes what a schedule edit changed; in the wake-up of a new
    // second the display tick has already done it, and the same texts change nothing.
    fillCountdownPanels();
}

void TForm1::fillCountdownPanels()
{
    // 1. An empty schedule leaves the panels as they are.
    if (Schedule.SlotCount <= 0) {
        m_tickErrors.succeed(TickErrorGate::Engine);
        return;
    }

    // 2. The second the window shows, not the clock: the frame then carries what the panels show.
    const QString shown = Panel1->text();

    // Nothing it reads or wrote has moved since it last computed: the same texts again.
    const EngineMemo& m = m_engineMemo;
    if (m.valid && SameText(shown, m.now) && m.schedule.matches(Schedule) &&
        SameText(Panel2->text(), m.start) && SameText(Panel3->text(), m.countdown) &&
        SameText(Panel8->text(), m.duration) && SameText(Label10->text(), m.label) &&
        ShownStart == m.shownStart && ShownCountdown == m.shownCountdown &&
        ShownDuration == m.shownDuration) {
        m_tickErrors.succeed(TickErrorGate::Engine);
        return;
    }
    m_engineMemo.valid = false;

    const auto now = ParseTimeOfDay(shown);
    if (!now)
        return; // the design text "88:88:88" until the first display tick: no time to count from yet

    const auto result = RunCountdown(Schedule, *now);
    if (!result)
        return;

    // 3.
    if (result->begunCount)
        Label10->setText(QStringLiteral("%1+%2").arg(*result->begunCount).arg(Schedule.SlotCount));

    // 4. Panels are written in order; a text that failed part-way leaves the later ones as they were.
    Panel* const panels[3] = {Panel2, Panel3, Panel8};
    for (int i = 0; i < result->texts.size(); ++i)
        panels[i]->setText(result->texts[i]);
    if (!result->complete()) {
        reportTickError(TickErrorGate::Engine, result->error);
        return;
    }

    // 5. Read back from the panels, so the frame carries exactly what they show.
    ShownStart = ParseShownTime(Panel2->text()).value_or(ShownStart);
    ShownCountdown = ParseShownTime(Panel3->text()).value_or(ShownCountdown);
    ShownDuration = ParseShownTime(Panel8->text()).value_or(ShownDuration);
    m_tickErrors.succeed(TickErrorGate::Engine);

    m_engineMemo.now = shown;
    m_engineMemo.schedule.take(Schedule);
    m_engineMemo.label = Label10->text();
    m_engineMemo.start = Panel2->text();
    m_engineMemo.countdown = Panel3->text();
    m_engineMemo.duration = Panel8->text();
    m_engineMemo.shownStart = ShownStart;
    m_engineMemo.shownCountdown = ShownCountdown;
    m_engineMemo.shownDuration = ShownDuration;
    m_engineMemo.valid = true;
}

void TForm1::CnTimer1Timer()
{
    // 1.-3.
    TickClock = localClock().now();
    if (TickClock.date() != m_dateLineDate) { // the line changes once a day
        m_dateLineDate = TickClock.date();
        Panel4->setText(DateLine(m_dateLineDate));
    }
    const QTime t = TickClock.time();
    const int second = t.hour() * 3600 + t.minute() * 60 + t.second();
    const QString shown = FormatClockTime(second);
    const bool newSecond = shown != Panel1->text();
    Panel1->setText(shown);

    // The first tick of a second computes its countdown itself, as the engine tick would, so the
    // frame of that second leaves now, not one engine tick and one display tick later. A failing
    // slot text abandons the countdown, not the display tick: the frame then goes out with the
    // panels and values as they stand, as the next display tick would send it.
    if (newSecond)
        fillCountdownPanels();

    // 4.-5. Rebuilt whenever it would differ: a new second or date, new ShownTime values, or
    // another frame (the shutdown frame) put in the buffer since.
    FrameMemo& f = m_frameMemo;
    if (!(f.valid && f.second == second && f.date == TickClock.date() && f.start == ShownStart &&
          f.countdown == ShownCountdown && f.duration == ShownDuration && f.frame == ClockFrame &&
          SameText(f.serialText, SerialFrameText))) {
        ClockFrame = BuildClockFrame(TickClock, ShownStart, ShownCountdown, ShownDuration);
        SerialFrameText = BuildSerialFrameText(ClockFrame);
        f = {true,           TickClock.date(), second,     ShownStart,
             ShownCountdown, ShownDuration,    ClockFrame, SerialFrameText};
    }

    // 6. Only a change of the start or countdown panel sends: once a second while counting.
    if (Panel2->text() != PrevStartText || Panel3->text() != PrevCountdownText) {
        ++m_clockFrameSends;
        if (const auto error = SendClockFrame()) {
            // The remembered texts stay old, so the next tick sends the whole frame again.
            reportTickError(TickErrorGate::Send, *error);
            return;
        }
        m_tickErrors.succeed(TickErrorGate::Send);
    }

    // 7.
    PrevStartText = Panel2->text();
    PrevCountdownText = Panel3->text();
}

void TForm1::Button2Click()
{
    CnTimer1->stop();
}

void TForm1::reportTickError(TickErrorGate::Source source, const QString& text)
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

void TForm1::showTickErrors()
{
    m_tickErrorShowPosted = false;
    if (m_tickErrorBoxOpen)
        return; // the open box takes the queue when it closes
    m_tickErrorBoxOpen = true;
    while (const auto text = m_tickErrors.takeNext())
        prompter().error(*text);
    m_tickErrorBoxOpen = false;
}
