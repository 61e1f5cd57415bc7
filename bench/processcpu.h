#pragma once

// The CPU time of another process, for the benchmarks that compare the program with a plain
// program beside it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// CPU time of a process in nanoseconds, all its threads, those that ended too: its CPU-time clock
// (the scheduler's own count of run time); where that cannot be read, the sum over the threads
// that live (schedstat), or user + system time in clock ticks. (A sum over the living threads
// loses the time of a thread that ends between two readings: the thread pool's threads of the
// window's first paint end 30 s after it, inside the measurement.)
inline qint64 cpuNs(pid_t pid)
{
    if (pid <= 0)
        return -1;
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    qint64 total = 0;
    bool any = false;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 ns = f.readAll().split(' ').first().toLongLong(&ok);
        if (ok) {
            total += ns;
            any = any || ns > 0;
        }
    }
    if (any)
        return total;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime field 14, stime field 15.
    if (fields.size() < 13)
        return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}
