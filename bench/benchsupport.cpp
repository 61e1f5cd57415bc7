/*
 * Builds evenly spaced schedules in memory and writes the same table out as the sectioned text a
 * window loads, so a benchmark can use either form and get identical slots.
 */
#include "benchsupport.h"

#include "clock/countdown.h"

#include <QFile>
#include <QTextStream>

namespace {
constexpr int kSlotLength = 120;
} // namespace

ScheduleTable SpreadSchedule(int n)
{
    ScheduleTable t;
    for (int k = 1; k <= n; ++k) {
        // Integer division sets the step: n = 320 gives 270 s, so slot 2 starts 270 s into the
        // day. With n = 0 the loop body, and so the division, is not reached.
        const int start = (k - 1) * (86400 / n);
        t.SlotStart[k] = FormatClockTime(start);
        t.SlotDuration[k] = FormatClockTime(kSlotLength);
        t.SlotEnd[k] = FormatClockTime(start + kSlotLength);
    }
    t.SlotCount = n;
    return t;
}

void WriteScheduleFile(const QString& path, int n, int otherLines)
{
    const ScheduleTable t = SpreadSchedule(n);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QTextStream out(&f);
    for (int k = 0; k < otherLines; ++k)
        out << (k % 2 == 0 ? "[other]\r\n" : "x=1\r\n");
    out << "[qvr2024]\r\nqvrzs=" << n << "\r\n";
    for (int k = 1; k <= n; ++k)
        out << "qvrkb" << k << '=' << t.SlotStart[k] << "\r\nqvrsc" << k << '=' << t.SlotDuration[k]
            << "\r\nqvrjs" << k << '=' << t.SlotEnd[k] << "\r\n";
}
