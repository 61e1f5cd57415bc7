/*
 * Paints a centred circle in the current colour; setColor asks for a repaint only when the colour
 * differs.
 */
#include "widgets/statuslamp.h"

#include <QPainter>

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent) {}

void StatusLamp::setColor(const QColor& color)
{
    if (m_pen == color && m_brush == color)
        return;
    m_pen = color;
    m_brush = color;
    update();
}

void StatusLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_pen, 1));
    p.setBrush(m_brush);
    // A 20 by 16 widget gets a 14-pixel circle at (3, 1).
    const int d = std::min(width(), height()) - 2;
    p.drawEllipse(QRect((width() - d) / 2, (height() - d) / 2, d, d));
}
