#pragma once

// A result as the tests compare it: nullopt when it worked, otherwise the operator's text, so
// that QCOMPARE shows the text of a failure it did not expect.
#include "platform/result.h"

#include <QString>

#include <optional>

template <typename T> std::optional<QString> FailureText(const Result<T>& result)
{
    if (result.ok())
        return std::nullopt;
    return result.error();
}
