/*
 * Shows the texts of a CountdownOutput: the date line in one group, the start, clock and countdown
 * on digit panels in another. Both views take the current texts once in the constructor and then
 * follow textChanged, which carries all kinds of text, so each picks its own by the Text value.
 * Neither calculates or formats anything. In the other direction there is only the stop button's
 * click, sent on as stopDisplayClicked.
 */
#include "app/views/panelsview.h"

#include "platform/logcategories.h"
#include "widgets/controlnames.h"
#include "widgets/digitpanel.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"

#include <QLabel>
#include <QPushButton>

namespace {

// The captions beside the panels, and the design text of the date line.
const QString kStartCaption = QStringLiteral("开播");
const QString kClockCaption = QStringLiteral("标准");
const QString kCountdownCaption = QStringLiteral("倒计");
const QString kDurationCaption = QStringLiteral("时长");
const QString kStopDisplayCaption = QStringLiteral("Button2");
const QString kDesignDateLine = QStringLiteral("2024年07月02日 星期二");

} // namespace

using namespace FormWidgets;

DateView::DateView(CountdownOutput& output, QWidget* parent) : QGroupBox(parent)
{
    // The parent is used at once, so it must not be null, although a Qt widget can usually be made
    // without one.
    setFont(parent->font());
    setGeometry(8, 2, 673, 81);
    m_dateLine = new DigitPanel(DigitPanel::Bevel::None, this);
    m_dateLine->setFont(Fonts::yaHei(56));
    m_dateLine->setStyleSheet(Palette::GreyText);
    m_dateLine->setGeometry(8, 10, 649, 55);
    // Holds the place only until the output's own date line replaces it further down in this
    // constructor.
    m_dateLine->setText(kDesignDateLine);
    NameControls({{this, "GroupBox3"}, {m_dateLine, "Panel4"}});

    m_dateLine->setText(output.text(CountdownOutput::Text::DateLine));
    // The lambda runs for each changed text, clock and countdown included, and lets all but the
    // date line pass. With this view as the context, the connection ends when the view does.
    connect(&output, &CountdownOutput::textChanged, this,
            [this](CountdownOutput::Text which, const QString& text) {
                if (which == CountdownOutput::Text::DateLine)
                    m_dateLine->setText(text);
            });
}

CountdownView::CountdownView(CountdownOutput& output, QWidget* parent) : QGroupBox(parent)
{
    // As in DateView, the parent must not be null.
    setFont(parent->font());
    setGeometry(10, 80, 327, 257);
    const QFont bigLabel = Fonts::songTi(35, true);
    m_startCaption = label(this, kStartCaption, 17, 25, bigLabel);
    m_startPanel = digitPanel(this, {97, 12, 220, 62});
    m_clockCaption = label(this, kClockCaption, 17, 99, bigLabel);
    m_clockPanel = digitPanel(this, {97, 86, 220, 62});
    m_countdownCaption = label(this, kCountdownCaption, 17, 176, bigLabel);
    m_countdownPanel = digitPanel(this, {97, 163, 220, 62});
    m_durationCaption = label(this, kDurationCaption, 17, 253, bigLabel);
    m_durationCaption->hide();
    // This row ends at 240 + 62 = 302 and the stop button begins at 300, both past the group's
    // height of 257. Bringing them into view takes a taller group, not just a call to show them.
    m_durationPanel = digitPanel(this, {97, 240, 220, 62});
    m_durationPanel->hide();
    m_stopDisplayButton = button(this, kStopDisplayCaption, {17, 300, 75, 25});
    m_stopDisplayButton->hide();
    NameControls({{this, "GroupBox1"},
                  {m_clockPanel, "Panel1"},
                  {m_startPanel, "Panel2"},
                  {m_countdownPanel, "Panel3"},
                  {m_durationPanel, "Panel8"},
                  {m_startCaption, "Label1"},
                  {m_clockCaption, "Label2"},
                  {m_countdownCaption, "Label3"},
                  {m_durationCaption, "Label15"},
                  {m_stopDisplayButton, "Button2"}});

    // The first texts take the same way as later ones, through show, so the choice of panel is
    // written once. The duration is filled in too, although its panel is hidden.
    for (const auto which : {CountdownOutput::Text::Clock, CountdownOutput::Text::Start,
                             CountdownOutput::Text::Countdown, CountdownOutput::Text::Duration})
        show(which, output.text(which));
    connect(&output, &CountdownOutput::textChanged, this, &CountdownView::show);
    connect(m_stopDisplayButton, &QPushButton::clicked, this, &CountdownView::stopDisplay);
}

// This name hides QWidget::show() in the class: to make the view itself visible, call
// setVisible(true) or go through a QWidget pointer.
void CountdownView::show(CountdownOutput::Text which, const QString& text)
{
    // There is no default branch, so a compiler that checks enum switches can point here when Text
    // gains a value.
    switch (which) {
    case CountdownOutput::Text::Clock:
        m_clockPanel->setText(text);
        break;
    case CountdownOutput::Text::Start:
        m_startPanel->setText(text);
        break;
    case CountdownOutput::Text::Countdown:
        m_countdownPanel->setText(text);
        break;
    case CountdownOutput::Text::Duration:
        m_durationPanel->setText(text);
        break;
    case CountdownOutput::Text::DateLine:   // DateView's
    case CountdownOutput::Text::BegunCount: // SettingsView's
        break;
    }
}

void CountdownView::stopDisplay()
{
    qCInfo(lcApp).noquote() << "operator:" << m_stopDisplayButton->text();
    // The view stops nothing itself and no text is cleared here; what follows is up to whoever
    // connects to the signal.
    emit stopDisplayClicked();
}
