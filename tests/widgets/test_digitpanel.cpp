// A digit panel draws a time itself and repaints only the characters that changed: its drawing
// must be a QLabel's, pixel for pixel; every pixel in which the full drawings of the text before
// and after differ must lie in the part repainted, whatever the text moved from and to; and what
// the screen shows after those partial repaints must be exactly what a full repaint draws.
#include "widgets/digitpanel.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"
#include "widgets/palette.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

// The regions of the paint events a widget gets while it is listened to.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* w) { w->installEventFilter(this); }
    bool listening = false;
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (listening && e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// The panels of the window: a time panel (bold, bevelled, grey) or the date line.
void MakeLikePanel(QLabel* label, bool dateLine)
{
    if (dateLine) {
        label->setFont(Fonts::yaHei(56));
        label->setGeometry(8, 10, 380, 55);
    } else {
        label->setFont(Fonts::yaHei(48, true));
        label->setGeometry(97, 86, 220, 62);
    }
    label->setStyleSheet(Palette::GreyText);
}

DigitPanel* NewPanel(QWidget* parent, bool dateLine)
{
    if (!dateLine)
        return FormWidgets::digitPanel(parent, {97, 86, 220, 62});
    auto* panel = new DigitPanel(DigitPanel::Bevel::None, parent);
    MakeLikePanel(panel, true);
    return panel;
}

// A plain QLabel set up as the panel is: what the panel drew when it was one.
QLabel* NewPlainLabel(QWidget* parent, bool dateLine)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    if (!dateLine) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    label->setAutoFillBackground(true);
    MakeLikePanel(label, dateLine);
    return label;
}

QImage Drawn(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const QStringList kTimes{"12:34:56", "12:34:57", "09:59:59", "10:00:00",    "19:59:59", "20:00:00",
                         "00:00:01", "00:00:00", "11:11:11", "88:88:88",    "23:59:59", "01:07:41",
                         "12:34",    "1",        " 1: 2",    "12:34:56:78", "  ",       ""};

} // namespace

class TestDigitPanel : public QObject {
    Q_OBJECT
private slots:
    void drawsAsQLabel_data();
    void drawsAsQLabel();
    void repaintsAllThatChanged_data();
    void repaintsAllThatChanged();
    void screenShowsFullDrawing_data();
    void screenShowsFullDrawing();
};

void TestDigitPanel::drawsAsQLabel_data()
{
    QTest::addColumn<bool>("dateLine");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("time panel, times") << false << kTimes;
    QTest::newRow("time panel, not a time") << false << QStringList{"11:11:1W", "iiiiW", "-12:00", "1.5"};
    QTest::newRow("date line") << true
                               << (kTimes + QStringList{"2024年07月02日 星期二", "2025年01月01日 星期三"});
}

void TestDigitPanel::drawsAsQLabel()
{
    QFETCH(bool, dateLine);
    QFETCH(QStringList, texts);
    QWidget window;
    window.resize(400, 200);
    DigitPanel* panel = NewPanel(&window, dateLine);
    QLabel* plain = NewPlainLabel(&window, dateLine);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const QString& text : texts) {
        panel->setText(text);
        plain->setText(text);
        const QImage drawn = Drawn(panel);
        QVERIFY2(drawn == Drawn(plain), qPrintable(text));
        // the same once more, from the glyphs the panel keeps for the text
        QVERIFY2(Drawn(panel) == drawn, qPrintable(text));
    }
}

