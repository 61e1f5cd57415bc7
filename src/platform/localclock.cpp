#include "platform/localclock.h"

#include <QElapsedTimer>

#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <time.h>
#endif

qint64 WallReadings::take(qint64 rawMs)
{
    qint64 latest = m_latest.load(std::memory_order_relaxed);
    for (;;) {
        if (rawMs < latest && latest - rawMs <= kJitterMs)
            return latest;
        if (m_latest.compare_exchange_weak(latest, rawMs, std::memory_order_relaxed))
            return rawMs;
    }
}

qint64 MachineClockMs()
{
    static WallReadings readings;
    return readings.take(QDateTime::currentMSecsSinceEpoch());
}

QDateTime SystemClock::now() const
{
    // QDateTime::currentDateTime() asks the C library for the local time, which looks at the
    // time-zone file on every call; while a frame is owed the ticks read the clock every 20 ms.
    // The offset from UTC only changes on a whole minute (daylight saving, a new zone), so it is
    // looked up again whenever the minute changes.
    const qint64 ms = MachineClockMs();
    const qint64 minute = ms / 60000;
    if (minute != m_offsetMinute) {
        m_offsetSeconds = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        m_offsetMinute = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, m_offsetSeconds);
}

qint64 SystemClock::steadyMicroseconds() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

ClockSetResult SystemClock::setSystemTime(const QDateTime& when)
{
    if (!when.isValid())
        return ClockSetResult::refused(false, QStringLiteral("invalid date and time"));
    const qint64 ms = when.toMSecsSinceEpoch();
#ifdef Q_OS_WIN
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    SYSTEMTIME st{};
    st.wYear = WORD(utc.date().year());
    st.wMonth = WORD(utc.date().month());
    st.wDay = WORD(utc.date().day());
    st.wHour = WORD(utc.time().hour());
    st.wMinute = WORD(utc.time().minute());
    st.wSecond = WORD(utc.time().second());
    st.wMilliseconds = WORD(utc.time().msec());
    // SetSystemTime enables the process's right to change the time for the call, if it has it.
    if (SetSystemTime(&st))
        return ClockSetResult::done();
    const DWORD error = GetLastError();
    return ClockSetResult::refused(error == ERROR_PRIVILEGE_NOT_HELD, qt_error_string(int(error)));
#else
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000L;
    }
    if (clock_settime(CLOCK_REALTIME, &ts) == 0)
        return ClockSetResult::done();
    const int error = errno;
    return ClockSetResult::refused(error == EPERM, qt_error_string(error));
#endif
}
