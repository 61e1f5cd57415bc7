#pragma once

#include "platform/result.h"

// The channel a standby takes over with: prepared at start, opened when the primary falls
// silent, closed when it is back. The program's is the channel controller's; tests record.
class StandbyChannel {
public:
    virtual ~StandbyChannel() = default;
    // Opens the prepared channel without a box; why it did not open otherwise.
    virtual Result<> open() = 0;
    // Closes it without a box and without the remote shutdown: the primary sends again.
    virtual void close() = 0;
};
