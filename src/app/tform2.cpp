// The clock module configuration window: its layout, the search and the list of modules, the
// parameter write and the factory reset. Every request goes out by broadcast, is sent again on
// each 200 ms tick and ends on its reply or on the eleventh tick.
#include "app/tform2.h"

#include "app/controlnames.h"
#include "app/fonts.h"
#include "modules/moduleinput.h"
#include "platform/intervaltimer.h"
#include "platform/prompter.h"
#include "platform/stringgrid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("zu子钟模块设置");
const QString kSupportText = QStringLiteral("技术支持：请联系设备供应商");

// A search, a write or a reset ends on the tick that brings the count past this.
constexpr int kLastTick = 10;

// The label is sized to its text before it is moved, because no layout does it here: every control
// sits at fixed coordinates. The parent widget owns the label, as with the other two helpers, so
// nothing here deletes it.
QLabel* label(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->adjustSize();
    l->move(x, y);
    return l;
}

QLineEdit* edit(QWidget* parent, const QString& text, const QRect& place)
{
    auto* e = new QLineEdit(text, parent);
    e->setGeometry(place);
    return e;
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& place, const QFont& font,
                    bool red = false)
{
    auto* b = new QPushButton(text, parent);
    b->setFont(font);
    b->setGeometry(place);
    if (red)
        b->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    return b;
}

} // namespace

