/*
 * Measures how far a clock reading is from the server time, turns that deviation into a manual or
 * automatic decision, and builds the result texts. Both deciders take the deviation as a function
 * and call it per threshold, so one decision can rest on two readings. The timer part turns
 * minutes into milliseconds, then into a period and the number of ticks the caller must count per
 * run.
 */
#include "timesync/calibration.h"

#include <climits>

qint64 DeviationMs(const QDateTime& local, qint64 serverUnixUs)
{
    // Compared in microseconds so the server's fraction counts: local 1000 ms against 990500 us is
    // 9500 us, returned as 9 ms.
    const qint64 diffUs = local.toMSecsSinceEpoch() * 1000 - serverUnixUs;
    return (diffUs < 0 ? -diffUs : diffUs) / 1000;
}

QDateTime ServerLocalTime(qint64 serverUnixUs, const QDateTime& localReading)
{
    // Division truncates towards zero: -1500 us gives -1 with remainder -500, so the step down
    // yields -2.
    qint64 ms = serverUnixUs / 1000;
    if (serverUnixUs % 1000 < 0)
        --ms; // the millisecond the instant falls in, also before 1970
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toOffsetFromUtc(localReading.offsetFromUtc());
}

ManualAction DecideManual(const std::function<qint64()>& deviationMs)
{
    if (deviationMs() < Calibration::kNoSyncBelowMs)
        return ManualAction::ReportNoSyncNeeded;
    // A second reading: 9999 ms syncs at once, 10000 ms asks.
    if (deviationMs() < Calibration::kAskFromMs)
        return ManualAction::SyncWithoutAsking;
    return ManualAction::AskBeforeSync;
}

AutomaticAction DecideAutomatic(const std::function<qint64()>& deviationMs, std::optional<qint64> stepLimitMs)
{
    if (deviationMs() < Calibration::kNoSyncBelowMs)
        return AutomaticAction::LogNoSyncNeeded;
    // Without a limit the deviation is not read again; one equal to the limit is refused.
    if (stepLimitMs && deviationMs() >= *stepLimitMs)
        return AutomaticAction::RefuseLargeStep;
    return AutomaticAction::Sync;
}

QString CalibrationTimeText(const QDateTime& t)
{
    return t.time().toString(QStringLiteral("hh:mm:ss:zzz"));
}

namespace {
QString compose(const QString& lead, const QDateTime& before, const QString& middle, const QDateTime& server,
                const QString& tail, qint64 shownErrorMs)
{
    return lead + CalibrationTimeText(before) + middle + CalibrationTimeText(server) + tail +
           QString::number(shownErrorMs);
}
} // namespace

QString NoSyncNeededMessage(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs)
{
    return compose(QStringLiteral("无需同步时间：本机时间"), before, QStringLiteral("服务器时间"), server,
                   QStringLiteral("时间误差"), shownErrorMs);
}

QString SyncedMessage(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs)
{
    return compose(QStringLiteral("时间同步成功：本机原时间"), before, QStringLiteral("变更后时间"), server,
                   QStringLiteral("时间误差"), shownErrorMs);
}

QString NotSyncedMessage(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs)
{
    return compose(QStringLiteral("未同步时间：本机时间"), before, QStringLiteral("服务器时间"), server,
                   QStringLiteral("时间误差"), shownErrorMs);
}

QString ClockNotSetMessage(const ClockSetResult& refusal)
{
    const QString reason = refusal.noRight ? QStringLiteral("校时失败：没有修改系统时间的权限")
                                           : QStringLiteral("校时失败：无法修改系统时间");
    return refusal.systemText.isEmpty() ? reason : reason + QStringLiteral("（%1）").arg(refusal.systemText);
}

QString NoSyncNeededLine(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs)
{
    return compose(QStringLiteral("无需同步：本机时间"), before, QStringLiteral("，服务器时间"), server,
                   QStringLiteral("，误差"), shownErrorMs);
}

QString SyncedLine(const QDateTime& before, const QDateTime& server, qint64 shownErrorMs)
{
    return compose(QStringLiteral("同步成功：原时间"), before, QStringLiteral("，变更后时间"), server,
                   QStringLiteral("，误差"), shownErrorMs);
}

quint32 AutomaticIntervalMs(qint32 minutes)
{
    // Multiplied in 64 bits, where it cannot overflow, then cut to the low 32: -1 minute becomes
    // 4294907296 ms.
    return static_cast<quint32>(static_cast<quint64>(static_cast<qint64>(minutes) * 60000));
}

AutomaticTimerPlan PlanAutomaticTimer(quint32 intervalMs)
{
    // Zero comes from 0 minutes and, by wrapping, from multiples of 2^27 minutes.
    if (intervalMs == 0)
        return {};
    // 35791 minutes (2147460000 ms) still fits one tick; 35792 minutes (2147520000 ms) becomes two
    // of 1073760000 ms.
    if (intervalMs <= static_cast<quint32>(INT_MAX))
        return {true, static_cast<int>(intervalMs), 1};
    // Minutes times 60000 is always even, so the two halves add up to the interval exactly.
    return {true, static_cast<int>(intervalMs / 2), 2};
}
