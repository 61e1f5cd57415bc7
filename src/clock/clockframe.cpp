/*
 * Turns a tick and three shown times into the bytes sent to the wall clocks, and into text for the
 * serial line and the date panel. BuildClockFrame packs every value through PackDigits;
 * BuildSerialFrameText then spells finished bytes out in decimal. ClockWeekday serves both the
 * frame and DateLine, so they agree on the day.
 */
#include "clock/clockframe.h"

#include <array>

quint8 PackDigits(quint16 value)
{
    return quint8(((value / 10) * 16 + value % 10) % 256);
}

// Sunday gives 7 % 7 + 1 = 1, Saturday 6 + 1 = 7. An invalid date has day 0 in Qt and gives 1,
// which keeps DateLine's index in range.
quint16 ClockWeekday(const QDate& date)
{
    // Qt counts Monday = 1 .. Sunday = 7.
    return quint16(date.dayOfWeek() % 7 + 1);
}

ClockFrameBytes BuildClockFrame(const QDateTime& tick, const ShownTime& start, const ShownTime& countdown,
                                const ShownTime& duration)
{
    const QDate date = tick.date();
    const QTime time = tick.time();
    const ShownTime now{quint16(time.hour()), quint16(time.minute()), quint16(time.second()), 0};
    const ShownTime* times[kFrameGroups] = {&start, &now, &countdown, &duration};

    ClockFrameBytes frame{};
    for (int g = 0; g < kFrameGroups; ++g) {
        quint8* b = frame.data() + g * kFrameGroupSize;
        b[0] = kGroupMarker;
        b[1] = 0x00;
        b[2] = PackDigits(quint16(date.year()));
        b[3] = PackDigits(quint16(date.month()));
        b[4] = PackDigits(quint16(date.day()));
        b[5] = PackDigits(ClockWeekday(date));
        b[6] = PackDigits(times[g]->hour);
        b[7] = PackDigits(times[g]->minute);
        b[8] = PackDigits(times[g]->second);
    }
    return frame;
}

QString BuildSerialFrameText(const ClockFrameBytes& frame)
{
    // Written digit by digit into one buffer: the text is built for every frame.
    std::array<char16_t, std::tuple_size_v<ClockFrameBytes> * 3> digits{};
    qsizetype n = 0;
    for (const quint8 b : frame) {
        // Both tests look at the whole byte, so inner zeros stay: 105 gives "105", 0xAA gives
        // "170", 0 just "0".
        if (b >= 100)
            digits[n++] = char16_t(u'0' + b / 100);
        if (b >= 10)
            digits[n++] = char16_t(u'0' + b / 10 % 10);
        digits[n++] = char16_t(u'0' + b % 10);
    }
    // The constructor copies the digits, so the local buffer may go.
    return QString(reinterpret_cast<const QChar*>(digits.data()), n);
}

QString DateLine(const QDate& date)
{
    static const char16_t* const kWeekdayTexts[7] = {u"日 ", u"一 ", u"二 ", u"三 ", u"四 ", u"五 ", u"六 "};
    return QStringLiteral("%1年%2月%3日  星期")
               .arg(date.year(), 4, 10, QLatin1Char('0'))
               .arg(date.month(), 2, 10, QLatin1Char('0'))
               .arg(date.day(), 2, 10, QLatin1Char('0')) +
           QString::fromUtf16(kWeekdayTexts[ClockWeekday(date) - 1]);
}

ClockFrameBytes ShutdownFrame()
{
    ClockFrameBytes frame;
    // No packed value equals 0xFF: PackDigits leaves at most 9 in the low nibble.
    frame.fill(0xFF);
    for (int g = 0; g < kFrameGroups; ++g) {
        frame[g * kFrameGroupSize] = kGroupMarker;
        frame[g * kFrameGroupSize + 1] = 0x00;
    }
    return frame;
}
