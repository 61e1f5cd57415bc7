/*
 * Reads a whole text as a 32-bit integer in one pass: leading spaces, a sign, a hexadecimal
 * prefix, then digits up to the very end, so a trailing space gives no value.
 */
#include "platform/numbers.h"

std::optional<qint32> ParseInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, or a sign or prefix with no digit after it, is no number.
    if (i >= n)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // The limit is checked after each digit, so value is below 2^32 before the next
        // multiplication and cannot overflow.
        value = value * base + digit;
        // hexadecimal may use all 32 bits (FFFFFFFF is -1), decimal only the signed range
        if (value > (base == 16 ? qint64(0xFFFFFFFF) : qint64(0x80000000)))
            return std::nullopt;
    }
    if (base == 16 && value > 0x7FFFFFFF)
        value -= qint64(1) << 32;
    // The sign comes after the wrap, so -$FFFFFFFF gives 1. Decimal 2147483648 passes the loop but
    // fits only with a minus, hence the range check below.
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

QString InvalidIntegerText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}
