#pragma once

// --takeover-after: how long the primary may be silent before the standby takes over. Its range
// and default in one place, for the command line's parse, its help and its refusal, and for the
// standby's options.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace TakeoverAfter {

inline constexpr qint64 kDefaultMs = 2500;
inline constexpr qint64 kMinMs = 1500;
inline constexpr qint64 kMaxMs = 30000;

// ms as the command line writes seconds: "1.5", "30", "2.5".
QString SecondsText(qint64 ms);

} // namespace TakeoverAfter

// --takeover-after's value: seconds from TakeoverAfter::kMinMs to kMaxMs with a decimal point
// ("2.5"), as ms.
std::optional<qint64> ParseTakeoverAfter(const QString& text);
