// Every caption, label, button text, grid header and the longest texts a cell or entry holds
// fit their controls, measured with the font each control really has (the faces this platform
// picks) against the room the control gives its text. Nothing here depends on the platform: the
// same table runs wherever the program does.
#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "mainwindowfixture.h"
#include "modules/modulepacket.h"
#include "widgets/digitpanel.h"
#include "widgets/stringgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

// A line edit keeps this much space on each side of its text inside its frame.
constexpr int kLineEditMargin = 2;

QChar widestOf(const QFontMetrics& fm, const QString& chars)
{
    QChar widest = chars.front();
    for (const QChar c : chars)
        if (fm.horizontalAdvance(c) > fm.horizontalAdvance(widest))
            widest = c;
    return widest;
}

// How far a text's ink reaches from where it starts: what a control that cuts its text at its
// edge must give it (the blank side bearing after the last character may be cut unseen).
int inkWidth(const QFontMetrics& fm, const QString& text)
{
    return fm.tightBoundingRect(text).right() + 1;
}

// The room a control gives a one-line text, in pixels.
int lineEditRoom(QLineEdit* e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QRect r =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    return r.width() - 2 * kLineEditMargin;
}

int buttonRoom(QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.rect = b->rect();
    opt.text = b->text();
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
}

int comboRoom(QComboBox* c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.rect = c->rect();
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    QStyle* style = c->style();
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // An editable box's text is a line edit in that field, which cuts it. A list's text is drawn
    // from 1 pixel inside the field on, uncut: it may run on until the arrow begins.
    if (c->isEditable())
        return field.width() - 2 * kLineEditMargin;
    const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, c);
    return arrow.left() - (field.left() + 1);
}

// The room inside a label or panel: its contents, less the indent a framed label gives its text.
int labelRoom(QLabel* l)
{
    int indent = l->indent();
    if (indent < 0)
        indent = l->frameWidth() > 0 ? QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return l->contentsRect().width() - 2 * l->margin() - indent;
}

} // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void facesMatchTheOriginalWidths();
    void controlText_data();
    void controlText();
    void labelBesideItsControl_data();
    void labelBesideItsControl();
    void gridHeaders_data();
    void gridHeaders();
    void longestCellTexts_data();
    void longestCellTexts();
    void aLongModuleNameShowsItsBeginning();
    void wrappedNoteFitsItsLines();

private:
    QWidget* window(const QString& which) const
    {
        return which == QLatin1String("main") ? static_cast<QWidget*>(m_main.window.get())
                                              : m_moduleWindow.get();
    }
    template <typename T> T* control(const QString& which, const QString& name) const
    {
        T* w = window(which)->findChild<T*>(name);
        if (!w)
            qWarning("no %s in the %s window", qPrintable(name), qPrintable(which));
        return w;
    }
    // Shows record 1 of the module window with `fill` applied, and returns its row's texts.
    QStringList moduleRow(const std::function<void(ModulePacket&)>& fill);

    // Nothing stored: the main window shows the texts it was designed with.
    MainWindowFixture m_main{MainWindowFixture::DataFile::AsDesigned};
    std::unique_ptr<ModuleWindow> m_moduleWindow;
    QUdpSocket m_moduleSink; // where the module window's searches go, on loopback
};

void TestTextFit::initTestCase()
{
    m_main.prompter.strict = false; // the start-up box about the empty schedule
    m_main.start(MainWindowFixture::StartupBoxes::Keep);
    QVERIFY(m_moduleSink.bind(QHostAddress::LocalHost, 0));
    ModuleWindowServices services;
    services.prompter = &m_main.prompter;
    services.timers = &m_main.timers;
    services.socket.localPort = 0;
    services.socket.broadcastAddress = QHostAddress::LocalHost;
    services.socket.destinationPort = m_moduleSink.localPort();
    m_moduleWindow = std::make_unique<ModuleWindow>(services);
    m_main.window->show();
    m_moduleWindow->show();
    // Measuring needs faces: a platform that offers none (Qt's offscreen platform on Windows
    // reads a font folder, and Wine's is empty) can only draw boxes.
    if (QFontDatabase::families().isEmpty() || QFontInfo(m_moduleWindow->font()).family().isEmpty())
        QSKIP("this platform offers no fonts to measure with (on Windows, QT_QPA_FONTDIR names the folder)");
    QVERIFY(QTest::qWaitForWindowExposed(m_main.window.get()));
    QVERIFY(QTest::qWaitForWindowExposed(m_moduleWindow.get()));
}

