/*
 * Sorts a datagram into one Hearing through a chain of tests in which the first that fails
 * decides. Length and sender come before decoding, the own-address question after it, and the time
 * comparison last, so the later fields of HeardDatagram are filled just for datagrams that get
 * that far.
 */
#include "standby/primaryframe.h"

#include "clock/clockframe.h"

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
    if (!rule.primary.isEmpty() && sender != rule.primary) {
        heard.hearing = Hearing::NotPrimary;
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
    // Comes after the own-address test, so our own shutdown frame coming back is not taken for the
    // primary's; the frame's time is not looked at.
    if (heard.frame.kind == DecodedFrame::Kind::Shutdown) {
        heard.hearing = Hearing::Shutdown;
        return heard;
    }
    heard.frameTime = FrameCurrentTime(heard.frame, now);
    if (!heard.frameTime.isValid()) {
        heard.hearing = Hearing::TimeOff;
        return heard;
    }
    heard.offsetMs = now.msecsTo(heard.frameTime);
    // Exactly 2000 ms either way still counts.
    heard.hearing = qAbs(heard.offsetMs) <= kPrimaryTimeToleranceMs ? Hearing::Counts : Hearing::TimeOff;
    return heard;
}
