/*
 * Defines the categories the header declares; with QtInfoMsg as the lowest level, debug messages
 * stay off until a logging rule enables them.
 */
#include "platform/logcategories.h"

Q_LOGGING_CATEGORY(lcApp, "subclock.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSchedule, "subclock.schedule", QtInfoMsg)
Q_LOGGING_CATEGORY(lcClock, "subclock.clock", QtInfoMsg)
Q_LOGGING_CATEGORY(lcChannels, "subclock.channels", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTimesync, "subclock.timesync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModules, "subclock.modules", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStandby, "subclock.standby", QtInfoMsg)
