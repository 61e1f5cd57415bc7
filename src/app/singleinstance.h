#pragma once

// One program per settings store, as the start sees it: the lock taken before anything is sent,
// and what a second start says when it finds the first.
#include "app/commandline.h"
#include "platform/instancelock.h"

#include <QString>

// Whether this start takes the lock at all: --dump-state only reads and prints, and runs beside
// the program whose state it shows.
bool NeedsInstanceLock(const CommandLine& line);

// The one line of a second start (the log and stderr): the running one's process id and the lock.
QString AlreadyRunningLine(const InstanceLock& lock);
// The window's box of a second start.
QString AlreadyRunningBox(qint64 holderPid);
// The line when no lock can be had: the program goes on, unguarded.
QString NoInstanceLockLine(const InstanceLock& lock);
