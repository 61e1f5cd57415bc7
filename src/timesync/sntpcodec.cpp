/*
 * Builds the 48-byte request, takes an answer apart and judges it, and turns the four timestamps
 * of an exchange into offset and delay. Unix times are split into whole seconds and a non-negative
 * rest before they become 32.32 fixed-point values, and differences of timestamps go back to
 * microseconds by the same split. Nothing here keeps state, so results follow from the arguments
 * alone.
 */
#include "timesync/sntpcodec.h"

namespace {

constexpr qint64 kTwo32 = qint64(1) << 32;

// Division rounding towards minus infinity, so times before 1970 split the same way.
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Most significant byte first. The unsigned cast keeps a byte such as 0xFF from being
// sign-extended over the bits already read. The caller must have checked that eight bytes are
// there.
NtpTimestamp readTimestamp(QByteArrayView d, qsizetype at)
{
    NtpTimestamp v = 0;
    for (qsizetype i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<quint8>(d[at + i]);
    return v;
}

void writeTimestamp(QByteArray& d, qsizetype at, NtpTimestamp v)
{
    for (qsizetype i = 7; i >= 0; --i) {
        d[at + i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
}

// fraction must be below 2^32, or the OR would spill into the seconds.
NtpTimestamp fromSecondsAndFraction(qint64 unixSeconds, quint64 fraction)
{
    // The seconds count wraps at each era; the era itself is not carried by the timestamp.
    const quint64 ntpSeconds =
        static_cast<quint64>(unixSeconds + Sntp::kUnixEpochInNtpSeconds) & 0xFFFFFFFFULL;
    return (ntpSeconds << 32) | fraction;
}

} // namespace

NtpTimestamp NtpFromUnixMs(qint64 unixMs, quint32 subMillisecond)
{
    // -1 ms gives second -1 and 999 ms; plain division would give second 0 and a negative rest.
    const qint64 seconds = floorDiv(unixMs, 1000);
    const quint64 ms = static_cast<quint64>(unixMs - seconds * 1000);
    const quint64 fraction = ((ms << 32) + subMillisecond) / 1000; // below 2^32 since ms <= 999
    return fromSecondsAndFraction(seconds, fraction);
}

NtpTimestamp NtpFromUnixMicroseconds(qint64 unixUs)
{
    const qint64 seconds = floorDiv(unixUs, 1000000);
    const quint64 us = static_cast<quint64>(unixUs - seconds * 1000000);
    return fromSecondsAndFraction(seconds, (us << 32) / 1000000);
}

qint64 NtpUnitsToMicroseconds(qint64 units)
{
    // -1 unit gives second -1 and fraction 2^32 - 1, thus -1000000 + 999999 = -1 microsecond.
    const qint64 seconds = units >> 32; // arithmetic shift: rounds down
    const qint64 fraction = units & 0xFFFFFFFFLL;
    return seconds * 1000000 + ((fraction * 1000000) >> 32);
}

qint64 MicrosecondsToNtpUnits(qint64 us)
{
    const qint64 seconds = floorDiv(us, 1000000);
    const qint64 rest = us - seconds * 1000000;
    return seconds * kTwo32 + (rest * kTwo32) / 1000000;
}

// Adds the signed distance from the reference's own timestamp to the reference, so the era need
// not be known: with the reference at second 2^32 - 1 and ts at second 1 of the next era, the
// distance is +2 s.
qint64 NtpToUnixMicroseconds(NtpTimestamp ts, qint64 nearUnixMs)
{
    return nearUnixMs * 1000 + NtpUnitsToMicroseconds(NtpDifference(ts, NtpFromUnixMs(nearUnixMs)));
}

QByteArray BuildSntpRequest(NtpTimestamp transmit)
{
    QByteArray d(Sntp::kPacketSize, '\0');
    d[0] = static_cast<char>(Sntp::kRequestFirstByte);
    // A server copies these bytes into the originate field at 24, which CheckSntpReply compares
    // with the request.
    writeTimestamp(d, 40, transmit);
    return d;
}

std::optional<SntpReply> ParseSntpReply(QByteArrayView d)
{
    if (d.size() < Sntp::kPacketSize)
        return std::nullopt;
    SntpReply r;
    // 0x1C, for example, splits into leap 0, version 3 and mode 4.
    const quint8 first = static_cast<quint8>(d[0]);
    r.leap = first >> 6;
    r.version = (first >> 3) & 0x07;
    r.mode = first & 0x07;
    r.stratum = static_cast<quint8>(d[1]);
    r.originate = readTimestamp(d, 24);
    r.receive = readTimestamp(d, 32);
    r.transmit = readTimestamp(d, 40);
    return r;
}

const char* ReplyVerdictName(ReplyVerdict v)
{
    switch (v) {
    case ReplyVerdict::Accepted:
        return "accepted";
    case ReplyVerdict::WrongSender:
        return "wrong sender";
    case ReplyVerdict::TooShort:
        return "too short";
    case ReplyVerdict::NotServerMode:
        return "not server mode";
    case ReplyVerdict::WrongOriginate:
        return "wrong originate timestamp";
    case ReplyVerdict::ZeroTransmit:
        return "zero transmit timestamp";
    case ReplyVerdict::Unsynchronised:
        return "server not synchronised";
    case ReplyVerdict::BadStratum:
        return "bad stratum";
    }
    return "?";
}

ReplyVerdict CheckSntpReply(QByteArrayView datagram, NtpTimestamp requestTransmit)
{
    const auto r = ParseSntpReply(datagram);
    if (!r)
        return ReplyVerdict::TooShort;
    if (r->mode != Sntp::kModeServer)
        return ReplyVerdict::NotServerMode;
    if (r->originate != requestTransmit)
        return ReplyVerdict::WrongOriginate;
    if (r->transmit == 0)
        return ReplyVerdict::ZeroTransmit;
    if (r->leap == Sntp::kLeapUnsynchronised)
        return ReplyVerdict::Unsynchronised;
    if (r->stratum == 0 || r->stratum > Sntp::kMaxStratum)
        return ReplyVerdict::BadStratum;
    return ReplyVerdict::Accepted;
}

SntpMeasurement MeasureSntpExchange(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4)
{
    // With T1 = 10 s, T2 = 15, T3 = 16 and T4 = 13, a is 5 and b is 3: the offset is 4 s, the
    // delay 3 - 1 = 2 s.
    const qint64 a = NtpDifference(t2, t1);
    const qint64 b = NtpDifference(t3, t4);
    // Halve before adding so two differences of up to 68 years cannot overflow.
    const qint64 offset = a / 2 + b / 2 + (a % 2 + b % 2) / 2;
    // Unsigned arithmetic wraps instead of overflowing on a nonsense answer.
    const qint64 delay = static_cast<qint64>((t4 - t1) - (t3 - t2));
    return {NtpUnitsToMicroseconds(offset), NtpUnitsToMicroseconds(delay)};
}
