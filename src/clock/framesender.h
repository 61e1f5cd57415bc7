#pragma once

#include "clock/clocktypes.h"
#include "platform/result.h"

#include <QString>

// Where the countdown puts its time frames: whatever channel is open.
class FrameSender {
public:
    virtual ~FrameSender() = default;
    // Sends one time frame on whatever is open: the bytes, or for the serial line their
    // decimal text. Done when it went out (or nothing is open); a failure carries the text
    // that abandons the rest of the tick.
    virtual Result<> sendClockFrame(const ClockFrameBytes& frame, const QString& serialText) = 0;
};
