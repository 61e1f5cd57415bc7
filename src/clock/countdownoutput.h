#pragma once

#include "clock/clocktypes.h"
#include "clock/countdown.h"
#include "clock/tickerrors.h"
#include "clock/tickmemo.h"
#include "platform/boxgate.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>

class FrameSender;
class LocalClock;
struct ScheduleTable;

// The countdown and the time frame of the wall clocks, worked out by two ticks (CountdownTicker
// says when: at each second edge, and at once when something they read changed).
//   The display tick reads the clock, shows the date line and the current time, works out the
//   countdown on the first tick of a new second, rebuilds the frame when it would differ and
//   sends it when the start or countdown text changed.
//   The engine tick works the countdown out again from the shown second and the schedule, so a
//   schedule edit reaches the clocks between two new seconds.
// Both may run any number of times in a second: a tick that finds nothing moved changes nothing
// and sends nothing.
// It owns the texts the window shows and tells of every change through textChanged; the frame
// always carries exactly what those texts say. A failing tick tells the operator once per
// persisting error, from the event loop, one box at a time, through a BoxGate (a send that keeps
// failing and working again is the LAN's doing, so the same box shows once a minute at most).
class CountdownOutput : public QObject {
    Q_OBJECT
public:
    enum class Text { DateLine, Clock, Start, Countdown, Duration, BegunCount };
    Q_ENUM(Text)

    // The schedule is read afresh at every tick; sender takes every frame to send.
    CountdownOutput(LocalClock& clock, const ScheduleTable* schedule, FrameSender* sender, Prompter& prompter,
                    QObject* parent = nullptr);

    // The text shown for one place. Before the first display tick: the design texts
    // ("88:88:88" for the times, the sample date line, "发送数据：" for the slot counter).
    const QString& text(Text which) const { return m_texts[int(which)]; }

    // The start, countdown and duration texts read back into numbers: what the frame carries.
    const ShownTime& shownStart() const { return m_shownStart; }
    const ShownTime& shownCountdown() const { return m_shownCountdown; }
    const ShownTime& shownDuration() const { return m_shownDuration; }

    // The frame of the last display tick (before the first: the four markers and zeros) and
    // its text for the serial line.
    const ClockFrameBytes& frame() const { return m_frame; }
    const QString& serialText() const { return m_serialText; }

    // Frames handed to the sender since the start.
    quint64 clockFrameSends() const { return m_clockFrameSends; }

    // The start and countdown texts as the last display tick that went through left them: a
    // tick sends when either differs from them.
    const QString& prevStartText() const { return m_prevStartText; }
    const QString& prevCountdownText() const { return m_prevCountdownText; }
    // The next display tick would send: the texts moved since the last one that went through
    // (a send failed, or the engine changed them after the display tick).
    bool frameOwed() const
    {
        return text(Text::Start) != m_prevStartText || text(Text::Countdown) != m_prevCountdownText;
    }

public slots:
    void onDisplayTick();
    void onEngineTick();

signals:
    void textChanged(CountdownOutput::Text which, const QString& text);

protected:
    // The state the ticks keep, overwritten as if something else had written it since the last
    // tick, for a subclass that shows the ticks notice (the tests of the memos); the program
    // itself has no such subclass.
    void overwriteText(Text which, const QString& text) { m_texts[int(which)] = text; }
    void overwriteShownCountdown(const ShownTime& value) { m_shownCountdown = value; }
    void overwriteFrame(const ClockFrameBytes& frame) { m_frame = frame; }
    void overwriteSerialText(const QString& text) { m_serialText = text; }

private:
    // The countdown of the shown second, onto the texts and the ShownTime values: the engine
    // tick, and the display tick that first shows a second, so its frame leaves at once. true
    // when it computed them all; rememberCountdown then keeps what it computed from, for the
    // ticks after it.
    bool fillCountdown();
    void rememberCountdown();
    // Told at once, or once the display tick's sends are over.
    void setText(Text which, const QString& text);
    void releaseChanges();
    // A tick failed: the operator is told once per persisting error, from the event loop.
    void reportTickError(TickErrorGate::Source source, const QString& text);
    // Shows the queued tick errors one box at a time; runs from the event loop, never nested.
    void showTickErrors();

    LocalClock& m_clock;
    const ScheduleTable* m_schedule;
    FrameSender* m_sender;
    BoxGate m_tickBoxes; // "countdown tick": the tick errors' boxes

    std::array<QString, 6> m_texts;
    ShownTime m_shownStart;
    ShownTime m_shownCountdown;
    ShownTime m_shownDuration;
    QDateTime m_tickClock;   // the clock as the display tick last read it
    QDate m_dateLineDate;    // the date the date line shows, so the line is built once a day
    ClockFrameBytes m_frame; // the frame of the last display tick
    QString m_serialText;    // and its serial text
    QString m_prevStartText;
    QString m_prevCountdownText;
    bool m_holdChanges = false; // a display tick is under way: the changes are told after its sends
    unsigned m_heldChanges = 0; // the texts changed meanwhile, one bit per Text
    ParsedSlots m_parsedSlots;  // the slot texts as the last countdown read them
    EngineMemo m_engineMemo;    // the engine recomputes only when its inputs or outputs moved
    FrameMemo m_frameMemo;      // and the display tick rebuilds the frame only when it would differ
    TickErrorGate m_tickErrors;
    bool m_tickErrorBoxOpen = false;    // an error box of the ticks is showing
    bool m_tickErrorShowPosted = false; // showTickErrors is waiting in the event queue
    quint64 m_clockFrameSends = 0;
};