void TestTextFit::cleanupTestCase()
{
    m_moduleWindow.reset();
    m_main.window.reset();
}

// The faces picked here, with the widths that decide whether a MAC text fits: printed so that a
// failure on another platform shows what that platform picked.
void TestTextFit::facesMatchTheOriginalWidths()
{
    const QFont windowFont = m_moduleWindow->font();
    const QFont gridFont = Control<StringGrid>(*m_moduleWindow, "StringGrid1")->font();
    const QFontMetrics window(windowFont);
    const QFontMetrics grid(gridFont);
    qInfo("window face %s %dpx: \"84:C2:E4:00:00:01\" %d px; grid face %s %dpx: %d px",
          qPrintable(QFontInfo(windowFont).family()), windowFont.pixelSize(),
          window.horizontalAdvance(QStringLiteral("84:C2:E4:00:00:01")),
          qPrintable(QFontInfo(gridFont).family()), gridFont.pixelSize(),
          grid.horizontalAdvance(QStringLiteral("84:C2:E4:00:00:01")));
    // Sizes stay those of the layout, whatever face stands in.
    QCOMPARE(windowFont.pixelSize(), 11);
    QCOMPARE(gridFont.pixelSize(), 11);
    QCOMPARE(m_main.window->font().pixelSize(), 11);
    // The digits of "MS Sans Serif" at 11 pixels are 6 pixels wide; a face whose digits are wider
    // is the one that cut the MAC texts.
    QVERIFY2(window.horizontalAdvance(QStringLiteral("0123456789")) <= 62,
             qPrintable(QStringLiteral("digits of %1: %2 px")
                            .arg(QFontInfo(windowFont).family())
                            .arg(window.horizontalAdvance(QStringLiteral("0123456789")))));
}

void TestTextFit::controlText_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // empty: the control's own text, or each of its items

    const QString own;
    // main window
    for (const char* b : {"Button1", "Button3", "Button4", "Button5", "Button6", "Button7", "BitBtn1"})
        QTest::newRow(qPrintable(QStringLiteral("main %1").arg(b))) << "main" << b << own;
    QTest::newRow("main Button1 modify") << "main"
                                         << "Button1" << ExpectedText::kModifyCaption;
    QTest::newRow("main Button7 stop") << "main"
                                       << "Button7" << QStringLiteral("停止自动校时");
    QTest::newRow("main BitBtn1 close") << "main"
                                        << "BitBtn1" << ExpectedText::kNetworkCloseCaption;
    for (const char* g : {"GroupBox6", "GroupBox7", "GroupBox8"})
        QTest::newRow(qPrintable(QStringLiteral("main %1").arg(g))) << "main" << g << own;
    for (const char* e : {"Edit1", "Edit2", "Edit4", "Edit5", "Edit6", "MaskEdit1", "MaskEdit2"})
        QTest::newRow(qPrintable(QStringLiteral("main %1").arg(e))) << "main" << e << own;
    // The data file box was laid out for "D:/config.ini"; a longer path (a chosen file, or the
    // per-user default off Windows) scrolls to its end, the file's name.
    QTest::newRow("main Edit3 design-time path") << "main"
                                                 << "Edit3" << QStringLiteral("D:/config.ini");
    QTest::newRow("main Edit5 longest address") << "main"
                                                << "Edit5" << QStringLiteral("255.255.255.255");
    QTest::newRow("main MaskEdit1 23:58:58") << "main"
                                             << "MaskEdit1" << QStringLiteral("23:58:58");
    QTest::newRow("main ComboBox2 items") << "main"
                                          << "ComboBox2" << own;
    for (const char* p : {"Panel1", "Panel2", "Panel3"})
        QTest::newRow(qPrintable(QStringLiteral("main %1").arg(p))) << "main" << p << own;
    QTest::newRow("main Panel4 date line") << "main"
                                           << "Panel4" << QStringLiteral("2024年12月28日 星期三");
    // module window
    for (const char* b : {"Button1", "Button2", "Button3", "Button4"})
        QTest::newRow(qPrintable(QStringLiteral("module %1").arg(b))) << "module" << b << own;
    QTest::newRow("module GroupBox1") << "module"
                                      << "GroupBox1" << own;
    for (const char* e : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7"})
        QTest::newRow(qPrintable(QStringLiteral("module %1").arg(e))) << "module" << e << own;
    for (const char* e : {"Edit2", "Edit3", "Edit4", "Edit5"})
        QTest::newRow(qPrintable(QStringLiteral("module %1 longest address").arg(e)))
            << "module" << e << QStringLiteral("255.255.255.255");
    QTest::newRow("module Edit6 65535") << "module"
                                        << "Edit6" << QStringLiteral("65535");
    QTest::newRow("module Edit7 65535") << "module"
                                        << "Edit7" << QStringLiteral("65535");
    QTest::newRow("module ComboBox1 items") << "module"
                                            << "ComboBox1" << own;
    // the status line with its longest texts
    for (const QString& s :
         {ExpectedText::kModulesFoundPrefix + "255" + ExpectedText::kModulesFoundSuffix,
          ExpectedText::kModuleWriteFailed, ExpectedText::kModuleResetFailed, ExpectedText::kModuleWriting})
        QTest::newRow(qPrintable(QStringLiteral("module Label9 %1").arg(s))) << "module"
                                                                             << "Label9" << s;
    QTest::newRow("module Label10") << "module"
                                    << "Label10" << own;
}

