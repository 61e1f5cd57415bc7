#include "clock/countdown.h"

#include "schedule/timeofday.h"

#include <algorithm>

namespace {

// Reads the slot texts of one tick in the order the panels need them. The first text that is no
// time of day ends the reading: it is kept, and every read after it gives 0 and is not kept, so
// the panels worked out before it keep their texts and none after it is added.
class SlotReader {
public:
    int seconds(const QString& text)
    {
        if (m_unreadable)
            return 0;
        const auto v = ParseTimeOfDay(text);
        if (!v) {
            m_unreadable = text;
            return 0;
        }
        return *v;
    }
    bool failed() const { return m_unreadable.has_value(); }
    // The first text that could not be read.
    const std::optional<QString>& unreadable() const { return m_unreadable; }

private:
    std::optional<QString> m_unreadable;
};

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

// How many of the first count slots have begun by now (start at or before it); nothing when a
// start cannot be read.
std::optional<int> begunSlots(SlotReader& read, const ScheduleTable& table, int count, int now)
{
    int n = 0;
    for (int k = 1; k <= count && !read.failed(); ++k)
        if (read.seconds(table.start(k)) <= now)
            ++n;
    if (read.failed())
        return std::nullopt;
    return n;
}

// The start (or elapsed), countdown and duration texts once n of the N slots have begun. The
// texts are read in the order of the panels, so that those before an unreadable one still show.
void putPanels(CountdownResult& r, SlotReader& read, const ScheduleTable& table, int N, int n, int now)
{
    const auto seconds = [&read](const QString& text) { return read.seconds(text); };
    const auto S = [&table](int k) -> const QString& { return table.start(k); };
    const auto D = [&table](int k) -> const QString& { return table.duration(k); };
    const auto E = [&table](int k) -> const QString& { return table.end(k); };
    // Each text goes on its panel only while every text read so far, its own too, could be read.
    const auto put = [&r, &read](qint64 amount) {
        if (!read.failed())
            r.texts.append(FormatClockTime(amount));
    };
    // The wrap test reads the start before the end.
    const auto lastWraps = [&] {
        const int start = seconds(S(N));
        return start > seconds(E(N));
    };

    if (n == 0) {
        if (lastWraps() && now <= seconds(E(N))) {
            // The slot that began yesterday evening is still on air.
            put(qint64(now) + kSecondsPerDay - seconds(S(N)));
            put(seconds(E(N)) - now);
            put(seconds(D(N)));
        } else {
            // Before the day's first slot.
            put(seconds(S(1)));
            put(seconds(S(1)) - now);
            put(seconds(D(1)));
        }
    } else if (n == N) {
        if (lastWraps()) {
            // On air now, ends after midnight.
            put(now - seconds(S(N)));
            put(qint64(seconds(E(N))) + kSecondsPerDay - now);
            put(seconds(D(N)));
        } else if (now <= seconds(E(N))) {
            // The last slot stays on air up to and including its end second.
            put(now - seconds(S(N)));
            put(seconds(E(N)) - now);
            put(seconds(D(N)));
        } else {
            // The day's slots are over: count down to the first one of tomorrow.
            put(seconds(S(1)));
            put(qint64(seconds(S(1))) + kSecondsPerDay - now);
            put(seconds(D(1)));
        }
    } else if (now < seconds(E(n))) {
        // Slot n on air; it is over at its end second.
        put(now - seconds(S(n)));
        put(seconds(E(n)) - now);
        put(seconds(D(n)));
    } else {
        put(seconds(S(n + 1)));
        put(seconds(S(n + 1)) - now);
        put(seconds(D(n + 1)));
    }
}

} // namespace

std::optional<CountdownResult> RunCountdown(const ScheduleTable& table, int now)
{
    // Places above the capacity do not exist; a count beyond it reads only what is there.
    const int count = table.slotsInUse();
    if (count == 0)
        return std::nullopt;
    CountdownResult r;
    SlotReader read;
    r.begunCount = begunSlots(read, table, count, now);
    if (r.begunCount)
        putPanels(r, read, table, count, *r.begunCount, now);
    if (const auto& bad = read.unreadable())
        r.error = InvalidTimeText(*bad);
    return r;
}
