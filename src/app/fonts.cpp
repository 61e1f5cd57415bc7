/*
 * Builds the layout's fonts from ordered family lists: each face function hands its names to make,
 * and Qt takes the first family that is installed.
 */
#include "app/fonts.h"

#include <QStringList>

namespace {
QFont make(const QStringList& families, int pixels, bool bold)
{
    QFont f;
    f.setFamilies(families);
    // Pixels, not points, keep the text fitted to the layout at any screen DPI.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
} // namespace

namespace Fonts {
QFont yaHei(int pixels, bool bold)
{
    // The face is listed under both its English and its Chinese name, since a system may report
    // either.
    return make(
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")},
        pixels, bold);
}
QFont songTi(int pixels, bool bold)
{
    return make({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC")},
                pixels, bold);
}
QFont kaiTi(int pixels, bool bold)
{
    return make({QStringLiteral("KaiTi"), QStringLiteral("楷体"), QStringLiteral("AR PL UKai CN"),
                 QStringLiteral("Noto Serif CJK SC")},
                pixels, bold);
}
QFont msSansSerif(int pixels, bool bold)
{
    return make({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")},
                pixels, bold);
}
} // namespace Fonts
