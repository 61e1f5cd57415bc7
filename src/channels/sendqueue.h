#pragma once

#include <QtGlobal>

// What the system still holds of what was written to a TCP socket: the bytes the peer has not
// acknowledged yet, sent or not. -1 where the system does not tell (then only our own buffer
// can be looked at).
qint64 UnacknowledgedBytes(qintptr descriptor);

// What a write straight to a socket's descriptor did (no buffer of ours, no waiting).
enum class DirectWrite {
    Taken,       // all of it is in the system's hands
    Partly,      // some or none of it: the socket's buffer is full, *taken says how much went
    Failed,      // the connection is gone (reset, closed by the peer)
    Unsupported, // no such write here (Windows): the caller writes through its socket object
};
// One system call, without raising SIGPIPE.
DirectWrite WriteDirect(qintptr descriptor, const char* data, qint64 size, qint64* taken);
