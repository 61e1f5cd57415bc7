#include "app/countdownwiring.h"

#include "channels/channelcontroller.h"
#include "clock/countdownticker.h"
#include "schedule/schedulesession.h"
#include "timesync/calibrationrun.h"

void ConnectCountdownTicker(CountdownTicker& ticker, ScheduleSession& schedule, ChannelController& channels,
                            CalibrationRun& calibration)
{
    QObject::connect(&schedule, &ScheduleSession::rowsChanged, &ticker, &CountdownTicker::runNow);
    QObject::connect(&channels, &ChannelController::networkLampChanged, &ticker, &CountdownTicker::runNow);
    QObject::connect(&channels, &ChannelController::serialLampChanged, &ticker, &CountdownTicker::runNow);
    // After the clock was set or found right; a setting of the machine's clock also wakes the
    // aligned timers by itself where the system tells of it.
    QObject::connect(&calibration, &CalibrationRun::logLine, &ticker, &CountdownTicker::runNow);
}
