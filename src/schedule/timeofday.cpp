/*
 * Converts between time text and seconds since midnight with plain integer arithmetic, refusing
 * bad text rather than guessing at it.
 */
#include "schedule/timeofday.h"

std::optional<int> ParseTimeOfDay(const QString& text)
{
    int fields[3] = {0, 0, 0};
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && text[i] == u' ')
            ++i;
        const qsizetype start = i;
        int value = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i].unicode() - u'0');
            // Stops a long digit run before it can overflow; leading zeros pass, so 007 reads as
            // 7.
            if (value > 1000)
                return std::nullopt;
            ++i;
        }
        if (i == start)
            return std::nullopt; // an empty field
        fields[count++] = value;
        if (i == n)
            break;
        // A blank after a field ends up here too, so "12:30 " is refused; the count keeps a fourth
        // field out of the array.
        if (text[i] != u':' || count == 3)
            return std::nullopt;
        ++i;
    }
    const int h = fields[0], m = fields[1], s = fields[2];
    if (h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return h * 3600 + m * 60 + s;
}

QString InvalidTimeText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid time").arg(text);
}

QString FormatLongTime(int seconds)
{
    // Wraps negatives as well: -1 becomes 86399 and prints as 23:59:59.
    seconds = ((seconds % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
