#pragma once

#include <QLabel>

// A panel of big digits (or the date line). Its text is set only when it differs, so a timer that
// rewrites the same text causes no repaint; and when a time moves on a second, only the part of
// the panel from the first digit that changed is repainted, not the whole text.
class DigitPanel : public QLabel {
    Q_OBJECT
public:
    enum class Bevel { None, LoweredInner };
    explicit DigitPanel(Bevel bevel, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return QLabel::text(); }

    // The part of the panel that can look different with the text `after` than with `before`:
    // from just before the first character that differs to the right end of the contents; the
    // whole contents unless both texts are made of digits, colons and spaces (the texts whose
    // glyphs before the change are sure to stay as they are).
    QRect changedPart(const QString& before, const QString& after) const;
};
