#include "widgets/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace {
// The first of the families that the system has is used; the later ones are the stand-ins.
QFont make(const QStringList& families, int pixels, bool bold)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Debian's fonts-wine keeps Wine's Tahoma beside Wine, outside the folders that fontconfig
// searches: the program adds it itself, once, where no Tahoma is installed.
void addWineTahoma()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    static const bool added = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            return true;
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            if (QFile::exists(QLatin1String(file)))
                QFontDatabase::addApplicationFont(QLatin1String(file));
        return true;
    }();
    (void)added;
#endif
}
} // namespace

namespace Fonts {
QFont yaHei(int pixels, bool bold)
{
    return make(
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")},
        pixels, bold);
}
QFont songTi(int pixels, bool bold)
{
    return make({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"),
                 QStringLiteral("Noto Sans Mono CJK SC")},
                pixels, bold);
}
QFont kaiTi(int pixels, bool bold)
{
    return make({QStringLiteral("KaiTi"), QStringLiteral("楷体"), QStringLiteral("AR PL UKai CN"),
                 QStringLiteral("Noto Sans Mono CJK SC")},
                pixels, bold);
}
QFont msSansSerif(int pixels, bool bold)
{
    addWineTahoma();
    return make({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Noto Sans CJK SC")},
                pixels, bold);
}
} // namespace Fonts
