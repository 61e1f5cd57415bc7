/*
 * Reads the kernel's output queue size on Linux; a negative descriptor or failed ioctl gives -1,
 * as on other platforms.
 */
#include "channels/sendqueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

qint64 UnacknowledgedBytes(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int n = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQ, &n) == 0)
        return n;
#else
    Q_UNUSED(descriptor);
#endif
    return -1;
}
