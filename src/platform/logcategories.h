#pragma once

#include <QLoggingCategory>

// One logging category per subsystem. Every event worth reading after the show goes through one
// of them (qCInfo for events, qCWarning for failures), so QT_LOGGING_RULES can pick them
// ("subclock.channels.info=false") and the log file's writer can name each line's category.
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // "subclock.app": start, stop, operator actions
Q_DECLARE_LOGGING_CATEGORY(lcSchedule) // "subclock.schedule": loads and saves of the data file
Q_DECLARE_LOGGING_CATEGORY(lcClock)    // "subclock.clock": the countdown and its frames
Q_DECLARE_LOGGING_CATEGORY(lcChannels) // "subclock.channels": opened, closed, failed, send errors
Q_DECLARE_LOGGING_CATEGORY(lcTimesync) // "subclock.timesync": calibrations
Q_DECLARE_LOGGING_CATEGORY(lcModules)  // "subclock.modules": module search, write, reset
Q_DECLARE_LOGGING_CATEGORY(lcStandby)  // "subclock.standby": listening, taking over, giving back
