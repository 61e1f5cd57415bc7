#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Operator text from fuzz input. The first byte picks how the rest is read: UTF-8 as a paste
// would be, or raw UTF-16 so that lone surrogates and every code unit can occur.
inline QString FuzzText(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    if (data[0] & 1) {
        QString s;
        for (size_t i = 1; i + 1 < size; i += 2)
            s.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
        return s;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
}
