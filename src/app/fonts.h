#pragma once

#include <QFont>

// The Windows faces of the layout, with Debian's Noto CJK faces standing in where they are missing.
// Sizes are in pixels, as the layout gives them.
namespace Fonts {
QFont yaHei(int pixels, bool bold = false);       // 微软雅黑
QFont songTi(int pixels, bool bold = false);      // 宋体
QFont kaiTi(int pixels, bool bold = false);       // 楷体
QFont msSansSerif(int pixels, bool bold = false); // MS Sans Serif
} // namespace Fonts