// The body order matters: buildLayout reads m_services for the socket and the timer, and
// FormCreate then writes to the grid and Label9, which buildLayout has just made. The window flags
// ask for a title bar without the usual buttons, so Button4 is the way out that the window itself
// offers.
TForm2::TForm2(const TForm2Services& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_services(services)
{
    setObjectName(QStringLiteral("Form2"));
    buildLayout();
    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::buildLayout()
{
    setWindowTitle(kCaption);
    setWindowIconText(kCaption); // the title of the window when iconified
    setFont(Fonts::msSansSerif(11));
    setFixedSize(684, 428);

    Button1 = button(this, QStringLiteral("搜索设备"), {16, 10, 313, 72}, Fonts::kaiTi(56, true));

    StringGrid1 = new StringGrid(3, this);
    StringGrid1->setFont(Fonts::songTi(11));
    StringGrid1->setGeometry(16, 92, 313, 266);
    StringGrid1->setColumnWidths({102, 100, 100});

    GroupBox1 = new QGroupBox(QStringLiteral("基础参数"), this);
    GroupBox1->setGeometry(344, 6, 326, 352);
    const int lx = 14;
    const QRect field(104, 0, 200, 22);
    // Moves the template rectangle down and keeps its column and size: row(54) gives x 104, y 54,
    // 200 by 22. Each caption in the group is placed 4 pixels lower than its field, so a moved row
    // needs both numbers changed.
    auto row = [&](int y) { return field.translated(0, y); };
    Label1 = label(GroupBox1, QStringLiteral("模 块 名："), lx, 28);
    Edit1 = edit(GroupBox1, QStringLiteral("SNTP_MODULE11"), row(24));
    Edit1->setFont(Fonts::songTi(12));
    Label2 = label(GroupBox1, QStringLiteral("IP  地址："), lx, 58);
    Edit2 = edit(GroupBox1, QStringLiteral("192.168.0.200"), row(54));
    Label3 = label(GroupBox1, QStringLiteral("子网掩码："), lx, 88);
    Edit3 = edit(GroupBox1, QStringLiteral("255.255.255.0"), row(84));
    Label4 = label(GroupBox1, QStringLiteral("默认网关："), lx, 118);
    Edit4 = edit(GroupBox1, QStringLiteral("192.168.0.1"), row(114));
    Label5 = label(GroupBox1, QStringLiteral("协议类型："), lx, 148);
    ComboBox1 = new QComboBox(GroupBox1);
    // Must come before the completer is removed and before lineEdit() is connected further down: a
    // combo box has a line edit only while it is editable.
    ComboBox1->setEditable(true);
    // The operator's text stays as typed: no completion, and Enter adds no item.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems(ModuleProtocolNames());
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(row(144));
    Label6 = label(GroupBox1, QStringLiteral("目的IP"), lx, 178);
    Edit5 = edit(GroupBox1, QStringLiteral("192.168.0.1"), row(174));
    Label7 = label(GroupBox1, QStringLiteral("目的端口号："), lx, 208);
    Edit6 = edit(GroupBox1, QStringLiteral("5000"), row(204));
    Label11 = label(GroupBox1, QStringLiteral("本地端口号："), lx, 238);
    Edit7 = edit(GroupBox1, QStringLiteral("5000"), row(234));

    const QFont kai16 = Fonts::kaiTi(16, true);
    Button2 = button(GroupBox1, QStringLiteral("配置模块参数"), {14, 272, 142, 30}, kai16);
    Button3 = button(GroupBox1, QStringLiteral("恢复出厂设置"), {166, 272, 142, 30}, kai16, true);
    Button4 = button(GroupBox1, QStringLiteral("退  出 设 置"), {90, 310, 142, 30}, kai16, true);

    Label10 = label(this, kSupportText, 344, 368);
    Label8 = label(this, QStringLiteral("提示："), 16, 400);
    Label9 = new QLabel(this);
    // Fixed size instead of the label() helper, which would fit the label to its first text; this
    // one gets status lines of very different lengths.
    Label9->setGeometry(60, 400, 610, 18);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    // Stray datagrams during a search each log the whole list again: only the newest lines are
    // kept, and nothing is kept for an undo.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setMaximumBlockCount(kLogLines);
    // The memo is never shown by this code. It serves as the store for log(), and logLines() reads
    // it back.
    Memo1->hide();

    IdUDPServer1 = new ModuleSocket(m_services.socket, this);
    Timer1 = m_services.timers->create(Qt::CoarseTimer, this);
    Timer1->setInterval(200);
    // The timer runs only while an operation is under way: startOperation starts it and
    // stopOperation stops it. At 200 ms, the eleventh tick falls about 2.2 seconds after the
    // start.
    Timer1->stop();

    // Every control carries its component name.
    NameControls({{Button1, "Button1"},
                  {StringGrid1, "StringGrid1"},
                  {GroupBox1, "GroupBox1"},
                  {Label1, "Label1"},
                  {Label2, "Label2"},
                  {Label3, "Label3"},
                  {Label4, "Label4"},
                  {Label5, "Label5"},
                  {Label6, "Label6"},
                  {Label7, "Label7"},
                  {Label11, "Label11"},
                  {Edit1, "Edit1"},
                  {Edit2, "Edit2"},
                  {Edit3, "Edit3"},
                  {Edit4, "Edit4"},
                  {ComboBox1, "ComboBox1"},
                  {Edit5, "Edit5"},
                  {Edit6, "Edit6"},
                  {Edit7, "Edit7"},
                  {Button2, "Button2"},
                  {Button3, "Button3"},
                  {Button4, "Button4"},
                  {Label8, "Label8"},
                  {Label9, "Label9"},
                  {Label10, "Label10"},
                  {Memo1, "Memo1"},
                  {IdUDPServer1, "IdUDPServer1"}});

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(StringGrid1, &StringGrid::mouseDown, this,
            [this](Qt::MouseButton b, const QPoint& pos) { StringGrid1MouseDown(b, pos); });
    // Only the operator's changes run the protocol rule: picking an item, or typing.
    // A selection made by ShowModuleRecord emits neither.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { ComboBox1Change(); });
    connect(Timer1, &IntervalTimer::timeout, this, [this] { Timer1Timer(); });
    connect(IdUDPServer1, &ModuleSocket::datagramReceived, this,
            [this](const QByteArray& d) { IdUDPServer1UDPRead(d); });
}

// Puts the state back to nothing listed, nothing selected and nothing running. A selectedModule of
// 0 means no module, which the write and the reset check before they use it as a record number.
// The grid starts with its header row and four blank rows.
void TForm2::FormCreate()
{
    ModuleTable.clear();
    outgoingPacket = ModulePacket();
    operation = ModuleOperation::Idle;
    tickCount = 0;
    selectedModule = 0;
    StringGrid1->setRows(5);
    StringGrid1->setCell(0, 0, QStringLiteral("模块名"));
    StringGrid1->setCell(1, 0, QStringLiteral("模块IP"));
    StringGrid1->setCell(2, 0, QStringLiteral("模块MAC地址"));
    Label9->setText(QStringLiteral(" "));
}

QStringList TForm2::logLines() const
{
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give a list with one empty string, so an empty log is answered
    // with an empty list.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TForm2::log(const QString& line)
{
    Memo1->appendPlainText(line);
}

// Shows the error itself, so a caller only has to return on false. Callers open the socket before
// they build the packet and start the operation, which leaves the timer untouched when opening
// fails.
bool TForm2::openSocket()
{
    if (const auto error = IdUDPServer1->open()) {
        prompter().error(*error);
        return false;
    }
    return true;
}

// Sends whatever packet is in outgoingPacket, both for the first request and for each repeat. On
// false the operation has already been stopped and the failure is in Label9, so the caller must
// not count or report anything more.
bool TForm2::sendOutgoing()
{
    const auto error = IdUDPServer1->send(outgoingPacket.toByteArray());
    if (!error)
        return true;
    // Without the request on the wire there is nothing to wait for: the operation ends here.
    stopOperation();
    log(QStringLiteral("发送失败：") + *error);
    Label9->setText(QStringLiteral("发送失败，请检查网络：") + *error);
    return false;
}

// The caller must have filled outgoingPacket first. The status text and the timer start come
// before the send on purpose: if the send fails, sendOutgoing stops the timer again and replaces
// the status with the error. In the other order a failed request would leave the timer running
// under a status that says all is well.
void TForm2::startOperation(ModuleOperation op, const QString& status)
{
    operation = op;
    tickCount = 0;
    Label9->setText(status);
    Timer1->start();
    sendOutgoing();
}

// Going back to Idle is also what makes the read handler drop replies that arrive late. tickCount
// is left as it is, because startOperation sets it to zero.
void TForm2::stopOperation()
{
    Timer1->stop();
    operation = ModuleOperation::Idle;
}

void TForm2::Button1Click()
{
    // Emptied before the search so that the count reported at its end covers only replies taken in
    // since this click.
    ModuleTable.clear();
    if (!openSocket())
        return;
    outgoingPacket = BuildSearchRequest();
    startOperation(ModuleOperation::Searching, QStringLiteral("正在检索......"));
}

// Handles replies according to the running operation. A search reply does not end the search,
// since more modules may still answer; the search runs on to its last tick. Because the request is
// repeated, one module can answer several times, and its later replies stop at the table check.
// Replies to a write or a reset go to replyWhileWriting.
void TForm2::IdUDPServer1UDPRead(const QByteArray& datagram)
{
    if (operation == ModuleOperation::Idle)
        return;
    const ModulePacket reply = ModulePacket::fromDatagram(datagram);
    if (operation == ModuleOperation::Searching) {
        if (reply.command() == ModuleCommand::SearchReply) {
            // A module already listed, or one past the 255 the table holds, changes nothing.
            if (ModuleTable.addSearchReply(datagram) != ModuleRecordTable::AddResult::Added)
                return;
        }
        // Row 0 is the header, so record n is shown in row n, and three modules need four rows.
        // The rows must exist before FillModuleRow writes to them.
        StringGrid1->setRows(moduleCount() + 1);
        for (int n = 1; n <= moduleCount(); ++n) {
            FillModuleRow(n);
            // Three log lines are written for each module: all the name bytes in hex, the name as
            // shown, and the last byte alone. Name bytes ending in 41 31 give a first line ending
            // in 4131 and a third line of $31.
            const QByteArray name = ModuleTable.record(n).shownNameBytes();
            log(QString::fromLatin1(name.toHex().toUpper()));
            log(ModuleTable.record(n).shownName());
            log(QStringLiteral("$") + QString::fromLatin1(name.right(1).toHex().toUpper()));
        }
        log(QStringLiteral("搜索设备成功") + QString::number(moduleCount()));
        return;
    }
    replyWhileWriting(reply, datagram);
}

// Accepts a reply only if its command fits the running operation and its address is that of the
// selected module. Until both hold, the operation goes on and the request is repeated. The caller
// has already dealt with Idle and Searching, so an operation that is not Writing is Resetting
// here.
void TForm2::replyWhileWriting(const ModulePacket& reply, const QByteArray& datagram)
{
    const bool writing = operation == ModuleOperation::Writing;
    if (reply.command() != (writing ? ModuleCommand::WriteReply : ModuleCommand::ResetReply))
        return;
    log((writing ? QStringLiteral("接受到的是子钟反馈的数值（修改参数反馈信息）")
                 : QStringLiteral("接受到的是子钟反馈的数值（恢复出厂设置）")) +
        QString::number(selectedModule));
    // The number is checked before it is used to fetch a record; 0, for no selection, must not
    // reach record().
    if (!ModuleRecordTable::isRecordNumber(selectedModule))
        return;
    ModulePacket& record = ModuleTable.record(selectedModule);
    // The requests go out by broadcast, so an answer may come from another module. Such an answer
    // must neither end the wait nor overwrite the selected record.
    if (reply.moduleAddress() != record.moduleAddress())
        return;
    stopOperation();
    log(writing ? QStringLiteral("先听了循环下发") : QStringLiteral("先停了循环下发"));
    // The record is a reference into the table, so the overlay changes the stored entry itself. It
    // has to come before the two calls below, which read the table again to refresh the grid row
    // and the fields.
    record.overlay(datagram);
    FillModuleRow(selectedModule);
    ShowModuleRecord(selectedModule);
    const QString done = writing ? QStringLiteral("修改配置成功！") : QStringLiteral("初始化成功！");
    log(done);
    Label9->setText(done);
}

void TForm2::Timer1Timer()
{
    // A failed send has already ended the operation and written its own message, so the timeout
    // handling below must not run over it.
    if (!sendOutgoing())
        return;
    // Counted after the send, so the last tick still sends. With no reply, the request goes out
    // once at the start and on ticks 1 to 11, twelve times in all; on the eleventh tick the count
    // becomes 11, passes 10 and the operation ends.
    ++tickCount;
    if (tickCount <= kLastTick)
        return;
    // Kept aside because stopOperation sets operation to Idle, and the switch below would then
    // find nothing to report.
    const ModuleOperation ended = operation;
    stopOperation();
    switch (ended) {
    case ModuleOperation::Searching:
        // Running out of ticks is the normal end of a search. It counts as a failure only when no
        // module was added.
        if (moduleCount() == 0) {
            log(QStringLiteral("超时搜索设备失败"));
            Label9->setText(QStringLiteral("超时，搜索设备失败"));
        } else {
            Label9->setText(QStringLiteral("检索完成，共检测设备") + QString::number(moduleCount()) +
                            QStringLiteral("个。"));
            // The first module is selected without a click, so a write or a reset has a target
            // straight away and the fields show its values.
            selectedModule = 1;
            ShowModuleRecord(1);
        }
        break;
    // A matching reply stops the timer before this point, so a write or a reset that gets here was
    // not answered in time.
    case ModuleOperation::Writing:
        log(QStringLiteral("超时修改设备设置失败"));
        Label9->setText(QStringLiteral("修改设备配置失败，请检查设备及网络。"));
        break;
    case ModuleOperation::Resetting:
        log(QStringLiteral("超时恢复设备出厂设置失败"));
        Label9->setText(QStringLiteral("恢复出厂设置失败，请检查设备及网络。"));
        break;
    case ModuleOperation::Idle:
        break;
    }
}

void TForm2::StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::LeftButton)
        return;
    const StringGrid::CellRef cell = StringGrid1->cellAt(pos);
    if (cell.row < 1 || cell.column < 0)
        return;
    StringGrid1->selectCell(cell.column, cell.row);
    // Grid rows and record numbers are the same, so the row can be stored as the selection without
    // conversion. Rows below 1 were turned away above, which keeps the header from being taken for
    // a module.
    selectedModule = cell.row;
    ShowModuleRecord(cell.row);
}

void TForm2::FillModuleRow(int n)
{
    if (!ModuleRecordTable::isRecordNumber(n))
        return;
    const ModulePacket& r = ModuleTable.record(n);
    StringGrid1->setCell(0, n, r.shownName());
    StringGrid1->setCell(1, n, Ipv4Text(r.ipAddress()));
    StringGrid1->setCell(2, n, MacText(r.macAddress()));
}

// Copies the record into the entry fields and overwrites what the operator had typed there. It
// does not go through ComboBox1Change, so Edit5 and Edit6 get new text but stay enabled or
// disabled as they were.
void TForm2::ShowModuleRecord(int n)
{
    if (!ModuleRecordTable::isRecordNumber(n))
        return;
    const ModulePacket& r = ModuleTable.record(n);
    Edit1->setText(r.shownName());
    Edit2->setText(Ipv4Text(r.ipAddress()));
    Edit3->setText(Ipv4Text(r.subnetMask()));
    Edit4->setText(Ipv4Text(r.gateway()));
    // The protocol number counts from 1 and the list index from 0: protocol 3 selects index 2. A
    // value outside 1 to 4 has no entry, and the box then keeps its present text.
    if (r.protocol() >= 1 && r.protocol() <= 4) {
        ComboBox1->setCurrentIndex(r.protocol() - 1);
        // The index may already be this one while the operator's typed text differs.
        ComboBox1->setEditText(ComboBox1->itemText(r.protocol() - 1));
    }
    Edit5->setText(Ipv4Text(r.destinationIp()));
    Edit6->setText(PortText(r.destinationPort()));
    Edit7->setText(PortText(r.localPort()));
}

// Nothing is sent until the operator has agreed, a module is selected, the entries have been read
// without an error and the socket is open. A stop at any of these steps leaves outgoingPacket and
// the running state as they were.
void TForm2::Button2Click()
{
    if (!prompter().confirm(QStringLiteral("警告:配置参数设置请谨慎!是否继续？")))
        return;
    if (selectedModule == 0) {
        prompter().message(QStringLiteral("未选中设备！"));
        return;
    }
    const ModuleEntries entries{
        Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(), ComboBox1->currentText(),
        Edit5->text(), Edit6->text(), Edit7->text()};
    const auto read = ReadModuleEntries(entries);
    // The result holds either a message for the operator or the parameters. Returning on the
    // message is what makes the std::get further down certain to find ModuleParameters.
    if (const auto* message = std::get_if<QString>(&read)) {
        prompter().message(*message);
        return;
    }
    if (!openSocket())
        return;
    // The packet is built once, from the selected record and the entries as read now. The repeats
    // send this same packet, so typing in the fields meanwhile does not change what goes out.
    outgoingPacket = BuildWriteRequest(ModuleTable.record(selectedModule), std::get<ModuleParameters>(read));
    startOperation(ModuleOperation::Writing, QStringLiteral("正在进行配置下发........"));
}

void TForm2::Button3Click()
{
    if (!prompter().confirm(QStringLiteral("警告:恢复出厂设置请谨慎!是否继续？")))
        return;
    if (selectedModule == 0) {
        prompter().message(QStringLiteral("未选中设备！"));
        return;
    }
    if (!openSocket())
        return;
    // A reset needs only the address of the module. The entry fields are not read, so wrong text
    // in them does not hold it up.
    outgoingPacket = BuildFactoryResetRequest(ModuleTable.record(selectedModule).moduleAddress());
    startOperation(ModuleOperation::Resetting, QStringLiteral("正在进行初始化........"));
}

// The destination fields are open to editing for the client protocols and closed for the server
// ones. The box can be typed in, so this also runs on half-typed text; anything but the four exact
// names leaves the fields as they are. Disabling does not clear them, and Button2Click still reads
// their text.
void TForm2::ComboBox1Change()
{
    const QString text = TrimBlanks(ComboBox1->currentText());
    if (text == QLatin1String("TCP_Server") || text == QLatin1String("UDP_Server")) {
        Edit5->setEnabled(false);
        Edit6->setEnabled(false);
    } else if (text == QLatin1String("TCP_Client") || text == QLatin1String("UDP_Client")) {
        Edit5->setEnabled(true);
        Edit6->setEnabled(true);
    }
}

// The window is hidden, not destroyed, so the module table, the selection and the log are kept.
void TForm2::Button4Click()
{
    if (prompter().confirm(QStringLiteral("是否退出子钟设置？")))
        hide();
}
