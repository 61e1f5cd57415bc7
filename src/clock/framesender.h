#pragma once

#include "clock/clocktypes.h"

#include <QString>

#include <optional>

// Where the countdown puts its time frames: whatever channel is open.
class FrameSender {
public:
    virtual ~FrameSender() = default;
    // Sends one time frame on whatever is open: the bytes, or for the serial line their
    // decimal text. nullopt when it went out (or nothing is open); otherwise the error
    // text that abandons the rest of the tick.
    virtual std::optional<QString> sendClockFrame(const ClockFrameBytes& frame,
                                                  const QString& serialText) = 0;
};
