#pragma once

// TCP peers for the tests on loopback: a port nobody listens at, and a connection ended the way a
// clock that reboots ends it.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

// The connection is ended with a reset rather than a close, as a clock that reboots does.
inline bool resetWhenClosed(QTcpSocket& socket)
{
    const struct linger noLinger {
        1, 0
    };
#ifdef Q_OS_WIN
    const auto fd = static_cast<SOCKET>(socket.socketDescriptor());
#else
    const int fd = int(socket.socketDescriptor());
#endif
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&noLinger),
                        sizeof noLinger) == 0;
}

// Ends the connection at once with a reset instead of an orderly close; false where the reset
// could not be asked for.
inline bool resetConnection(QTcpSocket& socket)
{
    const bool reset = resetWhenClosed(socket);
    socket.abort();
    return reset;
}

// A port at 127.0.0.1 that nothing listens at (the probe is closed again on return).
inline quint16 unusedTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress("127.0.0.1"), 0);
    return probe.serverPort();
}
