#include "widgets/digitpanel.h"

#include <QFontMetrics>

namespace {

// Digits, colons and spaces: the characters of a time, none of any script, so the font and the
// shaping of a character do not depend on the others (a letter anywhere makes the line Latin
// and may draw every character in another font).
bool isTimeText(const QString& s)
{
    for (const QChar c : s)
        if (!(c.isDigit() && c.unicode() < 0x80) && c != u':' && c != u' ')
            return false;
    return true;
}

} // namespace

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

QRect DigitPanel::changedPart(const QString& before, const QString& after) const
{
    const QRect contents = contentsRect();
    if (!isTimeText(before) || !isTimeText(after) || layoutDirection() != Qt::LeftToRight ||
        alignment() != (Qt::AlignLeft | Qt::AlignVCenter))
        return contents;
    qsizetype same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same])
        ++same;
    // The text starts at the left of the contents or a little right of it (the label's indent);
    // the character before the first change is repainted too, so that a kerning pair is
    // covered, and so is any glyph from there on that reaches left of its place, with two pixels
    // for the antialiased edge.
    const QFontMetrics metrics(font());
    const qsizetype from = qMax<qsizetype>(0, same - 1);
    int bearing = 0;
    for (const QString* s : {&before, &after})
        for (qsizetype i = from; i < s->size(); ++i)
            bearing = qMin(bearing, metrics.leftBearing(s->at(i)));
    const int left = contents.left() + metrics.horizontalAdvance(after.left(from)) + bearing - 2;
    return QRect(QPoint(qMax(left, contents.left()), contents.top()), contents.bottomRight());
}

void DigitPanel::setText(const QString& text)
{
    const QString before = QLabel::text();
    if (text == before)
        return;
    // QLabel asks for a repaint of all its contents; the part that can change is enough. The
    // updates are held for the moment of the call only (the panel has no children to tell).
    const QRect part = changedPart(before, text);
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    if (!held)
        update(part);
}
