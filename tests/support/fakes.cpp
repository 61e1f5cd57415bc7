/*
 * Gives tests time and settings that change only on their order. A test moves FakeClock, then
 * fires a FakeTimer from the factory's list, so a tick needs no waiting. MemorySettingsStore logs
 * a read or write before acting on it, so a refused write still shows in calls.
 */
#include "fakes.h"

ClockSetResult FakeClock::setSystemTime(const QDateTime& when)
{
    setRequests.append(when);
    if (failSet)
        return *failSet;
    // Only the wall time jumps; the steady count stays, so a correction of the clock does not look
    // like elapsed time.
    m_now = when;
    return ClockSetResult::done();
}

void FakeClock::advanceMs(qint64 ms)
{
    m_now = m_now.addMSecs(ms);
    // Milliseconds to microseconds: 2500 ms adds 2500000.
    m_steadyUs += ms * 1000;
}

IntervalTimer* FakeTimerFactory::create(Qt::TimerType type, QObject* parent)
{
    auto* t = new FakeTimer(parent);
    t->type = type;
    created.append(t);
    return t;
}

IntervalTimer* FakeTimerFactory::createAligned(int intervalMs, int phaseMs, QObject* parent)
{
    auto* t = new FakeTimer(parent);
    t->type = Qt::PreciseTimer;
    t->aligned = true;
    t->phase = phaseMs;
    t->setInterval(intervalMs);
    created.append(t);
    return t;
}

bool MemorySettingsStore::exists(const QString& name)
{
    calls << QStringLiteral("exists ") + name;
    return m_values.contains(name);
}

std::optional<QString> MemorySettingsStore::readString(const QString& name)
{
    calls << QStringLiteral("readString ") + name;
    const QVariant v = m_values.value(name);
    // A missing name gives an invalid QVariant, so it ends here too, as a stored integer does.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<qint32> MemorySettingsStore::readInteger(const QString& name)
{
    calls << QStringLiteral("readInteger ") + name;
    const QVariant v = m_values.value(name);
    if (v.typeId() != QMetaType::Int)
        return std::nullopt;
    return v.toInt();
}

Result<> MemorySettingsStore::writeString(const QString& name, const QString& value)
{
    calls << QStringLiteral("writeString %1 %2").arg(name, value);
    ++writes;
    if (failWrites)
        return Failure(kRefusedWrite);
    m_values.insert(name, value);
    return Done();
}

Result<> MemorySettingsStore::writeInteger(const QString& name, qint32 value)
{
    calls << QStringLiteral("writeInteger %1 %2").arg(name).arg(value);
    ++writes;
    if (failWrites)
        return Failure(kRefusedWrite);
    m_values.insert(name, value);
    return Done();
}

void MemorySettingsStore::seed(const QString& name, const QVariant& value)
{
    // Every type but int becomes a string: true is kept as "true", and readInteger then finds
    // nothing.
    m_values.insert(name,
                    value.typeId() == QMetaType::Int ? QVariant(value.toInt()) : QVariant(value.toString()));
}
