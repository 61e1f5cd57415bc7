#include "standby/primaryframe.h"

#include "clock/clockframe.h"

#include <algorithm>

QDateTime FrameCurrentTime(const DecodedFrame& frame, const QDateTime& like)
{
    const DecodedGroup& g = frame.groups[1];
    const QDate date(g.year, g.month, g.day);
    const QTime time(g.hour, g.minute, g.second);
    if (!date.isValid() || !time.isValid())
        return {};
    // Copying like keeps its time zone for the offset taken later.
    QDateTime t = like;
    t.setDate(date);
    t.setTime(time);
    return t;
}

HeardDatagram JudgeDatagram(const QByteArray& bytes, const QString& sender, const QDateTime& now,
                            const ListeningRule& rule)
{
    HeardDatagram heard;
    // The cheap tests first: a flood of junk costs a length and a string comparison each.
    if (bytes.size() != kFrameGroups * kFrameGroupSize) {
        heard.hearing = Hearing::WrongLength;
        return heard;
    }
    heard.chainIndex = int(rule.chain.indexOf(sender));
    if (heard.chainIndex < 0) {
        // A shutdown from elsewhere is the watch's to log: it is ignored, but not in silence.
        static const ClockFrameBytes shutdown = ShutdownFrame();
        const bool isShutdown = std::equal(shutdown.begin(), shutdown.end(), bytes.cbegin(),
                                           [](quint8 a, char b) { return a == quint8(b); });
        heard.hearing = isShutdown ? Hearing::Shutdown : Hearing::NotPrimary;
        return heard;
    }
    heard.frame = DecodeClockFrame(bytes);
    if (heard.frame.kind == DecodedFrame::Kind::Malformed) {
        heard.hearing = Hearing::Malformed;
        return heard;
    }
    if (rule.isOwnAddress && rule.isOwnAddress(sender)) {
        heard.hearing = Hearing::OwnAddress;
        return heard;
    }
    if (heard.frame.kind == DecodedFrame::Kind::Shutdown) {
        heard.hearing = Hearing::Shutdown;
        return heard;
    }
    // Alive means sending: the time is the check's, not a reason to count the frame or not.
    heard.hearing = Hearing::Counts;
    heard.frameTime = FrameCurrentTime(heard.frame, now);
    if (heard.frameTime.isValid())
        heard.offsetMs = now.msecsTo(heard.frameTime);
    return heard;
}