void TestDigitPanel::repaintsAllThatChanged_data()
{
    QTest::addColumn<bool>("dateLine");
    QTest::addColumn<QStringList>("texts"); // shown one after the other
    QTest::newRow("seconds") << false << QStringList{"12:34:56", "12:34:57", "12:34:58", "12:34:59"};
    QTest::newRow("minute and hour roll over")
        << false << QStringList{"09:59:58", "09:59:59", "10:00:00", "10:00:01", "19:59:59", "20:00:00"};
    QTest::newRow("countdown to the slot and the next")
        << false << QStringList{"00:00:02", "00:00:01", "00:00:00", "01:59:59", "11:11:11", "00:00:00"};
    QTest::newRow("design text, then the time") << false << QStringList{"88:88:88", "23:59:59", "88:88:88"};
    QTest::newRow("first character differs") << false << QStringList{"12:00:00", "22:00:00", "02:00:00"};
    QTest::newRow("shorter, longer, empty")
        << false << QStringList{"12:34:56", "12:34", "12:34:56:78", "", "1"};
    // A letter puts the whole line in a script of its own, whose font may differ.
    QTest::newRow("not a time") << false
                                << QStringList{"11:11:11", "11:11:1W", "11:11:1i", "iiiiW", "11:11:11"};
    QTest::newRow("date line, next day") << true
                                         << QStringList{"2024年07月02日 星期二", "2024年07月03日 星期三",
                                                        "2024年12月31日 星期二", "2025年01月01日 星期三"};
}

void TestDigitPanel::repaintsAllThatChanged()
{
    QFETCH(bool, dateLine);
    QFETCH(QStringList, texts);
    QWidget window;
    window.resize(400, 200);
    DigitPanel* panel = NewPanel(&window, dateLine);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintedRegion painted(panel);
    const auto drawn = [&] { return panel->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const QString& text : texts) {
        // Whatever repaint the last text asked for is done before this one is listened to.
        QCoreApplication::sendPostedEvents();
        const QImage before = drawn();
        painted.region = QRegion();
        painted.listening = true;
        panel->setText(text);
        QCOMPARE(panel->text(), text);
        painted.listening = false;
        // The full drawing of the new text, before the repaint it asked for: the grab paints a
        // pixmap of its own, not the screen.
        const QImage after = drawn();
        QCOMPARE(after.size(), before.size());
        painted.listening = true;
        if (after != before) // a change beyond the panel's edge (a wide font) needs no repaint
            QTRY_VERIFY_WITH_TIMEOUT(!painted.region.isEmpty(), 5000);
        painted.listening = false;
        QRect outside; // the pixels that changed but were not repainted
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y) && !painted.region.contains(QPoint(x, y)))
                    outside |= QRect(x, y, 1, 1);
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("%1: %2,%3 %4x%5 not repainted")
                                                   .arg(text)
                                                   .arg(outside.x())
                                                   .arg(outside.y())
                                                   .arg(outside.width())
                                                   .arg(outside.height())));
    }
}

void TestDigitPanel::screenShowsFullDrawing_data()
{
    QTest::addColumn<bool>("dateLine");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("time panel") << false << kTimes;
    QTest::newRow("date line") << true
                               << QStringList{"2024年07月02日 星期二", "00:00:01", "00:00:02",
                                              "2024年07月03日 星期三"};
}

// The window as the screen has it, after the panel's partial repaints, against a full drawing
// of the panel (the offscreen platform photographs its backing store).
void TestDigitPanel::screenShowsFullDrawing()
{
    QFETCH(bool, dateLine);
    QFETCH(QStringList, texts);
    QWidget window;
    window.resize(400, 200);
    DigitPanel* panel = NewPanel(&window, dateLine);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintedRegion painted(panel);
    const auto onScreen = [&] {
        return window.screen()
            ->grabWindow(window.winId(), panel->x(), panel->y(), panel->width(), panel->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    if (onScreen().size() != panel->size())
        QSKIP("this platform does not photograph its windows");
    for (const QString& text : texts) {
        QCoreApplication::sendPostedEvents(); // the last text's repaint done
        const QImage shown = onScreen();
        painted.region = QRegion();
        painted.listening = true;
        panel->setText(text);
        painted.listening = false;
        const QImage drawing = Drawn(panel); // of the new text, in a pixmap of its own
        painted.listening = true;
        if (drawing != shown) // a change beyond the panel's edge (a wide font) needs no repaint
            QTRY_VERIFY_WITH_TIMEOUT(!painted.region.isEmpty(), 5000);
        painted.listening = false;
        QVERIFY2(onScreen() == drawing, qPrintable(text));
    }
}

QTEST_MAIN(TestDigitPanel)
#include "test_digitpanel.moc"
