#include "benchsupport.h"

#include <QFile>
#include <QTextStream>

std::optional<QString> MemoryStore::readString(const QString& name)
{
    const QVariant v = m_values.value(name);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<qint32> MemoryStore::readInteger(const QString& name)
{
    const QVariant v = m_values.value(name);
    if (v.typeId() != QMetaType::Int)
        return std::nullopt;
    return v.toInt();
}

bool MemoryStore::writeString(const QString& name, const QString& value)
{
    m_values.insert(name, value);
    return true;
}

bool MemoryStore::writeInteger(const QString& name, qint32 value)
{
    m_values.insert(name, value);
    return true;
}

namespace {
QString hms(int s)
{
    s %= 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
constexpr int kSlotLength = 120;
} // namespace

ScheduleTable SpreadSchedule(int n)
{
    ScheduleTable t;
    for (int k = 1; k <= n; ++k) {
        const int start = (k - 1) * (86400 / n);
        t.SlotStart[k] = hms(start);
        t.SlotDuration[k] = hms(kSlotLength);
        t.SlotEnd[k] = hms(start + kSlotLength);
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
