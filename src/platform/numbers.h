#pragma once

#include <QString>

#include <optional>

// Whole numbers typed by the operator, read the way the original number boxes read them:
// leading blanks, an optional "+" or "-", then decimal digits, or hexadecimal digits after
// "$", "x" or "0x" (either case); nothing may follow. The value must fit 32 signed bits.
std::optional<qint32> ParseInteger(const QString& text);

// The window's standard error for a text that is no whole number.
QString InvalidIntegerText(const QString& text);
