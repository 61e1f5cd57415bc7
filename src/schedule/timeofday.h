#pragma once

#include <QString>

#include <optional>

// Times of day are held as text and turned into seconds since midnight (0..86399) at each use.

// Hours, then optionally minutes and seconds, separated by colons; each field a run of digits
// that blanks may precede. Nothing when the text is no valid time of day.
std::optional<int> ParseTimeOfDay(const QString& text);

// The error the operator sees for a text ParseTimeOfDay refuses.
QString InvalidTimeText(const QString& text);

// Seconds since midnight as "H:mm:ss", the long time format: hours without a leading zero.
QString FormatLongTime(int seconds);
