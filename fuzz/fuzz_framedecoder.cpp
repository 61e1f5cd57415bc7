// The virtual wall clock decodes whatever reaches its port, as a real clock would have to.
#include "clock/clockframe.h"
#include "clock/framedecoder.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const DecodedFrame frame = DecodeClockFrame(bytes);
    const QString line = DescribeFrame(frame, bytes);
    check(!line.isEmpty());
    switch (frame.kind) {
    case DecodedFrame::Kind::Malformed:
        check(!frame.problem.isEmpty());
        break;
    case DecodedFrame::Kind::Shutdown: {
        const ClockFrameBytes s = ShutdownFrame();
        check(bytes == QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size())));
        break;
    }
    case DecodedFrame::Kind::Time:
        check(bytes.size() == kFrameGroups * kFrameGroupSize);
        // Every accepted byte is two decimal digits (the year's decade modulo 16), so packing
        // the decoded values again gives the frame back.
        for (int g = 0; g < kFrameGroups; ++g) {
            const DecodedGroup& d = frame.groups[size_t(g)];
            const int base = g * kFrameGroupSize;
            check(d.year >= 2000 && d.year <= 2159 && PackDigits(quint16(d.year)) == d.yearByte);
            const int values[] = {d.month, d.day, d.weekday, d.hour, d.minute, d.second};
            for (int i = 0; i < 6; ++i) {
                check(values[i] >= 0 && values[i] <= 99);
                check(PackDigits(quint16(values[i])) == quint8(bytes[base + 3 + i]));
            }
            check(quint8(bytes[base + 2]) == d.yearByte);
        }
        break;
    }
    return 0;
}
