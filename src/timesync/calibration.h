#pragma once

// What a calibration run decides from the measured deviation, the texts it shows or logs, and
// the timer plan of the automatic calibration. Pure: the window supplies the clock readings.

#include "platform/localclock.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Calibration {
// Below this the clock is left alone.
inline constexpr qint64 kNoSyncBelowMs = 10;
// From this on a manual calibration asks before it sets the clock.
inline constexpr qint64 kAskFromMs = 10000;
// Without a window nobody can be asked: from this on an automatic run leaves the clock alone,
// unless told another limit (--max-step).
inline constexpr qint64 kUnattendedStepLimitMs = kAskFromMs;
// The largest such limit that can be given, in seconds: a day.
inline constexpr int kMaxStepLimitSeconds = 24 * 60 * 60;
} // namespace Calibration

// Whole milliseconds between a local reading and the server time (microseconds since 1970,
// UTC), absolute, fraction dropped.
qint64 DeviationMs(const QDateTime& local, qint64 serverUnixUs);

// The server time as a local date-time, with the UTC offset of the given local reading.
QDateTime ServerLocalTime(qint64 serverUnixUs, const QDateTime& localReading);

// The deviation is asked for anew at each threshold, as the clock moves on between the two.
enum class ManualAction { ReportNoSyncNeeded, SyncWithoutAsking, AskBeforeSync };
ManualAction DecideManual(const std::function<qint64()>& deviationMs);

// stepLimitMs: a deviation of this or more is refused (no limit: every deviation is corrected).
enum class AutomaticAction { LogNoSyncNeeded, Sync, RefuseLargeStep };
AutomaticAction DecideAutomatic(const std::function<qint64()>& deviationMs,
                                std::optional<qint64> stepLimitMs = std::nullopt);

// "hh:mm:ss:zzz"
QString CalibrationTimeText(const QDateTime& t);

// Boxes of the manual calibration.
QString NoSyncNeededMessage(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs);
QString SyncedMessage(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs);
QString NotSyncedMessage(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs);
// The box of a sync the system refused: "校时失败：没有修改系统时间的权限" for want of the right,
// "校时失败：无法修改系统时间" otherwise, each followed by the system's text in brackets.
QString ClockNotSetMessage(const ClockSetResult& refusal);
// Log lines of the automatic calibration.
QString NoSyncNeededLine(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs);
QString SyncedLine(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs);

// The automatic interval: minutes times 60000 as an unsigned 32-bit count of milliseconds,
// so negative or very large minute counts wrap.
quint32 AutomaticIntervalMs(qint32 minutes);

// How the automatic timer runs for an interval. A timer period holds at most INT_MAX ms; a
// longer interval (up to 2^32 - 1 ms, about 49.7 days) runs as two ticks of half of it, and
// only every second tick calibrates. An interval of 0 never runs.
struct AutomaticTimerPlan {
    bool runs = false;
    int timerIntervalMs = 0;
    int ticksPerRun = 1;
};
AutomaticTimerPlan PlanAutomaticTimer(quint32 intervalMs);
