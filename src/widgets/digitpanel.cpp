#include "widgets/digitpanel.h"

DigitPanel::DigitPanel(Bevel bevel, QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
    if (bevel == Bevel::LoweredInner) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    }
    // The whole panel is painted by the widget itself, so an update never shows the parent
    // through it: together with Qt's backing store this is the off-screen drawing the digits need.
    setAutoFillBackground(true);
}

void DigitPanel::setText(const QString& text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
}
