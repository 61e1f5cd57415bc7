#pragma once

// The SNTP (RFC 4330) packet as this program sends and reads it, and the arithmetic of the
// 64-bit NTP timestamps. Pure: no sockets, no clock.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Seconds since 1900 in the high 32 bits (modulo 2^32: the seconds count starts again in 2036,
// the next era), fraction of a second in the low 32 bits. Differences of two timestamps are
// taken as signed 64-bit numbers, which is right across an era boundary as long as the two are
// less than 68 years apart.
using NtpTimestamp = quint64;

namespace Sntp {
inline constexpr int kPacketSize = 48;
// leap indicator 0, version 3, mode 3 (client)
inline constexpr quint8 kRequestFirstByte = 0x1B;
inline constexpr quint8 kModeServer = 4;
inline constexpr quint8 kLeapUnsynchronised = 3;
inline constexpr quint8 kMaxStratum = 15;
inline constexpr quint16 kDefaultPort = 123;
inline constexpr int kDefaultTimeoutMs = 3000;
// 1900-01-01 to 1970-01-01 in seconds
inline constexpr qint64 kUnixEpochInNtpSeconds = 2208988800LL;
} // namespace Sntp

// A Unix time in milliseconds as an NTP timestamp. subMillisecond spreads the timestamp over the
// millisecond it falls in (0 = its start, 2^32 - 1 = just before the next one); the clock
// cannot tell those bits, so a request fills them at random and its timestamp cannot be guessed.
NtpTimestamp NtpFromUnixMs(qint64 unixMs, quint32 subMillisecond = 0);
NtpTimestamp NtpFromUnixMicroseconds(qint64 unixUs);

// a - b in 2^-32 s units, signed.
inline qint64 NtpDifference(NtpTimestamp a, NtpTimestamp b)
{
    return static_cast<qint64>(a - b);
}
// 2^-32 s units to microseconds and back, rounded down.
qint64 NtpUnitsToMicroseconds(qint64 units);
qint64 MicrosecondsToNtpUnits(qint64 us);

// The Unix time in microseconds of a timestamp, taking the era that puts it nearest to a
// reference time known to be close (the local clock).
qint64 NtpToUnixMicroseconds(NtpTimestamp ts, qint64 nearUnixMs);

QByteArray BuildSntpRequest(NtpTimestamp transmit);

struct SntpReply {
    quint8 leap = 0;
    quint8 version = 0;
    quint8 mode = 0;
    quint8 stratum = 0;
    NtpTimestamp originate = 0;
    NtpTimestamp receive = 0;
    NtpTimestamp transmit = 0;
};

// nullopt when the datagram is shorter than a whole packet.
std::optional<SntpReply> ParseSntpReply(QByteArrayView datagram);

// What is wrong with a datagram, in the order the checks are made. WrongSender is the client's
// own check of the address the datagram came from.
enum class ReplyVerdict {
    Accepted,
    WrongSender,
    TooShort,
    NotServerMode,
    WrongOriginate, // not an answer to our request
    ZeroTransmit,
    Unsynchronised, // leap indicator 3
    BadStratum,     // 0 (kiss-o'-death) or above 15
};
const char* ReplyVerdictName(ReplyVerdict v);

ReplyVerdict CheckSntpReply(QByteArrayView datagram, NtpTimestamp requestTransmit);

// One exchange: T1 our transmit, T2 the server's receive, T3 its transmit, T4 our receipt.
struct SntpMeasurement {
    qint64 offsetUs = 0; // ((T2 - T1) + (T3 - T4)) / 2: how far the server is ahead of us
    qint64 delayUs = 0;  // (T4 - T1) - (T3 - T2): round trip without the server's own time
};
SntpMeasurement MeasureSntpExchange(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4);
