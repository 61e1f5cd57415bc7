#pragma once

#include <QFont>
#include <QStringList>

#include <functional>

// The Windows faces of the layout, used wherever the system has them (on Windows). Elsewhere a
// stand-in of the same widths takes their place, so that every text fits its control as it does
// with the original face (Debian package in brackets):
//   微软雅黑 (Microsoft YaHei) -> Noto Sans CJK SC (fonts-noto-cjk): proportional Latin of like widths
//   宋体 (SimSun)              -> AR PL UMing CN (fonts-arphic-uming): a Ming face whose Latin, like
//                                SimSun's, is half as wide as a Han character
//   楷体 (KaiTi)               -> AR PL UKai CN (fonts-arphic-ukai): a Kai face, Latin half width too
//   MS Sans Serif             -> Tahoma, Wine's (fonts-wine): the face Windows itself puts in the
//                                place of MS Sans Serif in dialogs, with its digit and letter widths
// Sizes are in pixels, as the layout gives them.
namespace Fonts {
QFont yaHei(int pixels, bool bold = false);       // 微软雅黑
QFont songTi(int pixels, bool bold = false);      // 宋体
QFont kaiTi(int pixels, bool bold = false);       // 楷体
QFont msSansSerif(int pixels, bool bold = false); // MS Sans Serif

// The faces of the layout of which the system has neither the Windows face nor its stand-in,
// each as "宋体 (fonts-arphic-uming)" (the Debian package of the stand-in), in layout order.
// Their texts fall back to another face (or, without any CJK face, show as boxes).
QStringList missingFaces(const std::function<bool(const QString& family)>& hasFamily);
// The same for this system's font database (needs the application object).
QStringList missingFaces();
} // namespace Fonts