void TestTextFit::controlText()
{
    QFETCH(QString, which);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QWidget* w = control<QWidget>(which, name);
    QVERIFY(w);
    const QFontMetrics fm(w->font());
    QStringList texts;
    int room = 0;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        texts << (text.isEmpty() ? b->text() : text);
        room = buttonRoom(b);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        texts << (text.isEmpty() ? e->text() : text);
        room = lineEditRoom(e);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
        room = comboRoom(c);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.rect = g->rect();
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        texts << g->title();
        // the caption's place starts where the style puts it and ends at the frame's right edge
        room = g->width() - label.left();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        texts << (text.isEmpty() ? l->text() : text);
        room = labelRoom(l);
    } else {
        QFAIL("no rule for this kind of control");
    }
    for (const QString& t : texts) {
        const int needs = inkWidth(fm, t);
        QVERIFY2(needs <= room,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px in %3, which gives %4 px (%5 %6px)")
                                .arg(t)
                                .arg(needs)
                                .arg(name)
                                .arg(room)
                                .arg(QFontInfo(w->font()).family())
                                .arg(w->font().pixelSize())));
    }
}

// A label stands left of its control: its text must end before the control begins. What counts is
// the ink: the blank right half of a full-width colon may run under the control's frame, as it does
// in the original ("数据文件：" at 10 is 70 pixels wide, Edit3 begins at 79).
void TestTextFit::labelBesideItsControl_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("beside");
    const QList<std::pair<const char*, const char*>> main = {
        {"Label1", "Panel2"},    {"Label2", "Panel1"},   {"Label3", "Panel3"}, {"Label8", "MaskEdit1"},
        {"Label9", "MaskEdit2"}, {"Label16", "Edit3"},   {"Label17", "Edit5"}, {"Label18", "Edit4"},
        {"Label4", "Edit6"},     {"Label7", "Button4"},  {"Label13", "Edit1"}, {"Label12", "ComboBox2"},
        {"Label14", "Edit2"},    {"Label8", "MaskEdit1"}};
    for (const auto& [l, c] : main)
        QTest::newRow(qPrintable(QStringLiteral("main %1").arg(l))) << "main" << l << c;
    const QList<std::pair<const char*, const char*>> module = {
        {"Label1", "Edit1"}, {"Label2", "Edit2"},     {"Label3", "Edit3"},
        {"Label4", "Edit4"}, {"Label5", "ComboBox1"}, {"Label6", "Edit5"},
        {"Label7", "Edit6"}, {"Label11", "Edit7"},    {"Label8", "Label9"}};
    for (const auto& [l, c] : module)
        QTest::newRow(qPrintable(QStringLiteral("module %1").arg(l))) << "module" << l << c;
}

