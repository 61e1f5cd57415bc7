/*
 * Asks the system itself about a TCP socket, beneath Qt's buffering: how many written bytes remain
 * unacknowledged, and how much of a frame it takes at once.
 */
#include "channels/sendqueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif
#ifndef Q_OS_WIN
#include <sys/socket.h>

#include <cerrno>
#endif

qint64 UnacknowledgedBytes(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int n = 0;
    // A failed query falls through to -1, which the senders clamp to 0 before adding their own
    // buffered bytes.
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQ, &n) == 0)
        return n;
#else
    Q_UNUSED(descriptor);
#endif
    return -1;
}

DirectWrite WriteDirect(qintptr descriptor, const char* data, qint64 size, qint64* taken)
{
    *taken = 0;
#if !defined(Q_OS_WIN) && defined(MSG_NOSIGNAL)
    if (descriptor < 0)
        return DirectWrite::Failed;
    ssize_t n;
    do
        n = ::send(int(descriptor), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n >= 0) {
        *taken = n;
        return n == size ? DirectWrite::Taken : DirectWrite::Partly;
    }
    // A full buffer is no broken connection: *taken stays 0 and the caller still holds the whole
    // frame.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
        return DirectWrite::Partly;
    return DirectWrite::Failed;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(data);
    Q_UNUSED(size);
    return DirectWrite::Unsupported;
#endif
}
