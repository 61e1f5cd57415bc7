// The main window: its layout, start-up and exit. The handlers of the schedule, the countdown,
// the channels and the calibration are in the tform1_*.cpp files beside this one.
#include "app/tform1.h"

#include "app/controlnames.h"
#include "app/fonts.h"
#include "channels/hostresolver.h"
#include "platform/descriptors.h"
#include "platform/intervaltimer.h"
#include "platform/panel.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "platform/shape.h"
#include "platform/stringgrid.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <utility>

namespace {

const QString kCaption = QStringLiteral("Tarvolen----V3.0");
// Used twice, as the text Edit3 starts with and as the first DataFilePath in FormCreate, so both
// agree when no path is stored.
const QString kDefaultDataFile = QStringLiteral("D:/config.ini");
// The order counts: buildLayout selects entry 2, UDP_Server, and FormCreate uses the position of a
// stored name as the combo box index. A renamed entry no longer matches what the settings hold,
// and the default then stays.
const QStringList kProtocols = {QStringLiteral("TCP_Server"), QStringLiteral("TCP_Client"),
                                QStringLiteral("UDP_Server"), QStringLiteral("UDP_Client")};
const QColor kRed(255, 0, 0);

// The font goes in before adjustSize, which measures the text in it; the other way round, a large
// caption would get the size of a small one.
QLabel* label(QWidget* parent, const QString& text, int x, int y, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->adjustSize();
    l->move(x, y);
    return l;
}

// The place is relative to the parent and no layout manages it, so it stays as given when the
// window is resized.
QLineEdit* edit(QWidget* parent, const QString& text, const QRect& place, const QFont& font)
{
    auto* e = new QLineEdit(text, parent);
    e->setFont(font);
    e->setGeometry(place);
    return e;
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& place)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(place);
    return b;
}

QGroupBox* group(QWidget* parent, const QString& title, const QRect& place, const QFont& font)
{
    auto* g = new QGroupBox(title, parent);
    g->setFont(font);
    g->setGeometry(place);
    return g;
}

// The style sheet names only the colour, so the font from setFont stays in force.
Panel* digitPanel(QWidget* parent, const QRect& place)
{
    auto* p = new Panel(Panel::Bevel::LoweredInner, parent);
    p->setFont(Fonts::yaHei(48, true));
    p->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    p->setGeometry(place);
    p->setText(QStringLiteral("88:88:88"));
    return p;
}

// The mask admits only digits in the six places and keeps the colons, but it checks no ranges:
// 29:75:00 can be typed, and a place may stay blank. Code that reads the text cannot count on a
// valid time.
QLineEdit* timeEdit(QWidget* parent, const QString& text, const QRect& place)
{
    auto* e = new QLineEdit(parent);
    e->setFont(Fonts::songTi(16));
    e->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    e->setInputMask(QStringLiteral("00:00:00"));
    e->setMaxLength(8);
    e->setText(text);
    e->setGeometry(place);
    return e;
}

} // namespace

// m_services is filled before the body runs, since buildLayout already takes the timers from it
// and FormCreate the settings; neither pointer may be null. FormCreate comes second because it
// fills controls that buildLayout makes.
TForm1::TForm1(const TForm1Services& services, QWidget* parent) : QMainWindow(parent), m_services(services)
{
    setObjectName(QStringLiteral("Form1"));
    buildLayout();
    FormCreate();
}

// Defined here, where hostresolver.h is included: the header only declares HostResolver, and the
// unique_ptr m_ownResolver needs the whole type to delete it.
TForm1::~TForm1() = default;

