#include "schedule/scheduleedit.h"

#include "schedule/timeofday.h"

#include <utility>
#include <vector>

namespace {

constexpr int kDay = 86400;

// Raised when a table text does not parse; caught at the top of CheckSlot. Each text is parsed
// only when a rule reaches it, so the text reported is the first one the rules need.
struct BadText {
    QString text;
};

int timeOf(const QString& text)
{
    const auto t = ParseTimeOfDay(text);
    if (!t)
        throw BadText{text};
    return *t;
}

struct RefSlot {
    const QString* start;
    const QString* end;
    int startTime() const { return timeOf(*start); }
    int endTime() const { return timeOf(*end); }
    bool crossesMidnight() const
    {
        const int s = startTime();
        return endTime() < s;
    }
};

bool overlapsAny(const std::vector<RefSlot>& ref, int s, int e)
{
    for (const RefSlot& slot : ref) {
        const int si = slot.startTime();
        const int ei = slot.endTime();
        if ((si < s && s < ei)       // the new start lies inside the slot
            || (si < e && e < ei)    // the new end lies inside the slot
            || (s < si && si < e)    // the slot starts inside the new one
            || (s < ei && ei < e)    // the slot ends inside the new one
            || (s == si && e == ei)) // the same slot
            return true;
    }
    return false;
}

SlotVerdict judge(const std::vector<RefSlot>& ref, int s, int e)
{
    if (ref.empty())
        return SlotVerdict::Accepted;
    const RefSlot& first = ref.front();
    const RefSlot& last = ref.back();
    if (s > e) {
        // Across midnight: it must fit between the end of the last slot and the start of the
        // first, touching allowed, and there may be only one such slot.
        if (last.crossesMidnight())
            return SlotVerdict::SecondAcrossMidnight;
        if (s < last.endTime())
            return SlotVerdict::Overlapping;
        if (first.startTime() < e)
            return SlotVerdict::Overlapping;
        return SlotVerdict::Accepted;
    }
    if (last.crossesMidnight()) {
        if (s > last.startTime() || first.endTime() > e)
            return SlotVerdict::Overlapping;
    }
    return overlapsAny(ref, s, e) ? SlotVerdict::Overlapping : SlotVerdict::Accepted;
}

void swapSlots(ScheduleTable& t, int a, int b)
{
    std::swap(t.start(a), t.start(b));
    std::swap(t.duration(a), t.duration(b));
    std::swap(t.end(a), t.end(b));
}

} // namespace

SlotCheck CheckSlot(const ScheduleTable& table, const QString& startText, const QString& durationText,
                    int replacedSlot)
{
    SlotCheck check;
    check.startText = startText;
    check.durationText = durationText;
    const auto start = ParseTimeOfDay(startText);
    const auto duration = ParseTimeOfDay(durationText);
    if (!start || !duration) {
        check.verdict = SlotVerdict::InvalidInput;
        return check;
    }
    check.endText = FormatLongTime((*start + *duration) % kDay);

    std::vector<RefSlot> ref;
    const int count = table.slotsInUse();
    ref.reserve(count);
    for (int n = 1; n <= count; ++n)
        if (n != replacedSlot)
            ref.push_back({&table.start(n), &table.end(n)});

    try {
        const int s = *start;
        const int e = timeOf(check.endText);
        check.verdict = judge(ref, s, e);
    } catch (const BadText& bad) {
        check.verdict = SlotVerdict::BadTableText;
        check.badText = bad.text;
    }
    return check;
}

void PlaceSlot(ScheduleTable& table, const SlotCheck& slot, int replacedSlot)
{
    int n = replacedSlot;
    if (n == 0) {
        if (table.SlotCount >= ScheduleTable::kCapacity)
            return;
        n = ++table.SlotCount;
    }
    if (n < 1 || n > table.SlotCount)
        return;
    table.start(n) = slot.startText;
    table.duration(n) = slot.durationText;
    table.end(n) = slot.endText;
}

std::optional<QString> SortSchedule(ScheduleTable& table)
{
    const int count = table.slotsInUse();
    try {
        for (int pass = 1; pass <= count; ++pass)
            for (int j = 1; j <= count - pass; ++j)
                if (timeOf(table.start(j + 1)) < timeOf(table.start(j)))
                    swapSlots(table, j, j + 1);
    } catch (const BadText& bad) {
        return bad.text;
    }
    return std::nullopt;
}

bool DeleteSlot(ScheduleTable& table, int n)
{
    const int count = table.slotsInUse();
    if (n < 1 || n > count)
        return false;
    for (int i = n + 1; i <= count; ++i) {
        table.start(i - 1) = table.start(i);
        table.duration(i - 1) = table.duration(i);
        table.end(i - 1) = table.end(i);
    }
    table.SlotCount = count - 1;
    return true;
}

void DeleteAllSlots(ScheduleTable& table)
{
    const int count = table.slotsInUse();
    for (int n = 1; n <= count; ++n) {
        table.start(n).clear();
        table.duration(n).clear();
        table.end(n).clear();
    }
    table.SlotCount = 0;
}
