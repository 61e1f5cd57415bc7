#include "platform/descriptors.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Opens spare descriptors until there are count of them or the process has no more.
QList<int> openSpares(qsizetype count)
{
    QList<int> fds;
    while (fds.size() < count) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        fds.append(fd);
    }
    return fds;
}

void closeAll(const QList<int>& fds)
{
    for (int fd : fds)
        ::close(fd);
}
#endif

// How many of upTo more descriptors can be opened right now (they are opened and closed again).
int openable(int upTo)
{
#ifdef Q_OS_UNIX
    const QList<int> probe = openSpares(upTo);
    closeAll(probe);
    return static_cast<int>(probe.size());
#else
    return upTo;
#endif
}

} // namespace

namespace Descriptors {

void RaiseSoftLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t wanted = static_cast<rlim_t>(kSoftLimitCap);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        wanted = limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

long SoftLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return long(limit.rlim_cur);
#else
    return -1;
#endif
}

bool Available(int count)
{
    return openable(count) >= count;
}

} // namespace Descriptors

DescriptorReserve::~DescriptorReserve()
{
    release();
}

DescriptorReserve& DescriptorReserve::instance()
{
    static DescriptorReserve reserve;
    return reserve;
}

void DescriptorReserve::fill()
{
#ifdef Q_OS_UNIX
    m_held += openSpares(kHeld - m_held.size());
#endif
}

void DescriptorReserve::makeRoom()
{
    // One probe, for the window and the reserve together.
    const int missing = kHeld - held();
    const int free = openable(kNeeded + missing);
    if (free < kNeeded) {
        release();
        return;
    }
    // Enough for the window and for the reserve as well: take the reserve back.
    if (missing > 0 && free >= kNeeded + missing)
        fill();
}

void DescriptorReserve::release()
{
#ifdef Q_OS_UNIX
    closeAll(m_held);
#endif
    m_held.clear();
}
