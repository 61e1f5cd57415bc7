/*
 * Turns the bytes of a time frame back into numbers and then into one line of text. Decoding goes
 * from coarse to fine: length, group markers, the shutdown pattern, decimal digits, and only then
 * the values, so each step can rely on the ones before it. The first check that fails ends the
 * decoding with a problem text naming the byte. The describing function takes that result together
 * with the raw bytes, which it prints only for a malformed frame.
 */
#include "clock/framedecoder.h"

#include "clock/clockframe.h"

namespace {

const char* const kFieldNames[9] = {"marker",  "marker", "year",   "month", "day",
                                    "weekday", "hour",   "minute", "second"};
const char* const kGroupNames[4] = {"start", "now", "countdown", "duration"};
const char* const kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Two packed decimal digits to a number: 0x59 gives 5 * 10 + 9 = 59. It checks nothing itself; the
// caller has already refused nibbles above 9.
int unpack(quint8 b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}

QString hex(quint8 b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// Byte 20, for example, is in group 20 / 9 = 2 at field 20 % 9 = 2, so it reads "byte 20
// (countdown year)".
QString where(int index)
{
    return QStringLiteral("byte %1 (%2 %3)")
        .arg(index)
        .arg(QLatin1String(kGroupNames[index / kFrameGroupSize]))
        .arg(QLatin1String(kFieldNames[index % kFrameGroupSize]));
}

QString clockTime(const DecodedGroup& g)
{
    return QStringLiteral("%1:%2:%3")
        .arg(g.hour, 2, 10, QLatin1Char('0'))
        .arg(g.minute, 2, 10, QLatin1Char('0'))
        .arg(g.second, 2, 10, QLatin1Char('0'));
}

} // namespace

int YearFromPackedByte(quint8 yearByte)
{
    // The high nibble is (year div 10) mod 16; decade 200 has residue 8.
    const int decade = 200 + ((yearByte >> 4) - 8 + 16) % 16;
    // 0xA4 gives (10 - 8 + 16) % 16 = 2, decade 202, year 2024; 0x75 wraps to 15, decade 215, year
    // 2155.
    return decade * 10 + (yearByte & 0x0F);
}

DecodedFrame DecodeClockFrame(const QByteArray& bytes)
{
    // Starts out as Malformed, so an early return needs to set only the problem text.
    DecodedFrame f;
    if (bytes.size() != qsizetype(kFrameGroups * kFrameGroupSize)) {
        f.problem = QStringLiteral("length %1, expected 36").arg(bytes.size());
        return f;
    }
    // A plain char may be signed, and 0xFF would then read as -1 and match none of the constants
    // below.
    const auto at = [&bytes](int i) { return quint8(bytes[i]); };

    for (int g = 0; g < kFrameGroups; ++g) {
        const int base = g * kFrameGroupSize;
        if (at(base) != kGroupMarker) {
            f.problem = QStringLiteral("%1 is %2, expected AA").arg(where(base), hex(at(base)));
            return f;
        }
        if (at(base + 1) != 0x00) {
            f.problem = QStringLiteral("%1 is %2, expected 00").arg(where(base + 1), hex(at(base + 1)));
            return f;
        }
    }

    // This has to come before the digit check, which would refuse every 0xFF byte as malformed.
    bool allFF = true;
    for (int i = 0; i < bytes.size(); ++i)
        if (i % kFrameGroupSize >= 2 && at(i) != 0xFF)
            allFF = false;
    if (allFF) {
        f.kind = DecodedFrame::Kind::Shutdown;
        return f;
    }

    for (int i = 0; i < bytes.size(); ++i) {
        const int field = i % kFrameGroupSize;
        if (field < 2)
            continue;
        // Only digits are checked, not calendar ranges: a month of 13 or an hour of 99 still
        // decodes as a time.
        const quint8 b = at(i);
        // Only the year may have a high nibble above 9 (its decade is kept modulo 16).
        if ((b & 0x0F) > 9 || (field != 2 && (b >> 4) > 9)) {
            f.problem = QStringLiteral("%1 is %2, not packed decimal digits").arg(where(i), hex(b));
            return f;
        }
    }

    for (int g = 0; g < kFrameGroups; ++g) {
        const int base = g * kFrameGroupSize;
        DecodedGroup& d = f.groups[g];
        d.yearByte = at(base + 2);
        d.year = YearFromPackedByte(d.yearByte);
        d.month = unpack(at(base + 3));
        d.day = unpack(at(base + 4));
        d.weekday = unpack(at(base + 5));
        d.hour = unpack(at(base + 6));
        d.minute = unpack(at(base + 7));
        d.second = unpack(at(base + 8));
    }
    f.kind = DecodedFrame::Kind::Time;
    return f;
}

QString DescribeFrame(const DecodedFrame& frame, const QByteArray& bytes)
{
    switch (frame.kind) {
    case DecodedFrame::Kind::Shutdown:
        return QStringLiteral("SHUTDOWN");
    case DecodedFrame::Kind::Malformed:
        return QStringLiteral("MALFORMED: %1: %2")
            .arg(frame.problem, QString::fromLatin1(bytes.toHex(' ').toUpper()));
    case DecodedFrame::Kind::Time:
        break;
    }
    const auto& g = frame.groups;
    const DecodedGroup& today = g[1];
    // The weekday can be anything from 0 to 99 here, so the range test also guards the index into
    // the names.
    const QString weekday = today.weekday >= 1 && today.weekday <= 7
                                ? QString(QLatin1String(kWeekdayNames[today.weekday - 1]))
                                : QStringLiteral("weekday %1").arg(today.weekday);
    QString line =
        QStringLiteral("start %1  now %2  countdown %3  duration %4  date %5-%6-%7 %8 (year byte %9)")
            .arg(clockTime(g[0]), clockTime(g[1]), clockTime(g[2]), clockTime(g[3]))
            .arg(today.year, 4, 10, QLatin1Char('0'))
            .arg(today.month, 2, 10, QLatin1Char('0'))
            .arg(today.day, 2, 10, QLatin1Char('0'))
            .arg(weekday, hex(today.yearByte));
    // The line shows only the date of the current-time group, so a group that differs from it is
    // pointed out.
    for (const DecodedGroup& other : g) {
        if (other.yearByte != today.yearByte || other.month != today.month || other.day != today.day ||
            other.weekday != today.weekday) {
            line += QStringLiteral("  [the groups carry different dates]");
            break;
        }
    }
    return line;
}