// Makes the controls, names them and connects their signals last. The control pointers are null
// until this has run. The widgets belong to their Qt parents, so they are deleted with the window
// and need no delete of their own.
void TForm1::buildLayout()
{
    setWindowTitle(kCaption);
    setWindowIconText(kCaption); // the title of the window when iconified
    // Set before the groups are made, because font() is handed to several helpers below as the
    // window's font.
    setFont(Fonts::msSansSerif(11));
    auto* client = new QWidget(this);
    setCentralWidget(client);
    move(540, 40);
    // The groups are placed for this size: GroupBox4 reaches furthest, to x 683 (10 + 673) and y
    // 569 (341 + 228).
    resize(706, 614);

    const QFont kai14 = Fonts::kaiTi(14);
    const QFont bigLabel = Fonts::songTi(35, true);

    // Date line
    GroupBox3 = group(client, QString(), {8, 2, 673, 81}, font());
    Panel4 = new Panel(Panel::Bevel::None, GroupBox3);
    Panel4->setFont(Fonts::yaHei(56));
    Panel4->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    Panel4->setGeometry(8, 10, 649, 55);
    Panel4->setText(QStringLiteral("2024年07月02日 星期二"));

    // The three visible digit panels and the hidden duration panel
    GroupBox1 = group(client, QString(), {10, 80, 327, 257}, font());
    Label1 = label(GroupBox1, QStringLiteral("开播"), 17, 25, bigLabel);
    Panel2 = digitPanel(GroupBox1, {97, 12, 220, 62});
    Label2 = label(GroupBox1, QStringLiteral("标准"), 17, 99, bigLabel);
    Panel1 = digitPanel(GroupBox1, {97, 86, 220, 62});
    Label3 = label(GroupBox1, QStringLiteral("倒计"), 17, 176, bigLabel);
    Panel3 = digitPanel(GroupBox1, {97, 163, 220, 62});
    // The duration row does not fit the group as it stands: the group is 257 high, while Panel8
    // ends at 302 (240 + 62). Showing the row means enlarging the group first.
    Label15 = label(GroupBox1, QStringLiteral("时长"), 17, 253, bigLabel);
    // An explicit hide() lasts: when the window is shown, Qt shows its children except those
    // hidden this way.
    Label15->hide();
    Panel8 = digitPanel(GroupBox1, {97, 240, 220, 62});
    Panel8->hide();
    Button2 = button(GroupBox1, QStringLiteral("Button2"), {17, 300, 75, 25});
    Button2->hide();

    // The schedule and its editor
    GroupBox2 = group(client, QString(), {344, 82, 337, 255}, font());
    StringGrid1 = new StringGrid(3, GroupBox2);
    StringGrid1->setGeometry(8, 8, 313, 201);
    StringGrid1->setColumnWidths({100, 100, 100});
    StringGrid1->setRowHeight(18);
    Label8 = label(GroupBox2, QStringLiteral("开播"), 7, 222, font());
    MaskEdit1 = timeEdit(GroupBox2, QStringLiteral("19:00:00"), {42, 217, 81, 24});
    Label9 = label(GroupBox2, QStringLiteral("时长"), 127, 222, font());
    MaskEdit2 = timeEdit(GroupBox2, QStringLiteral("00:30:00"), {167, 217, 81, 24});
    Button1 = button(GroupBox2, QStringLiteral("添加"), {254, 217, 75, 25});

    GroupBox4 = group(client, QString(), {10, 341, 673, 228}, font());

    // Data file
    GroupBox7 = group(GroupBox4, QStringLiteral("数据文件设置"), {4, 9, 661, 51}, kai14);
    Label16 = label(GroupBox7, QStringLiteral("数据文件："), 10, 23, kai14);
    Edit3 = edit(GroupBox7, kDefaultDataFile, {79, 20, 162, 22}, kai14);
    // Disabled only for typing: setText still works and still emits textChanged, which is how a
    // path set by code reaches Edit3Change.
    Edit3->setEnabled(false);
    SpeedButton3 = new QToolButton(GroupBox7);
    SpeedButton3->setGeometry(262, 20, 23, 22);
    SpeedButton3->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton3->setAutoRaise(true);
    Label19 = new QLabel(
        QStringLiteral("      注:可以分别存储多个文件，每个文件存储多组数据，根据实际需求调用相应文件。"
                       "建议使用前校准本机时间。协议类型选择UDP_Server。"),
        GroupBox7);
    Label19->setFont(Fonts::yaHei(11));
    Label19->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    Label19->setWordWrap(true);
    Label19->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label19->setGeometry(293, 14, 356, 33);

    // SNTP calibration
    GroupBox8 = group(GroupBox4, QStringLiteral("本机时间NTP校准"), {4, 62, 661, 51}, kai14);
    Label17 = label(GroupBox8, QStringLiteral("ip地址："), 8, 20, kai14);
    Edit5 = edit(GroupBox8, QStringLiteral("192.168.0.69"), {64, 17, 121, 22}, kai14);
    Label18 = label(GroupBox8, QStringLiteral("端口号："), 188, 20, kai14);
    Edit4 = edit(GroupBox8, QStringLiteral("123"), {241, 17, 41, 22}, kai14);
    Label4 = label(GroupBox8, QStringLiteral("校时间隔："), 290, 21, kai14);
    // FormCreate restores no stored value for this edit, so the interval is 1 minute again at each
    // start.
    Edit6 = edit(GroupBox8, QStringLiteral("1"), {359, 18, 49, 22}, kai14);
    Label7 = label(GroupBox8, QStringLiteral("分钟"), 412, 21, kai14);
    Button4 = button(GroupBox8, QStringLiteral("立即校时"), {469, 16, 71, 25});
    Button7 = button(GroupBox8, QStringLiteral("开启自动校时"), {552, 16, 92, 25});

    // Network channel
    GroupBox6 = group(GroupBox4, QStringLiteral("RJ45传输模式"), {5, 113, 658, 72}, kai14);
    Label13 = label(GroupBox6, QStringLiteral("目标IP："), 8, 18, kai14);
    // Several addresses share one text, parted by semicolons.
    Edit1 =
        edit(GroupBox6, QStringLiteral("192.168.0.46;192.168.0.47;192.168.0.48"), {66, 15, 571, 22}, kai14);
    Label12 = label(GroupBox6, QStringLiteral("协议类型"), 8, 48, kai14);
    // The list keeps the window's font: only the captions, labels and edits of the group are in 楷体.
    ComboBox2 = new QComboBox(GroupBox6);
    ComboBox2->setFont(font());
    ComboBox2->addItems(kProtocols);
    // Entry 2 is UDP_Server. The box starts disabled, so the operator sees the type without
    // choosing it, while FormCreate can still select a stored one.
    ComboBox2->setCurrentIndex(2);
    ComboBox2->setGeometry(67, 45, 88, 22);
    ComboBox2->setEnabled(false);
    Shape2 = new Shape(GroupBox6);
    Shape2->setGeometry(155, 44, 24, 25);
    Shape2->setColor(kRed);
    Label14 = label(GroupBox6, QStringLiteral("端口号："), 200, 48, kai14);
    Edit2 = edit(GroupBox6, QStringLiteral("5000"), {254, 45, 41, 22}, kai14);
    BitBtn1 = button(GroupBox6, QStringLiteral("打开协议端口"), {322, 38, 100, 30});

    // Serial channel: created hidden, nothing shows it
    GroupBox5 = group(GroupBox4, QStringLiteral("485传输模式"), {440, 186, 220, 40}, kai14);
    Label31 = label(GroupBox5, QStringLiteral("通讯端口"), 6, 16, kai14);
    ComboBox1 = new QComboBox(GroupBox5);
    for (int n = 1; n <= 16; ++n)
        ComboBox1->addItem(QStringLiteral("Com%1").arg(n));
    // Com1 to Com16 take indices 0 to 15, which FormCreate relies on when it turns port N into
    // index N - 1: a stored 16 selects Com16, while 17 is ignored and Com1 stays. This blank entry
    // has index 16, so no stored number selects it.
    ComboBox1->addItem(QString());
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(70, 13, 60, 22);
    Shape1 = new Shape(GroupBox5);
    Shape1->setGeometry(134, 12, 24, 25);
    Shape1->setColor(kRed);
    BitBtn17 = button(GroupBox5, QStringLiteral("打开端口"), {162, 10, 55, 26});
    // Hiding the group hides its children with it. Its place starts at x 440 and Button5 ends at x
    // 497 (397 + 100), so the two would overlap if the group were shown where it is.
    GroupBox5->hide();

    Button6 = button(GroupBox4, QStringLiteral("远程关机"), {158, 190, 100, 30});
    Button3 = button(GroupBox4, QStringLiteral("子钟设置"), {278, 189, 100, 30});
    Button5 = button(GroupBox4, QStringLiteral("退 出 系 统"), {397, 189, 100, 30});
    Label10 = label(GroupBox4, QStringLiteral("发送数据："), 8, 240, font());
    Label10->hide();

    Memo1 = new QPlainTextEdit(client);
    Memo1->setReadOnly(true);
    // At most a line a run, but runs go on for as long as the program does: the newest lines only.
    Memo1->setUndoRedoEnabled(false);
    // Once the limit is reached, each appended line pushes out the oldest one.
    Memo1->setMaximumBlockCount(kCalibrationLogLines);
    Memo1->hide();

    PopupMenu1 = new QMenu(this);
    // The menu lists its actions in the order of these calls, not of their names.
    N3 = PopupMenu1->addAction(QStringLiteral("修改当前条"));
    N1 = PopupMenu1->addAction(QStringLiteral("删除当前条"));
    N2 = PopupMenu1->addAction(QStringLiteral("删除所有条"));

    CnTimer1 = m_services.timers->createAligned(20, 0, this); // just after each 20 ms mark of the clock
    // The timers are only set up here; FormCreate starts the two ticks once the data is in place.
    CnTimer1->setInterval(20);
    // On the same marks, made after the display timer: in each wake-up the engine ticks right
    // after the display tick, so the program wakes once per 20 ms for both.
    CnTimer2 = m_services.timers->createAligned(20, 0, this);
    CnTimer2->setInterval(20);
    // A coarse timer may be off by about 5 percent, 50 ms in this period, so it is no timer for
    // work that must keep to the clock's marks.
    CnTimer3 = m_services.timers->create(Qt::CoarseTimer, this);
    CnTimer3->setInterval(1000);

    // Every control carries its component name.
    NameControls({{GroupBox1, "GroupBox1"},
                  {GroupBox2, "GroupBox2"},
                  {GroupBox3, "GroupBox3"},
                  {GroupBox4, "GroupBox4"},
                  {GroupBox5, "GroupBox5"},
                  {GroupBox6, "GroupBox6"},
                  {GroupBox7, "GroupBox7"},
                  {GroupBox8, "GroupBox8"},
                  {Panel1, "Panel1"},
                  {Panel2, "Panel2"},
                  {Panel3, "Panel3"},
                  {Panel4, "Panel4"},
                  {Panel8, "Panel8"},
                  {Label1, "Label1"},
                  {Label2, "Label2"},
                  {Label3, "Label3"},
                  {Label4, "Label4"},
                  {Label7, "Label7"},
                  {Label8, "Label8"},
                  {Label9, "Label9"},
                  {Label10, "Label10"},
                  {Label12, "Label12"},
                  {Label13, "Label13"},
                  {Label14, "Label14"},
                  {Label15, "Label15"},
                  {Label16, "Label16"},
                  {Label17, "Label17"},
                  {Label18, "Label18"},
                  {Label19, "Label19"},
                  {Label31, "Label31"},
                  {StringGrid1, "StringGrid1"},
                  {MaskEdit1, "MaskEdit1"},
                  {MaskEdit2, "MaskEdit2"},
                  {Edit1, "Edit1"},
                  {Edit2, "Edit2"},
                  {Edit3, "Edit3"},
                  {Edit4, "Edit4"},
                  {Edit5, "Edit5"},
                  {Edit6, "Edit6"},
                  {ComboBox1, "ComboBox1"},
                  {ComboBox2, "ComboBox2"},
                  {Shape1, "Shape1"},
                  {Shape2, "Shape2"},
                  {Button1, "Button1"},
                  {Button2, "Button2"},
                  {Button3, "Button3"},
                  {Button4, "Button4"},
                  {Button5, "Button5"},
                  {Button6, "Button6"},
                  {Button7, "Button7"},
                  {BitBtn1, "BitBtn1"},
                  {BitBtn17, "BitBtn17"},
                  {SpeedButton3, "SpeedButton3"},
                  {Memo1, "Memo1"},
                  {PopupMenu1, "PopupMenu1"},
                  {N3, "N3"},
                  {N1, "N1"},
                  {N2, "N2"}});

    // Events
    connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
    // The signals are connected after all texts and selections above are set, so building the
    // window runs no handler. FormCreate's changes come later and do run them. Passing this as the
    // context ends each connection when the window is destroyed.
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(StringGrid1, &StringGrid::mouseDown, this,
            [this](Qt::MouseButton b, const QPoint& p) { StringGrid1MouseDown(b, p); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn17, &QPushButton::clicked, this, [this] { BitBtn17Click(); });
    connect(CnTimer1, &IntervalTimer::timeout, this, [this] { CnTimer1Timer(); });
    connect(CnTimer2, &IntervalTimer::timeout, this, [this] { CnTimer2Timer(); });
    connect(CnTimer3, &IntervalTimer::timeout, this, [this] { CnTimer3Timer(); });
}

// Brings the fresh window to its working state in a fixed order: defaults first, then the stored
// settings over them, then the schedule, and the ticks last. It needs the controls and connections
// of buildLayout.
void TForm1::FormCreate()
{
    // 1. The panels repaint every 20 ms: Qt draws every widget off-screen first and copies it,
    //    which is the double buffering they need.

    // 2. The fixed bytes of the frame: the four group markers, zeros elsewhere.
    ClockFrame.fill(0);
    // The markers land on bytes 0, 9, 18 and 27, leaving eight bytes between one marker and the
    // next. The fill has to come first, as it would wipe them.
    for (int g = 0; g < 4; ++g)
        ClockFrame[g * 9] = 0xAA;

    // 3. No transport yet.
    OutputChannel = OutputChannelCode::None;

    // 4. Grid header.
    StringGrid1->setCell(0, 0, QStringLiteral("开播时间"));
    // Cells are addressed column first: (1, 0) is the second column of the header row.
    StringGrid1->setCell(1, 0, QStringLiteral("时长"));
    StringGrid1->setCell(2, 0, QStringLiteral("结束时间"));

    // 5.
    Schedule.SlotCount = 0;
    // This default holds only until step 7, where the text of Edit3 takes over.
    DataFilePath = kDefaultDataFile;

    // 6. The stored entries. Setting Edit3 runs Edit3Change, which stores the path again.
    const auto restore = [this](const QString& name, QLineEdit* target) {
        // An entry that is absent or cannot be read leaves the text given by buildLayout. An entry
        // that reads as an empty string does replace it.
        if (settings().exists(name))
            if (const auto v = settings().readString(name))
                target->setText(*v);
    };
    // textChanged is emitted only when the text differs, so a stored path equal to the default
    // does not run Edit3Change. Step 7 reads the edit itself and gets the right path either way.
    restore(QStringLiteral("qvrszwj"), Edit3);
    restore(QStringLiteral("ntpip"), Edit5);
    restore(QStringLiteral("ntpdkh"), Edit4);
    restore(QStringLiteral("mbip"), Edit1);
    restore(QStringLiteral("mbdkh"), Edit2);

    // 7.
    DataFilePath = Edit3->text();

    // 8. Protocol type: an exact, case-sensitive match of the trimmed name.
    if (settings().exists(QStringLiteral("RJ45xylx")))
        if (const auto v = settings().readString(QStringLiteral("RJ45xylx"))) {
            // "UDP_Client" with blanks around it gives 3; "udp_client" gives -1, and the selection
            // made by buildLayout stays.
            const int i = kProtocols.indexOf(v->trimmed());
            if (i >= 0)
                ComboBox2->setCurrentIndex(i);
        }

    // 9. Serial port N is entry N counting from 1; a number outside 1..16 counts as absent.
    if (settings().exists(QStringLiteral("485dkh")))
        if (const auto n = settings().readInteger(QStringLiteral("485dkh")); n && *n >= 1 && *n <= 16)
            ComboBox1->setCurrentIndex(*n - 1);

    // 10. The store is closed after every access.

    // 11.
    LoadSchedule();

    // 12.
    CnTimer1->start();
    // The ticks start after LoadSchedule, so the first one already finds the frame markers, the
    // settings and the schedule set up.
    CnTimer2->start();
    // Automatic calibration is off after every start, whatever ran before.
    CnTimer3->stop();
}

// Tries every value even after one has failed, and reports at most one error for the whole call.
// With three values of which the second fails, the third is still written and one box appears.
void TForm1::storeSettings(std::initializer_list<std::pair<QString, QVariant>> values)
{
    bool stored = true;
    for (const auto& [name, value] : values) {
        // Only a QVariant holding an int is written as an integer; any other type goes through
        // toString, so a number of another type would be stored as text.
        const bool ok = value.typeId() == QMetaType::Int ? settings().writeInteger(name, value.toInt())
                                                         : settings().writeString(name, value.toString());
        // The write is done before this line. Folding it into the && would skip the remaining
        // writes after the first failure.
        stored = stored && ok;
    }
    if (stored)
        return;
    // The store keeps what it held before: the settings of the last good write come back at
    // the next start.
    const QString where = settings().location();
    // The location is named only when the store has one to give.
    prompter().error(where.isEmpty() ? QStringLiteral("无法保存设置，原有的设置保持不变。")
                                     : QStringLiteral("无法保存设置到%1，原有的设置保持不变。").arg(where));
}

void TForm1::FormClose()
{
    // Only the two UDP sockets are deactivated; everything else is left to the ending program.
    closeUdpSockets();
}

// Only this button asks first. Closing the window by its frame goes straight to closeEvent, where
// close() leads as well after a Yes.
void TForm1::Button5Click()
{
    if (prompter().confirm(QStringLiteral("是否退出系统？")))
        close();
}

void TForm1::Button3Click()
{
    // m_form2 is a QPointer: null until setModuleWindow is called, and null again once that window
    // is destroyed. The button then does nothing.
    if (m_form2) {
        // Its first showing makes a window: room for it, should the descriptors run short.
        DescriptorReserve::instance().makeRoom();
        m_form2->show();
        // For a window that is already open show() changes nothing; these two calls bring it to
        // the front and give it the focus.
        m_form2->raise();
        m_form2->activateWindow();
    }
}

// Every way of closing the window passes here, so the UDP sockets are closed whether or not
// Button5 was used. The event is accepted without a question, and nothing here can keep the window
// open. The module window is hidden, not deleted, because m_form2 does not own it.
void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    // Closing the main window ends the program, also while the module window is shown.
    if (m_form2)
        m_form2->hide();
}
