#include "clock/countdownoutput.h"

#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "clock/framesender.h"
#include "platform/localclock.h"
#include "platform/prompter.h"
#include "schedule/scheduletable.h"
#include "schedule/timeofday.h"

#include <QMetaObject>

#include <utility>

namespace {

// The design texts, until the ticks show something else. The time of "88:88:88" is no time of
// day: the engine has nothing to count from before the first display tick.
const QString kDesignTime = QStringLiteral("88:88:88");
const QString kDesignDateLine = QStringLiteral("2024年07月02日 星期二");
const QString kDesignBegunCount = QStringLiteral("发送数据：");

} // namespace

CountdownOutput::CountdownOutput(LocalClock& clock, const ScheduleTable* schedule, FrameSender* sender,
                                 Prompter& prompter, QObject* parent)
    : QObject(parent), m_clock(clock), m_schedule(schedule), m_sender(sender),
      m_tickBoxes(prompter, clock, QStringLiteral("countdown tick"))
{
    m_texts[int(Text::DateLine)] = kDesignDateLine;
    m_texts[int(Text::Clock)] = kDesignTime;
    m_texts[int(Text::Start)] = kDesignTime;
    m_texts[int(Text::Countdown)] = kDesignTime;
    m_texts[int(Text::Duration)] = kDesignTime;
    m_texts[int(Text::BegunCount)] = kDesignBegunCount;

    // The fixed bytes of the frame: the group markers, zeros elsewhere.
    m_frame.fill(0);
    for (int g = 0; g < kFrameGroups; ++g)
        m_frame[g * kFrameGroupSize] = kGroupMarker;
}

void CountdownOutput::setText(Text which, const QString& text)
{
    QString& shown = m_texts[int(which)];
    if (shown == text)
        return;
    shown = text;
    if (m_holdChanges) {
        m_heldChanges |= 1u << int(which);
        return;
    }
    emit textChanged(which, text);
}

void CountdownOutput::releaseChanges()
{
    m_holdChanges = false;
    const unsigned held = std::exchange(m_heldChanges, 0u);
    for (int i = 0; i < int(m_texts.size()); ++i)
        if (held & (1u << i))
            emit textChanged(Text(i), m_texts[i]);
}

void CountdownOutput::onEngineTick()
{
    // Between two new seconds it recomputes what a schedule edit changed; in the wake-up of a new
    // second the display tick has already done it, and the same texts change nothing.
    if (fillCountdown())
        rememberCountdown();
}

bool CountdownOutput::fillCountdown()
{
    const ScheduleTable& schedule = *m_schedule;
    // An empty schedule leaves the texts as they are.
    if (schedule.SlotCount <= 0) {
        m_tickErrors.succeed(TickErrorGate::Engine);
        return false;
    }

    // The second on show, not the clock: the frame then carries what the window shows.
    const QString shown = text(Text::Clock);
    // The slot texts are read into seconds only where they changed since the last tick.
    m_parsedSlots.update(schedule);

    // Nothing it reads or wrote has moved since it last computed: the same texts again.
    const EngineMemo& m = m_engineMemo;
    if (m.valid && SameText(shown, m.now) && m.scheduleGeneration == m_parsedSlots.generation() &&
        SameText(text(Text::Start), m.start) && SameText(text(Text::Countdown), m.countdown) &&
        SameText(text(Text::Duration), m.duration) && SameText(text(Text::BegunCount), m.label) &&
        m_shownStart == m.shownStart && m_shownCountdown == m.shownCountdown &&
        m_shownDuration == m.shownDuration) {
        m_tickErrors.succeed(TickErrorGate::Engine);
        return false;
    }
    m_engineMemo.valid = false;

    const auto now = ParseTimeOfDay(shown);
    if (!now)
        return false; // the design text "88:88:88" until the first display tick: no time to count from yet

    const auto result = RunCountdown(m_parsedSlots, *now);
    if (!result)
        return false;

    // The slot counter "begun+all", once every start text was read.
    if (result->begunCount)
        setText(Text::BegunCount, QStringLiteral("%1+%2").arg(*result->begunCount).arg(schedule.SlotCount));

    // The texts are written in order; a text that failed part-way leaves the later ones as they were.
    const Text places[3] = {Text::Start, Text::Countdown, Text::Duration};
    for (int i = 0; i < result->texts.size(); ++i)
        setText(places[i], result->texts[i]);
    if (!result->complete()) {
        reportTickError(TickErrorGate::Engine, result->error);
        return false;
    }

    // Read back from the texts, so the frame carries exactly what is shown.
    m_shownStart = ParseShownTime(text(Text::Start)).value_or(m_shownStart);
    m_shownCountdown = ParseShownTime(text(Text::Countdown)).value_or(m_shownCountdown);
    m_shownDuration = ParseShownTime(text(Text::Duration)).value_or(m_shownDuration);
    m_tickErrors.succeed(TickErrorGate::Engine);
    return true;
}

