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
        const int start = (k - 1) * (86400 / n);
        t.SlotStart[k] = FormatClockTime(start);
        t.SlotDuration[k] = FormatClockTime(kSlotLength);
        t.SlotEnd[k] = FormatClockTime(start + kSlotLength);
    }
    t.SlotCount = n;
    return t;
}

void WriteScheduleFile(const QString& path, int n)
{
    const ScheduleTable t = SpreadSchedule(n);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QTextStream out(&f);
    out << "[qvr2024]\r\nqvrzs=" << n << "\r\n";
    for (int k = 1; k <= n; ++k)
        out << "qvrkb" << k << '=' << t.SlotStart[k] << "\r\nqvrsc" << k << '=' << t.SlotDuration[k]
            << "\r\nqvrjs" << k << '=' << t.SlotEnd[k] << "\r\n";
}
