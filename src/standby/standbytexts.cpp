/*
 * Builds the operator's texts by putting values that are already formatted into fixed sentences;
 * nothing is computed or stored here.
 */
#include "standby/standbytexts.h"

namespace StandbyText {

QString ListeningTo(const QString& primary)
{
    // An empty address leaves the plain listening text, without a trailing space.
    return primary.isEmpty() ? Listening : Listening + QLatin1Char(' ') + primary;
}

QString ClocksApart(const QString& apart)
{
    return QStringLiteral("（时间相差 %1 秒）").arg(apart);
}

QString FrameValues(const QString& start, const QString& countdown, const QString& duration)
{
    return QStringLiteral("开播 %1 倒计 %2 时长 %3").arg(start, countdown, duration);
}

QString ClockDiffers(const QString& apart, const QString& primarySecond, const QString& oursText)
{
    // The three values go in with one arg() call, so a percent sign inside one is not taken for a
    // placeholder.
    return QStringLiteral("主机与本机的时间相差 %1 秒：主机 %2，本机 %3。请校准两台电脑的时间。")
        .arg(apart, primarySecond, oursText);
}

QString ScheduleDiffers(const QString& second, const QString& primary, const QString& ours)
{
    return QStringLiteral("主机 %1 的子钟数据与本机不同：主机 %2；本机 %3。请检查两台电脑的数据文件。")
        .arg(second, primary, ours);
}

} // namespace StandbyText