void TestTextFit::labelBesideItsControl()
{
    QFETCH(QString, which);
    QFETCH(QString, label);
    QFETCH(QString, beside);
    auto* l = control<QLabel>(which, label);
    auto* c = control<QWidget>(which, beside);
    QVERIFY(l && c);
    QCOMPARE(l->parentWidget(), c->parentWidget());
    const int ends = l->x() + l->contentsRect().left() + inkWidth(QFontMetrics(l->font()), l->text());
    QVERIFY2(ends <= c->x(), qPrintable(QStringLiteral("\"%1\" ends at %2, %3 begins at %4 (%5 %6px)")
                                            .arg(l->text())
                                            .arg(ends)
                                            .arg(beside)
                                            .arg(c->x())
                                            .arg(QFontInfo(l->font()).family())
                                            .arg(l->font().pixelSize())));
}

void TestTextFit::gridHeaders_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("column");
    for (int c = 0; c < 3; ++c) {
        QTest::newRow(qPrintable(QStringLiteral("main column %1").arg(c))) << "main" << c;
        QTest::newRow(qPrintable(QStringLiteral("module column %1").arg(c))) << "module" << c;
    }
}

void TestTextFit::gridHeaders()
{
    QFETCH(QString, which);
    QFETCH(int, column);
    auto* grid = control<StringGrid>(which, QStringLiteral("StringGrid1"));
    QVERIFY(grid);
    QHeaderView* header = grid->horizontalHeader();
    const QString text = grid->cell(column, 0);
    QVERIFY(!text.isEmpty());
    const int room = header->sectionSize(column) -
                     2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int needs = inkWidth(QFontMetrics(header->font()), text);
    QVERIFY2(
        needs <= room,
        qPrintable(QStringLiteral("\"%1\" needs %2 px, the header gives %3").arg(text).arg(needs).arg(room)));
}

QStringList TestTextFit::moduleRow(const std::function<void(ModulePacket&)>& fill)
{
    // The record comes as the one answer to a search, which lists it in row 1.
    ModulePacket record;
    fill(record);
    record.setAt(ModuleField::Command, ModuleCommand::SearchReply);
    ModuleSession& session = m_moduleWindow->session();
    session.search();
    session.handleDatagram(record.toByteArray());
    if (session.moduleCount() != 1)
        qWarning("the record was not listed");
    const StringGrid* grid = Control<StringGrid>(*m_moduleWindow, "StringGrid1");
    return {grid->cell(0, 1), grid->cell(1, 1), grid->cell(2, 1)};
}

void TestTextFit::longestCellTexts_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("kind");
    QTest::newRow("module MAC text, widest digits") << "module"
                                                    << "mac";
    QTest::newRow("module MAC text 84:C2:E4:00:00:01") << "module"
                                                       << "mac-sample";
    QTest::newRow("module IPv4 text of 15 characters, widest digits") << "module"
                                                                      << "ipv4";
    QTest::newRow("module name SNTP_MODULE11") << "module"
                                               << "name-default";
    QTest::newRow("module name of 16 characters") << "module"
                                                  << "name-16";
    QTest::newRow("module name of 9 Han characters") << "module"
                                                     << "name-han";
    QTest::newRow("main times 23:58:58") << "main"
                                         << "time";
}

