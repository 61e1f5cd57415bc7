/*
 * Compares one frame of the primary with our own clock and schedule. The clock comes first: when
 * the two are a second or more apart, the schedule is not looked at. Otherwise our countdown is
 * run for the second the frame carries, and both sides are compared as HH:mm:ss texts. The verdict
 * comes back with one text for the log and one for the operator, and nothing is kept between
 * calls.
 */
#include "standby/primarycheck.h"

#include "clock/countdown.h"
#include "schedule/scheduletable.h"
#include "standby/standbytexts.h"

namespace {

QString clockText(int hour, int minute, int second)
{
    return QStringLiteral("%1:%2:%3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

QString groupText(const DecodedGroup& g)
{
    return clockText(g.hour, g.minute, g.second);
}

struct Values {
    QString start, countdown, duration;
    friend bool operator==(const Values&, const Values&) = default;
    QString log() const
    {
        return QStringLiteral("start %1 countdown %2 duration %3").arg(start, countdown, duration);
    }
    QString box() const { return StandbyText::FrameValues(start, countdown, duration); }
};

// What our frame carries for that second: the texts of the countdown read back, as the frame
// takes them.
std::optional<Values> ownValues(const ScheduleTable& schedule, int secondOfDay, bool& unknown)
{
    // Tells the two empty returns apart: false with no slots, which the caller reports as a
    // difference, true when a value cannot be worked out, which it leaves unjudged.
    unknown = false;
    const auto result = RunCountdown(schedule, secondOfDay);
    if (!result)
        return std::nullopt; // no slots: nothing to send
    if (!result->complete()) {
        unknown = true;
        return std::nullopt;
    }
    Values v;
    QString* places[3] = {&v.start, &v.countdown, &v.duration};
    for (int i = 0; i < 3; ++i) {
        const auto shown = ParseShownTime(result->texts[i]);
        if (!shown) {
            unknown = true;
            return std::nullopt;
        }
        *places[i] = clockText(shown->hour, shown->minute, shown->second);
    }
    return v;
}

} // namespace

PrimaryCheck CheckPrimaryFrame(const HeardDatagram& heard, const ScheduleTable& ownSchedule)
{
    PrimaryCheck check;
    if (!heard.frameTime.isValid())
        return check;
    // Set before any verdict, so an Unknown caused by our own schedule still tells the caller that
    // the clocks could be compared.
    check.clockKnown = true;
    check.offsetMs = heard.offsetMs;
    const QTime at = heard.frameTime.time();
    const QString second = at.toString(QStringLiteral("HH:mm:ss"));

    if (qAbs(heard.offsetMs) >= kClockAgreementMs) {
        // The offset is the frame's time minus ours, so taking it off gives our reading at
        // arrival: 12:00:05 with an offset of 1500 gives 12:00:03.500, and apart reads 1.5.
        const QDateTime ours = heard.frameTime.addMSecs(-heard.offsetMs);
        const QString oursText = ours.time().toString(QStringLiteral("HH:mm:ss.zzz"));
        const QString apart = QString::number(double(heard.offsetMs) / 1000.0, 'f', 1);
        check.result = PrimaryCheck::Result::ClockDiffers;
        check.logText = QStringLiteral("the primary's clock is %1 s from ours: its frame carries %2, "
                                       "our clock read %3 when it arrived; calibrate both PCs")
                            .arg(apart, second, oursText);
        check.boxText = StandbyText::ClockDiffers(apart, second, oursText);
        return check;
    }

    const auto& g = heard.frame.groups;
    // Group 1 is left out: it holds the current time, already compared through the offset.
    const Values primary{groupText(g[0]), groupText(g[2]), groupText(g[3])};
    bool unknown = false;
    // The frame's second is used, not ours: with clocks 200 ms apart the two PCs can be in
    // neighbouring seconds, and equal schedules would seem to differ. 01:02:03 is second 3723.
    const auto ours = ownValues(ownSchedule, at.hour() * 3600 + at.minute() * 60 + at.second(), unknown);
    if (unknown) {
        check.result = PrimaryCheck::Result::Unknown;
        return check;
    }
    if (ours && *ours == primary) {
        check.result = PrimaryCheck::Result::Agrees;
        return check;
    }
    check.result = PrimaryCheck::Result::ScheduleDiffers;
    check.logText = QStringLiteral("the primary's frame for %1 differs from ours: primary %2, ours %3")
                        .arg(second, primary.log(), ours ? ours->log() : QStringLiteral("no slots"));
    check.boxText =
        StandbyText::ScheduleDiffers(second, primary.box(), ours ? ours->box() : StandbyText::NoSlots);
    return check;
}
