#pragma once

// Every text of the standby that the operator reads: the line that tells the watch's state and
// the boxes of a primary whose frames disagree with ours, in one place. The log lines stay with
// the code that logs them.
#include <QString>

namespace StandbyText {

inline const QString Listening = QStringLiteral("备用：监听主机");
inline const QString TakenOver = QStringLiteral("备用：已接管");
inline const QString StoodDown = QStringLiteral("备用：主机已远程关机");
// In the schedule box, for our side when our schedule has no slots.
inline const QString NoSlots = QStringLiteral("没有时段");

// Listening, and the primary's address after it when one is known.
QString ListeningTo(const QString& primary);
// After the listening text while the primary's clock is a second or more from ours: seconds apart.
QString ClocksApart(const QString& apart);
// The three values of one second of a frame, as the schedule box shows each side.
QString FrameValues(const QString& start, const QString& countdown, const QString& duration);
// The primary's clock is apart from ours: apart in seconds, the second its frame carries, our
// clock's reading when it arrived.
QString ClockDiffers(const QString& apart, const QString& primarySecond, const QString& oursText);
// The primary's frame for that second differs from ours: each side as FrameValues (or NoSlots).
QString ScheduleDiffers(const QString& second, const QString& primary, const QString& ours);

} // namespace StandbyText
