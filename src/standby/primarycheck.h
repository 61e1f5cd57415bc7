#pragma once

// The standby's check of the primary: both PCs work the same frame out of the same schedule and
// calibrated clocks, so the standby can tell, frame by frame, whether a takeover would change
// what the clocks show. No PC can see that of itself.
#include "standby/primaryframe.h"

#include <QString>

struct ScheduleTable;

struct PrimaryCheck {
    enum class Result {
        Agrees,
        ScheduleDiffers, // start, countdown or duration differ for the same second
        ClockDiffers,    // the primary's second is a second or more from ours
        Unknown,         // ours cannot be worked out (a slot text that does not read, a frame
                         // whose date or time is no real one)
    };
    Result result = Result::Unknown;
    bool clockKnown = false; // the frame carried a real date and time to compare with ours
    qint64 offsetMs = 0;     // the primary's time minus ours (ms), when clockKnown
    QString logText;         // the two values, for the log
    QString boxText;         // the same for the operator
};

// How far the primary's second may lie from our clock before the two clocks are said to differ
// (ms): less than the second a clock shows.
inline constexpr qint64 kClockAgreementMs = 1000;

// Compares a frame of the primary that counted (heard.hearing == Counts) with what our own
// schedule gives for the second it carries.
PrimaryCheck CheckPrimaryFrame(const HeardDatagram& heard, const ScheduleTable& ownSchedule);
