#pragma once

#include <QLabel>

// A panel of big digits (or the date line). Its text is set only when it differs, so a timer that
// rewrites the same text every 20 ms causes no repaint.
class DigitPanel : public QLabel {
    Q_OBJECT
public:
    enum class Bevel { None, LoweredInner };
    explicit DigitPanel(Bevel bevel, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return QLabel::text(); }
};
