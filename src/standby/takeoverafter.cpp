/*
 * Converts the takeover delay between command-line seconds and milliseconds, answering malformed
 * or out-of-range text with nullopt.
 */
#include "standby/takeoverafter.h"

#include <QRegularExpression>

#include <cmath>

QString TakeoverAfter::SecondsText(qint64 ms)
{
    return QString::number(double(ms) / 1000.0);
}

std::optional<qint64> ParseTakeoverAfter(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\d+(\\.\\d+)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    // Rounded to whole milliseconds before the range check, so "1.4996" becomes 1500 and passes.
    const double seconds = t.toDouble();
    const qint64 ms = qint64(std::llround(seconds * 1000.0));
    if (ms < TakeoverAfter::kMinMs || ms > TakeoverAfter::kMaxMs)
        return std::nullopt;
    return ms;
}
