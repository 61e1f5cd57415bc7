#pragma once

#include "clock/clocktypes.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// The time frame of the wall clocks. Four groups of nine bytes, each
//   AA 00 year month day weekday hour minute second
// with every value packed as two decimal digits. All groups carry the date of the tick; their
// times are, in order: start (or elapsed), current time, countdown, duration.

inline constexpr int kFrameGroupSize = 9;
inline constexpr int kFrameGroups = 4;
inline constexpr quint8 kGroupMarker = 0xAA;

// ((v div 10) * 16 + v mod 10) mod 256: plain two-digit BCD for 0..99. A four-digit year
// keeps the low four bits of its decade in the high nibble (2024 -> 0xA4, 2030 -> 0xB0),
// which is what the clocks expect.
quint8 PackDigits(quint16 value);

// 1 = Sunday, 2 = Monday, ... 7 = Saturday.
quint16 ClockWeekday(const QDate& date);

ClockFrameBytes BuildClockFrame(const QDateTime& tick, const ShownTime& start, const ShownTime& countdown,
                                const ShownTime& duration);

// The frame as the serial line carries it: each byte in decimal without leading zeros, no
// separator, no terminator.
QString BuildSerialFrameText(const ClockFrameBytes& frame);

// The date panel: "2024年07月02日  星期二 " (two blanks before 星期, a blank at the end).
QString DateLine(const QDate& date);

// The remote-shutdown frame: the markers of a time frame, every date and time byte 0xFF.
ClockFrameBytes ShutdownFrame();
