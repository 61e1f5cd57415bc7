#pragma once

#include <QtGlobal>

#include <array>

// The 36-byte time frame of the wall clocks: four 9-byte groups of packed decimal digits.
using ClockFrameBytes = std::array<quint8, 36>;

// A displayed "hh:nn:ss" text read back into numbers; millisecond is always 0.
struct ShownTime {
    quint16 hour = 0;
    quint16 minute = 0;
    quint16 second = 0;
    quint16 millisecond = 0;
    friend bool operator==(const ShownTime&, const ShownTime&) = default;
};
