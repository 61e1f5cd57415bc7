// A digit panel repaints only the part of itself from the first character that changed: every
// pixel in which the full drawings of the text before and after differ must lie in the part
// repainted, whatever the text moved from and to, so the screen shows exactly what a full repaint
// would draw.
#include "widgets/digitpanel.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"
#include "widgets/palette.h"

#include <QImage>
#include <QPaintEvent>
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

} // namespace

class TestDigitPanel : public QObject {
    Q_OBJECT
private slots:
    void repaintsAllThatChanged_data();
    void repaintsAllThatChanged();
};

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
    DigitPanel* panel = nullptr;
    if (dateLine) {
        panel = new DigitPanel(DigitPanel::Bevel::None, &window);
        panel->setFont(Fonts::yaHei(56));
        panel->setStyleSheet(Palette::GreyText);
        panel->setGeometry(8, 10, 380, 55);
    } else {
        panel = FormWidgets::digitPanel(&window, {97, 86, 220, 62});
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintedRegion painted(panel);
    const auto drawn = [&] { return panel->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const QString& text : texts) {
        const QImage before = drawn();
        const bool same = text == panel->text();
        painted.region = QRegion();
        painted.listening = true;
        panel->setText(text);
        QCOMPARE(panel->text(), text);
        if (!same)
            QTRY_VERIFY_WITH_TIMEOUT(!painted.region.isEmpty(), 5000);
        painted.listening = false;
        const QImage after = drawn();
        QCOMPARE(after.size(), before.size());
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

QTEST_MAIN(TestDigitPanel)
#include "test_digitpanel.moc"
