/*
 * Makes plain Qt controls one at a time: each function creates a widget as a child of the given
 * parent, dresses it and hands back a raw pointer. The parent owns the child and deletes it, so a
 * caller keeps the pointer only to reach the control later. Nothing is shared between the calls.
 */
#include "widgets/formwidgets.h"

#include "widgets/digitpanel.h"
#include "widgets/fonts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace FormWidgets {

QLabel* label(QWidget* parent, const QString& text, int x, int y, const std::optional<QFont>& font)
{
    auto* l = new QLabel(text, parent);
    if (font)
        l->setFont(*font);
    // Measured after the font is set, because the size comes from the text in the current font. A
    // later setText or setFont does not resize the label.
    l->adjustSize();
    l->move(x, y);
    return l;
}

QLineEdit* edit(QWidget* parent, const QString& text, const QRect& place, const std::optional<QFont>& font)
{
    auto* e = new QLineEdit(text, parent);
    if (font)
        e->setFont(*font);
    e->setGeometry(place);
    return e;
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& place,
                    const std::optional<QFont>& font, bool red)
{
    auto* b = new QPushButton(text, parent);
    if (font)
        b->setFont(*font);
    b->setGeometry(place);
    if (red)
        b->setStyleSheet(Palette::RedText);
    return b;
}

QGroupBox* group(QWidget* parent, const QString& title, const QRect& place, const QFont& font)
{
    auto* g = new QGroupBox(title, parent);
    g->setFont(font);
    g->setGeometry(place);
    return g;
}

DigitPanel* digitPanel(QWidget* parent, const QRect& place)
{
    auto* p = new DigitPanel(DigitPanel::Bevel::LoweredInner, parent);
    p->setFont(Fonts::yaHei(48, true));
    p->setStyleSheet(Palette::GreyText);
    p->setGeometry(place);
    // Its size is fixed, so a new text asks the form for no new layout (QLabel asks the parent
    // once per text otherwise: an event posted every second).
    p->setFixedSize(place.size());
    p->setText(QStringLiteral("88:88:88"));
    return p;
}

QLineEdit* timeEdit(QWidget* parent, const QString& text, const QRect& place)
{
    auto* e = new QLineEdit(parent);
    e->setFont(Fonts::songTi(16));
    e->setStyleSheet(Palette::RedText);
    // Set before the text, so that the text is fitted into the mask. A 0 allows a digit without
    // demanding one: an entry left blank reads back as "::".
    e->setInputMask(QStringLiteral("00:00:00"));
    e->setMaxLength(8);
    e->setText(text);
    e->setGeometry(place);
    return e;
}

} // namespace FormWidgets
