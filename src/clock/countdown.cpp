#include "clock/countdown.h"

#include "schedule/timeofday.h"

#include <algorithm>

namespace {

// Thrown by seconds() to leave the tick at the first text that cannot be read.
struct UnreadableText {
    QString text;
};

int seconds(const QString& text)
{
    const auto v = ParseTimeOfDay(text);
    if (!v)
        throw UnreadableText{text};
    return *v;
}

} // namespace

QString FormatClockTime(qint64 amount)
{
    const qint64 s = (amount < 0 ? -amount : amount) % kSecondsPerDay;
    // Written digit by digit: three panels and the frame take it at every tick.
    const int h = int(s / 3600), m = int(s / 60 % 60), sec = int(s % 60);
    const QChar text[8] = {QChar(u'0' + h / 10),   QChar(u'0' + h % 10),  QChar(u':'),
                           QChar(u'0' + m / 10),   QChar(u'0' + m % 10),  QChar(u':'),
                           QChar(u'0' + sec / 10), QChar(u'0' + sec % 10)};
    return QString(text, 8);
}

std::optional<ShownTime> ParseShownTime(const QString& text)
{
    const auto v = ParseTimeOfDay(text);
    if (!v)
        return std::nullopt;
    ShownTime t;
    t.hour = quint16(*v / 3600);
    t.minute = quint16(*v / 60 % 60);
    t.second = quint16(*v % 60);
    return t;
}

namespace {

// How many of the first count slots have begun by now (start at or before it).
int begunSlots(const ScheduleTable& table, int count, int now)
{
    int n = 0;
    for (int k = 1; k <= count; ++k)
        if (seconds(table.SlotStart[k]) <= now)
            ++n;
    return n;
}

// The start (or elapsed), countdown and duration texts once n of the N slots have begun. The
// texts are read in the order of the panels, so that those before an unreadable one still show.
void putPanels(CountdownResult& r, const ScheduleTable& table, int N, int n, int now)
{
    const auto& S = table.SlotStart;
    const auto& D = table.SlotDuration;
    const auto& E = table.SlotEnd;
    const auto put = [&r](qint64 amount) { r.texts.append(FormatClockTime(amount)); };
    // The wrap test reads the start before the end.
    const auto lastWraps = [&] {
        const int start = seconds(S[N]);
        return start > seconds(E[N]);
    };

    if (n == 0) {
        if (lastWraps() && now <= seconds(E[N])) {
            // The slot that began yesterday evening is still on air.
            put(qint64(now) + kSecondsPerDay - seconds(S[N]));
            put(seconds(E[N]) - now);
            put(seconds(D[N]));
        } else {
            // Before the day's first slot.
            put(seconds(S[1]));
            put(seconds(S[1]) - now);
            put(seconds(D[1]));
        }
    } else if (n == N) {
        if (lastWraps()) {
            // On air now, ends after midnight.
            put(now - seconds(S[N]));
            put(qint64(seconds(E[N])) + kSecondsPerDay - now);
            put(seconds(D[N]));
        } else if (now <= seconds(E[N])) {
            // The last slot stays on air up to and including its end second.
            put(now - seconds(S[N]));
            put(seconds(E[N]) - now);
            put(seconds(D[N]));
        } else {
            // The day's slots are over: count down to the first one of tomorrow.
            put(seconds(S[1]));
            put(qint64(seconds(S[1])) + kSecondsPerDay - now);
            put(seconds(D[1]));
        }
    } else if (now < seconds(E[n])) {
        // Slot n on air; it is over at its end second.
        put(now - seconds(S[n]));
        put(seconds(E[n]) - now);
        put(seconds(D[n]));
    } else {
        put(seconds(S[n + 1]));
        put(seconds(S[n + 1]) - now);
        put(seconds(D[n + 1]));
    }
}

} // namespace

std::optional<CountdownResult> RunCountdown(const ScheduleTable& table, int now)
{
    // Places above the capacity do not exist; a count beyond it reads only what is there.
    const int count = std::min<int>(table.SlotCount, ScheduleTable::kCapacity);
    if (count <= 0)
        return std::nullopt;
    CountdownResult r;
    try {
        r.begunCount = begunSlots(table, count, now);
        putPanels(r, table, count, *r.begunCount, now);
    } catch (const UnreadableText& bad) {
        r.error = InvalidTimeText(bad.text);
    }
    return r;
}
