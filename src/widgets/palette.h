#pragma once

// The colours of both windows: the lamps of the channels and the coloured texts.
#include <QColor>
#include <QString>

namespace Palette {
inline const QColor LampOff(255, 0, 0); // a channel that is closed
inline const QColor LampOn(0, 255, 0);  // a channel that is open
inline const QString RedText = QStringLiteral("color: rgb(255, 0, 0);");
inline const QString GreyText = QStringLiteral("color: rgb(128, 128, 128);");
} // namespace Palette
