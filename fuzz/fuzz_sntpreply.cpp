// Any host can answer an SNTP request, and anything can arrive on the client's port while it
// waits. This goes the way of one answer: the checks, the measurement, and what the
// calibration makes of it, the clock correction included.
//
// Input: 8 bytes of local time at the request (milliseconds, reduced to 1970..2105), 4 bytes
// of the request's sub-millisecond bits, 2 bytes of the wait (ms, up to the 3000 ms time-out);
// the rest is the datagram.
#include "timesync/calibration.h"
#include "timesync/sntpcodec.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

template <typename T> T take(const uint8_t*& data, size_t& size)
{
    T v{};
    const size_t n = std::min(size, sizeof(T));
    if (n > 0)
        std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

constexpr qint64 kUntil2105Ms = qint64(4291747200) * 1000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const qint64 t1UnixMs = qint64(take<quint64>(data, size) % quint64(kUntil2105Ms));
    const quint32 subMs = take<quint32>(data, size);
    const qint64 waitUs = qint64(take<quint16>(data, size) % 3001) * 1000;
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));

    const NtpTimestamp t1 = NtpFromUnixMs(t1UnixMs, subMs);
    const ReplyVerdict verdict = CheckSntpReply(datagram, t1);
    check(ReplyVerdictName(verdict) != nullptr);
    const auto reply = ParseSntpReply(datagram);
    check(reply.has_value() == (datagram.size() >= Sntp::kPacketSize));
    check((verdict == ReplyVerdict::TooShort) == !reply);
    if (verdict != ReplyVerdict::Accepted)
        return 0;

    // Only a synchronised server's answer to this very request gets through.
    check(reply->mode == Sntp::kModeServer && reply->originate == t1 && reply->transmit != 0);
    check(reply->leap != Sntp::kLeapUnsynchronised && reply->stratum >= 1 &&
          reply->stratum <= Sntp::kMaxStratum);

    const NtpTimestamp t4 = t1 + static_cast<NtpTimestamp>(MicrosecondsToNtpUnits(waitUs));
    const SntpMeasurement m = MeasureSntpExchange(t1, reply->receive, reply->transmit, t4);
    // No answer can put the server more than half an era (68 years) away.
    constexpr qint64 kHalfEraUs = (qint64(1) << 31) * 1000000;
    check(m.offsetUs >= -kHalfEraUs - 1000000 && m.offsetUs <= kHalfEraUs + 1000000);

    const qint64 serverUnixUs = NtpToUnixMicroseconds(reply->transmit, t1UnixMs);
    check(serverUnixUs >= t1UnixMs * 1000 - kHalfEraUs - 1000000 &&
          serverUnixUs <= t1UnixMs * 1000 + kHalfEraUs + 1000000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(t1UnixMs + waitUs / 1000, QTimeZone(8 * 3600));
    const QDateTime server = ServerLocalTime(serverUnixUs, local);
    check(server.isValid());
    const qint64 deviation = DeviationMs(local, serverUnixUs);
    check(deviation >= 0);
    (void)DecideManual([&] { return deviation; });
    (void)DecideAutomatic([&] { return deviation; });
    check(!SyncedMessage(local, server, deviation).isEmpty());
    check(!NoSyncNeededLine(local, server, deviation).isEmpty());

    // The correction the clock would be set with, to the nearest millisecond.
    const qint64 offsetMs = (m.offsetUs >= 0 ? m.offsetUs + 500 : m.offsetUs - 500) / 1000;
    check(local.addMSecs(offsetMs).isValid());
    return 0;
}
