#include "platform/descriptors.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int openSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
#endif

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

bool Available(int count)
{
#ifdef Q_OS_UNIX
    QList<int> probe;
    while (probe.size() < count) {
        const int fd = openSpare();
        if (fd < 0)
            break;
        probe.append(fd);
    }
    const bool enough = probe.size() >= count;
    for (int fd : probe)
        ::close(fd);
    return enough;
#else
    Q_UNUSED(count);
    return true;
#endif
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
    while (m_held.size() < kHeld) {
        const int fd = openSpare();
        if (fd < 0)
            break;
        m_held.append(fd);
    }
#endif
}

void DescriptorReserve::makeRoom()
{
    if (!Descriptors::Available(kNeeded)) {
        release();
        return;
    }
    // Enough for the window and for the reserve as well: take the reserve back.
    if (held() < kHeld && Descriptors::Available(kNeeded + kHeld - held()))
        fill();
}

void DescriptorReserve::release()
{
#ifdef Q_OS_UNIX
    for (int fd : m_held)
        ::close(fd);
#endif
    m_held.clear();
}
