#include "app/countdownwiring.h"

#include "channels/channelcontroller.h"
#include "clock/countdownticker.h"
#include "schedule/schedulesession.h"
#include "timesync/calibrationrun.h"

#include <utility>

void ConnectCountdownTicker(CountdownTicker& ticker, ScheduleSession& schedule, ChannelController& channels,
                            CalibrationRun& calibration)
{
    QObject::connect(&schedule, &ScheduleSession::rowsChanged, &ticker, &CountdownTicker::runNow);
    // A lamp that changed: a channel opened, closed, lost or back.
    QObject::connect(
        &channels, &ChannelController::stateChanged, &ticker,
        [&ticker, lamps = std::pair(channels.state().networkLampOn, channels.state().serialLampOn)](
            const ChannelState& state) mutable {
            const auto now = std::pair(state.networkLampOn, state.serialLampOn);
            if (std::exchange(lamps, now) != now)
                ticker.runNow();
        });
    // After the clock was set or found right; a setting of the machine's clock also wakes the
    // aligned timers by itself where the system tells of it.
    QObject::connect(&calibration, &CalibrationRun::logLine, &ticker, &CountdownTicker::runNow);
}