void CountdownOutput::rememberCountdown()
{
    m_engineMemo.now = text(Text::Clock);
    // The slots as the computation read them (nothing reads them again until the next one).
    m_engineMemo.scheduleGeneration = m_parsedSlots.generation();
    m_engineMemo.label = text(Text::BegunCount);
    m_engineMemo.start = text(Text::Start);
    m_engineMemo.countdown = text(Text::Countdown);
    m_engineMemo.duration = text(Text::Duration);
    m_engineMemo.shownStart = m_shownStart;
    m_engineMemo.shownCountdown = m_shownCountdown;
    m_engineMemo.shownDuration = m_shownDuration;
    m_engineMemo.valid = true;
}

void CountdownOutput::onDisplayTick()
{
    // What is not needed for the frame waits until it has gone out: the texts are told and the
    // engine's inputs remembered once the sends are over, however the tick ends, so the frame
    // leaves as soon after the second edge as it can.
    bool computed = false;
    m_holdChanges = true;
    const struct AfterSends {
        CountdownOutput& output;
        const bool& computed;
        ~AfterSends()
        {
            if (computed)
                output.rememberCountdown();
            output.releaseChanges();
        }
    } afterSends{*this, computed};

    // The clock, the date line (built once a day) and the current time.
    m_tickClock = m_clock.now();
    if (m_tickClock.date() != m_dateLineDate) {
        m_dateLineDate = m_tickClock.date();
        setText(Text::DateLine, DateLine(m_dateLineDate));
    }
    const QTime t = m_tickClock.time();
    const int second = t.hour() * 3600 + t.minute() * 60 + t.second();
    const QString shown = FormatClockTime(second);
    const bool newSecond = shown != text(Text::Clock);
    setText(Text::Clock, shown);

    // The first tick of a second computes its countdown itself, as the engine tick would, so the
    // frame of that second leaves now, not one engine tick and one display tick later. A failing
    // slot text abandons the countdown, not the display tick: the frame then goes out with the
    // texts and values as they stand, as the next display tick would send it.
    if (newSecond)
        computed = fillCountdown();

    // The frame and its serial text, rebuilt whenever they would differ: a new second or date,
    // new ShownTime values, or other bytes put in the buffer since.
    FrameMemo& f = m_frameMemo;
    if (!(f.valid && f.second == second && f.date == m_tickClock.date() && f.start == m_shownStart &&
          f.countdown == m_shownCountdown && f.duration == m_shownDuration && f.frame == m_frame &&
          SameText(f.serialText, m_serialText))) {
        m_frame = BuildClockFrame(m_tickClock, m_shownStart, m_shownCountdown, m_shownDuration);
        m_serialText = BuildSerialFrameText(m_frame);
        f = {true,    m_tickClock.date(), second, m_shownStart, m_shownCountdown, m_shownDuration,
             m_frame, m_serialText};
    }

    // Only a change of the start or countdown text sends: once a second while counting.
    if (text(Text::Start) != m_prevStartText || text(Text::Countdown) != m_prevCountdownText) {
        ++m_clockFrameSends;
        if (const Result<> sent = m_sender->sendClockFrame(m_frame, m_serialText); !sent) {
            // The remembered texts stay old, so the next tick sends the whole frame again.
            reportTickError(TickErrorGate::Send, sent.error());
            return;
        }
        m_tickErrors.succeed(TickErrorGate::Send);
    }

    // What this tick showed, for the change test of the next.
    m_prevStartText = text(Text::Start);
    m_prevCountdownText = text(Text::Countdown);
}

void CountdownOutput::reportTickError(TickErrorGate::Source source, const QString& text)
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

void CountdownOutput::showTickErrors()
{
    m_tickErrorShowPosted = false;
    if (m_tickErrorBoxOpen)
        return; // the open box takes the queue when it closes
    m_tickErrorBoxOpen = true;
    while (const auto text = m_tickErrors.takeNext())
        m_tickBoxes.error(*text);
    m_tickErrorBoxOpen = false;
}
