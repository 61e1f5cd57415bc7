#pragma once

class CalibrationRun;
class ChannelController;
class CountdownTicker;
class ScheduleSession;

// The moments besides the second edges at which the countdown ticks, for every composition of
// the controllers (the main window, or one without a window): a schedule shown anew (loaded,
// edited, emptied), a channel opened or closed, an automatic calibration that reached its
// server. What the operator starts from a window (a schedule edit that stopped at a box, a
// calibration on demand) the window follows with CountdownTicker::runNow itself.
void ConnectCountdownTicker(CountdownTicker& ticker, ScheduleSession& schedule, ChannelController& channels,
                            CalibrationRun& calibration);
