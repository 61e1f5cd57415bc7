#pragma once

// Shared by the fault tests that run on Linux only: the descriptors this process holds, and a
// loopback address for the plain sockets that play the clocks.
#include <QDir>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace faults {

inline qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
        .size();
}

inline sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace faults
