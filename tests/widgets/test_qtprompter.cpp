// The real boxes: each kind of box as the operator gets it, its icon, buttons, title and text,
// answered by pressing one of its buttons while it is open.
#include "expectedtexts.h"
#include "widgets/qtprompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Opens each kind of box for real and compares what it shows with the expectations of a data row.
// A call to the prompter blocks until its box is closed, so the test first sets up a timer object
// that fires during that wait, copies the box's properties into a shared record and presses a
// button. Once the call returns, the record and the returned answer are checked. The declarations
// here let the box's enum types serve as test data columns.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

namespace {
// `seen` is needed beside the other fields: NoIcon, the value before any box, is also what the
// plain message row expects.
struct SeenBox {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString title;
    QString text;
};

// Waits, inside the box's own event loop, for the box to open, notes what it shows and presses
// `answer` (or, when the box has no such button, closes it so that the test cannot hang).
class BoxAnswerer : public QObject {
public:
    // Must be constructed before the box is opened, as the opening call does not return until the
    // box closes. `seen` is not owned and has to outlive this object.
    BoxAnswerer(QMessageBox::StandardButton answer, SeenBox* seen) : m_answer(answer), m_seen(seen)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Only the first box is answered; no later tick can press again.
        m_timer.stop();
        // Everything is noted before the click, because the click ends the box and it may be gone
        // afterwards.
        m_seen->seen = true;
        m_seen->icon = box->icon();
        m_seen->buttons = box->standardButtons();
        m_seen->defaultButton =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        m_seen->title = box->windowTitle();
        m_seen->text = box->text();
        if (QAbstractButton* b = box->button(m_answer))
            b->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton m_answer;
    SeenBox* m_seen;
    QTimer m_timer;
};
} // namespace

class TestQtPrompter : public QObject {
    Q_OBJECT
private slots:
    void eachKindOfBox_data();
    void eachKindOfBox();
};

void TestQtPrompter::eachKindOfBox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QMessageBox::StandardButton>("press");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<bool>("result"); // what confirm() gives back

    // Typed as the flag set: a single enum value streamed into a StandardButtons column would be a
    // type mismatch.
    const QMessageBox::StandardButtons ok = QMessageBox::Ok;
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("information") << "information" << QMessageBox::Ok << QMessageBox::Information << ok
                                 << false;
    QTest::newRow("message: plain") << "message" << QMessageBox::Ok << QMessageBox::NoIcon << ok << false;
    QTest::newRow("error") << "error" << QMessageBox::Ok << QMessageBox::Critical << ok << false;
    QTest::newRow("confirm, Yes") << "confirm" << QMessageBox::Yes << QMessageBox::Question << yesNo << true;
    QTest::newRow("confirm, No") << "confirm" << QMessageBox::No << QMessageBox::Question << yesNo << false;
}

void TestQtPrompter::eachKindOfBox()
{
    QFETCH(QString, kind);
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(bool, result);

    QWidget parent;
    parent.show();
    QtPrompter prompter(&parent);
    SeenBox seen;
    BoxAnswerer answerer(press, &seen);
    const QString text = ExpectedText::kNoModuleSelected;
    // Only confirm() changes this, so the rows of the other kinds expect false.
    bool answer = false;
    if (kind == QLatin1String("information"))
        prompter.information(text);
    else if (kind == QLatin1String("message"))
        prompter.message(text);
    else if (kind == QLatin1String("error"))
        prompter.error(text);
    else
        answer = prompter.confirm(text);

    QVERIFY2(seen.seen, "no box was shown");
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.buttons, buttons);
    // The default follows from the kind of box, not from the button pressed: the row that answers
    // No still expects Yes.
    QCOMPARE(seen.defaultButton, buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
    QCOMPARE(seen.title, ExpectedText::kBoxTitle);
    QCOMPARE(seen.text, text);
    QCOMPARE(answer, result);
}

QTEST_MAIN(TestQtPrompter)
#include "test_qtprompter.moc"
