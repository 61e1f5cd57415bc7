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
        return seconds(text, ParseTimeOfDay(text));
    }
    // A text already read into v.
    int seconds(const QString& text, const std::optional<int>& v)
    {
        if (m_unreadable)
            return 0;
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

// The slots' texts as the table holds them, read at each call.
struct TableSource {
    const ScheduleTable& table;
    int start(SlotReader& read, int k) const { return read.seconds(table.start(k)); }
    int duration(SlotReader& read, int k) const { return read.seconds(table.duration(k)); }
    int end(SlotReader& read, int k) const { return read.seconds(table.end(k)); }
};

// The same texts as ParsedSlots read them last.
struct ParsedSource {
    const ParsedSlots& parsed;
    static int get(SlotReader& read, const ParsedSlots::Column& c, int k)
    {
        return read.seconds(c.text[k], c.seconds[k]);
    }
    int start(SlotReader& read, int k) const { return get(read, parsed.starts(), k); }
    int duration(SlotReader& read, int k) const { return get(read, parsed.durations(), k); }
    int end(SlotReader& read, int k) const { return get(read, parsed.ends(), k); }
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
template <class Source> std::optional<int> begunSlots(SlotReader& read, const Source& src, int count, int now)
{
    int n = 0;
    for (int k = 1; k <= count && !read.failed(); ++k)
        if (src.start(read, k) <= now)
            ++n;
    if (read.failed())
        return std::nullopt;
    return n;
}

// The start (or elapsed), countdown and duration texts once n of the N slots have begun. The
// texts are read in the order of the panels, so that those before an unreadable one still show.
template <class Source>
void putPanels(CountdownResult& r, SlotReader& read, const Source& src, int N, int n, int now)
{
    // A slot's text, named by its column and place, read when the panels need it.
    struct Text {
        int (Source::*column)(SlotReader&, int) const;
        int k;
    };
    const auto seconds = [&read, &src](Text t) { return (src.*t.column)(read, t.k); };
    const auto S = [](int k) { return Text{&Source::start, k}; };
    const auto D = [](int k) { return Text{&Source::duration, k}; };
    const auto E = [](int k) { return Text{&Source::end, k}; };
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

namespace {

template <class Source> std::optional<CountdownResult> runCountdown(const Source& src, int count, int now)
{
    if (count == 0)
        return std::nullopt;
    CountdownResult r;
    SlotReader read;
    r.begunCount = begunSlots(read, src, count, now);
    if (r.begunCount)
        putPanels(r, read, src, count, *r.begunCount, now);
    if (const auto& bad = read.unreadable())
        r.error = InvalidTimeText(*bad);
    return r;
}

} // namespace

std::optional<CountdownResult> RunCountdown(const ScheduleTable& table, int now)
{
    // Places above the capacity do not exist; a count beyond it reads only what is there.
    return runCountdown(TableSource{table}, table.slotsInUse(), now);
}

std::optional<CountdownResult> RunCountdown(const ParsedSlots& parsed, int now)
{
    return runCountdown(ParsedSource{parsed}, parsed.slotsInUse(), now);
}

void ParsedSlots::update(const ScheduleTable& table)
{
    bool changed = table.SlotCount != m_slotCount;
    m_slotCount = table.SlotCount;
    m_count = table.slotsInUse();
    // Equal data is the same text: the copy kept here holds it, so nothing writes it in place.
    const auto same = [](const QString& kept, const QString& text) {
        return kept.size() == text.size() && kept.data_ptr().data() == text.data_ptr().data();
    };
    const auto keep = [&changed, &same](Column& c, int k, const QString& text, bool fresh) {
        if (!fresh && same(c.text[k], text))
            return;
        c.text[k] = text;
        c.seconds[k] = ParseTimeOfDay(text);
        changed = true;
    };
    for (int k = 1; k <= m_count; ++k) {
        const bool fresh = k > m_read;
        if (!fresh && same(m_start.text[k], table.start(k)) && same(m_duration.text[k], table.duration(k)) &&
            same(m_end.text[k], table.end(k)))
            continue;
        keep(m_start, k, table.start(k), fresh);
        keep(m_duration, k, table.duration(k), fresh);
        keep(m_end, k, table.end(k), fresh);
    }
    m_read = std::max(m_read, m_count);
    if (changed)
        ++m_generation;
}