void TestTextFit::longestCellTexts()
{
    QFETCH(QString, which);
    QFETCH(QString, kind);
    auto* grid = control<StringGrid>(which, QStringLiteral("StringGrid1"));
    QVERIFY(grid);
    const QFontMetrics fm(grid->font());
    int column = 0;
    QString text;
    if (kind == QLatin1String("mac") || kind == QLatin1String("mac-sample")) {
        // every byte written with the widest hexadecimal digit of this face, or a real address
        const int digit =
            QStringLiteral("0123456789ABCDEF").indexOf(widestOf(fm, QStringLiteral("0123456789ABCDEF")));
        const quint8 b = static_cast<quint8>(digit * 17);
        const MacBytes mac = kind == QLatin1String("mac") ? MacBytes{b, b, b, b, b, b}
                                                          : MacBytes{0x84, 0xC2, 0xE4, 0x00, 0x00, 0x01};
        text = moduleRow([&](ModulePacket& r) { r.setMacAddress(mac); }).at(2);
        column = 2;
        QCOMPARE(text.size(), 17);
    } else if (kind == QLatin1String("ipv4")) {
        // 1dd in each place, d the widest digit: 15 characters, a valid address
        const int d = widestOf(fm, QStringLiteral("0123456789")).digitValue();
        const quint8 octet = static_cast<quint8>(100 + 11 * d);
        text = moduleRow([&](ModulePacket& r) { r.setIpAddress({octet, octet, octet, octet}); }).at(1);
        column = 1;
        QCOMPARE(text.size(), 15);
    } else if (kind.startsWith(QLatin1String("name"))) {
        const QString name = kind == QLatin1String("name-default") ? QStringLiteral("SNTP_MODULE11")
                             : kind == QLatin1String("name-16")    ? QStringLiteral("HALL_CLOCK_NO_01")
                                                                : QStringLiteral("演播厅一号子钟模块");
        text = moduleRow([&](ModulePacket& r) { r.setName(EncodeGbk(name)); }).at(0);
        QCOMPARE(text, name);
    } else {
        grid = Control<StringGrid>(*m_main.window, "StringGrid1");
        grid->setRows(2);
        for (int c = 0; c < 3; ++c)
            grid->setCell(c, 1, QStringLiteral("23:58:58"));
        text = QStringLiteral("23:58:58");
    }
    const int columns = kind == QLatin1String("time") ? 3 : 1;
    for (int c = column; c < column + columns; ++c) {
        const QRect cell = grid->visualRect(grid->model()->index(0, c));
        const int room = cell.width() - StringGrid::kCellTextLeft;
        const int needs = inkWidth(fm, text);
        QVERIFY2(needs <= room, qPrintable(QStringLiteral("\"%1\" needs %2 px, column %3 gives %4 (%5 %6px)")
                                               .arg(text)
                                               .arg(needs)
                                               .arg(c)
                                               .arg(room)
                                               .arg(QFontInfo(grid->font()).family())
                                               .arg(grid->font().pixelSize())));
    }
}

// A name of 64 bytes is shown as its first 55 bytes. No column could hold that much in the
// original either: it shows the beginning, as many characters as fit, and so must this one.
void TestTextFit::aLongModuleNameShowsItsBeginning()
{
    const QString name = QStringLiteral("演播厅一号子钟模块").repeated(4).left(32); // 64 bytes of GBK
    QCOMPARE(EncodeGbk(name).size(), 64);
    const QString shown = moduleRow([&](ModulePacket& r) { r.setName(EncodeGbk(name)); }).at(0);
    QCOMPARE(shown, name.left(27)); // 55 bytes: 27 characters, the half of the 28th dropped
    StringGrid* grid = Control<StringGrid>(*m_moduleWindow, "StringGrid1");
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    const QFontMetrics fm(grid->font());
    // the nine characters that a 102-pixel column shows of it at 11 pixels
    QVERIFY(inkWidth(fm, shown.left(9)) <= cell.width() - StringGrid::kCellTextLeft);
}

void TestTextFit::wrappedNoteFitsItsLines()
{
    QLabel* note = Control<QLabel>(*m_main.window, "Label19");
    const QRect room = note->contentsRect();
    const QRect needs =
        QFontMetrics(note->font()).boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, note->text());
    QVERIFY2(needs.height() <= room.height(),
             qPrintable(QStringLiteral("the note needs %1 px of height, it has %2")
                            .arg(needs.height())
                            .arg(room.height())));
}

int main(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    // The offscreen platform the tests run on takes its fonts from one folder, not from the
    // system: give it the system's, so that the faces measured are those the program gets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") && !qEnvironmentVariableIsEmpty("WINDIR"))
        qputenv("QT_QPA_FONTDIR",
                QDir(qEnvironmentVariable("WINDIR")).filePath(QStringLiteral("Fonts")).toLocal8Bit());
#endif
    QApplication app(argc, argv);
    TestTextFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_textfit.moc"
