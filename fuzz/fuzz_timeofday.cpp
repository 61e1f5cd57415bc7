// Time texts come from the data file and from the operator.
#include "schedule/timeofday.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto s = ParseTimeOfDay(text)) {
        if (*s < 0 || *s > 86399)
            std::abort();
        // whatever we write, we read back to the same value
        if (ParseTimeOfDay(FormatLongTime(*s)) != s)
            std::abort();
    }
    (void)InvalidTimeText(text);
    return 0;
}
