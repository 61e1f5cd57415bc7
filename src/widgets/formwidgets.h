#pragma once

// The small builders both windows lay their controls out with: each control at its place in
// pixels, in the font it is given (none: the font of its parent). Their colours: palette.h.
#include "widgets/palette.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <optional>

class DigitPanel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace FormWidgets {

// A label as wide as its text, its top left corner at (x, y).
QLabel* label(QWidget* parent, const QString& text, int x, int y, const std::optional<QFont>& font = {});
QLineEdit* edit(QWidget* parent, const QString& text, const QRect& place,
                const std::optional<QFont>& font = {});
// A button; red: its caption in red.
QPushButton* button(QWidget* parent, const QString& text, const QRect& place,
                    const std::optional<QFont>& font = {}, bool red = false);
QGroupBox* group(QWidget* parent, const QString& title, const QRect& place, const QFont& font);
// One of the big grey digit panels of the main window, showing "88:88:88" until the first tick.
DigitPanel* digitPanel(QWidget* parent, const QRect& place);
// A red "00:00:00" entry of a time of day.
QLineEdit* timeEdit(QWidget* parent, const QString& text, const QRect& place);

} // namespace FormWidgets
