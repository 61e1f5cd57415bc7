#include "widgets/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace {
// A face of the layout: the Windows face and its stand-in (own), then what stands in for those
// when neither is there (fallback).
struct Face {
    const char* name;
    const char* package; // the stand-in's Debian package
    QStringList own;
    QStringList fallback;
};

const Face& yaHeiFace()
{
    static const Face face{
        "微软雅黑",
        "fonts-noto-cjk",
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")},
        {}};
    return face;
}
const Face& songTiFace()
{
    static const Face face{
        "宋体",
        "fonts-arphic-uming",
        {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN")},
        {QStringLiteral("Noto Sans Mono CJK SC")}};
    return face;
}
const Face& kaiTiFace()
{
    static const Face face{"楷体",
                           "fonts-arphic-ukai",
                           {QStringLiteral("KaiTi"), QStringLiteral("楷体"), QStringLiteral("AR PL UKai CN")},
                           {QStringLiteral("Noto Sans Mono CJK SC")}};
    return face;
}
const Face& msSansSerifFace()
{
    static const Face face{
        "MS Sans Serif",
        "fonts-wine",
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma")},
        {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC")}};
    return face;
}

// The first of the families that the system has is used; the later ones are the stand-ins.
QFont make(const Face& face, int pixels, bool bold)
{
    QFont f;
    f.setFamilies(face.own + face.fallback);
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
    return make(yaHeiFace(), pixels, bold);
}
QFont songTi(int pixels, bool bold)
{
    return make(songTiFace(), pixels, bold);
}
QFont kaiTi(int pixels, bool bold)
{
    return make(kaiTiFace(), pixels, bold);
}
QFont msSansSerif(int pixels, bool bold)
{
    addWineTahoma();
    return make(msSansSerifFace(), pixels, bold);
}

QStringList missingFaces(const std::function<bool(const QString& family)>& hasFamily)
{
    QStringList missing;
    for (const Face* face : {&yaHeiFace(), &songTiFace(), &kaiTiFace(), &msSansSerifFace()}) {
        if (std::none_of(face->own.begin(), face->own.end(), hasFamily))
            missing << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(face->name),
                                                     QLatin1String(face->package));
    }
    return missing;
}

QStringList missingFaces()
{
    addWineTahoma();
    return missingFaces([](const QString& family) { return QFontDatabase::hasFamily(family); });
}
} // namespace Fonts
