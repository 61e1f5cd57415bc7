#pragma once

#include <QtGlobal>

// What the system still holds of what was written to a TCP socket: the bytes the peer has not
// acknowledged yet, sent or not. -1 where the system does not tell (then only our own buffer
// can be looked at).
qint64 UnacknowledgedBytes(qintptr descriptor);
