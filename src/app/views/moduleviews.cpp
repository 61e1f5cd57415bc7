/*
 * Fills the module window with three parts around one ModuleSession: a list with a search button,
 * a form of network parameters, and a status band with a hidden log. The session's listResized and
 * listRowChanged size and fill the grid, a picked row goes to selectModule, and recordShown puts a
 * record's texts into the form. Writing runs the other way, with the session calling back for the
 * entries when it wants them. The parts do not know each other and meet only in the session, which
 * must exist before them and outlive them.
 */
#include "app/views/moduleviews.h"

#include "modules/modulesession.h"
#include "platform/logcategories.h"
#include "widgets/controlnames.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"
#include "widgets/stringgrid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kSearchCaption = QStringLiteral("搜索设备");
const QString kNameHeader = QStringLiteral("模块名");
const QString kIpHeader = QStringLiteral("模块IP");
const QString kMacHeader = QStringLiteral("模块MAC地址");

const QString kParametersTitle = QStringLiteral("基础参数");
const QString kNameLabel = QStringLiteral("模 块 名：");
const QString kIpLabel = QStringLiteral("IP  地址：");
const QString kSubnetMaskLabel = QStringLiteral("子网掩码：");
const QString kGatewayLabel = QStringLiteral("默认网关：");
const QString kProtocolLabel = QStringLiteral("协议类型：");
const QString kDestinationIpLabel = QStringLiteral("目的IP");
const QString kDestinationPortLabel = QStringLiteral("目的端口号：");
const QString kLocalPortLabel = QStringLiteral("本地端口号：");
const QString kWriteCaption = QStringLiteral("配置模块参数");
const QString kFactoryResetCaption = QStringLiteral("恢复出厂设置");
const QString kLeaveCaption = QStringLiteral("退  出 设 置");
// The entries before the first module is shown.
const QString kFirstName = QStringLiteral("SNTP_MODULE11");
const QString kFirstIp = QStringLiteral("192.168.0.200");
// Under this mask the first three numbers name the network, and the starting address, gateway and
// destination agree in them, so the first entries fit together.
const QString kFirstSubnetMask = QStringLiteral("255.255.255.0");
const QString kFirstGateway = QStringLiteral("192.168.0.1");
const QString kFirstDestinationIp = QStringLiteral("192.168.0.1");
// Used twice: the destination port and the local port both start with it.
const QString kFirstPort = QStringLiteral("5000");

const QString kSupportText = QStringLiteral("技术支持：请联系设备供应商");
const QString kStatusCaption = QStringLiteral("提示：");

} // namespace

using namespace FormWidgets;

// ---- ModuleListView

ModuleListView::ModuleListView(ModuleSession& session, QWidget* parent) : QWidget(parent), m_session(session)
{
    // Left of the group and above the status band, from the window's corner: the controls'
    // places are the window's.
    setGeometry(0, 0, 344, 368);
    m_searchButton = button(this, kSearchCaption, {16, 10, 313, 72}, Fonts::kaiTi(56, true));
    m_grid = new StringGrid(3, this);
    m_grid->setFont(Fonts::songTi(11));
    m_grid->setGeometry(16, 92, 313, 266);
    // 102 + 100 + 100 takes 302 of the grid's 313 pixels. To keep all three columns in view, a
    // wider one has to take its width from another.
    m_grid->setColumnWidths({102, 100, 100});
    NameControls({{m_searchButton, "Button1"}, {m_grid, "StringGrid1"}});

    connect(m_searchButton, &QPushButton::clicked, this, &ModuleListView::search);
    // The grid's raw mouse press is used, so gridPressed works out the cell and marks it itself.
    connect(m_grid, &StringGrid::mouseDown, this, &ModuleListView::gridPressed);
    connect(&session, &ModuleSession::listResized, this, &ModuleListView::showListSize);
    connect(&session, &ModuleSession::listRowChanged, this, &ModuleListView::showListRow);

    // The start: the list's empty rows under its column captions.
    showListSize(session.listRowCount());
    // Row 0 holds the captions and the modules begin at row 1. That is why the session's row
    // numbers, counted from 1, serve as grid rows without any shift.
    m_grid->setCell(0, 0, kNameHeader);
    m_grid->setCell(1, 0, kIpHeader);
    m_grid->setCell(2, 0, kMacHeader);
}

void ModuleListView::search()
{
    qCInfo(lcApp).noquote() << "operator:" << m_searchButton->text();
    m_session.search();
}

void ModuleListView::gridPressed(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::LeftButton)
        return;
    const StringGrid::CellRef cell = m_grid->cellAt(pos);
    // Turns away the header, row 0, and any negative row or column, so the session is given
    // numbers from 1 up. A press on the second module's row gives 2 and ends in selectModule(2).
    if (cell.row < 1 || cell.column < 0)
        return;
    m_grid->selectCell(cell.column, cell.row);
    qCInfo(lcApp).noquote() << "operator: module" << cell.row << m_grid->cell(0, cell.row)
                            << m_grid->cell(1, cell.row);
    // A row that is still empty is passed on as well: the view does not judge whether a module
    // stands behind the number.
    m_session.selectModule(cell.row);
}

void ModuleListView::showListSize(int rows)
{
    // Example: 10 list rows make 11 grid rows, numbered 0 to 10, and module 10 is in the last one.
    m_grid->setRows(rows + 1); // and the header
}

// The signal brings only the number; the texts are fetched from the session at that moment, so the
// grid keeps no second source of them. n starts at 1, as 0 would write over the captions.
void ModuleListView::showListRow(int n)
{
    const ModuleListRow row = m_session.listRow(n);
    m_grid->setCell(0, n, row.name);
    m_grid->setCell(1, n, row.ipAddress);
    m_grid->setCell(2, n, row.macAddress);
}

// ---- ModuleParametersView

ModuleParametersView::ModuleParametersView(ModuleSession& session, QWidget* parent)
    : QGroupBox(kParametersTitle, parent), m_session(session)
{
    // Begins at x 344, where the list's 344 pixels end, and reaches down to 6 + 352 = 358, clear
    // of the status band at 368. Moving one part means checking the other two.
    setGeometry(344, 6, 326, 352);
    // Each entry behind its label, a row every 30 pixels.
    const int lx = 14;
    const QRect field(104, 0, 200, 22);
    // Moves the model rectangle down without changing its size: row(54) is x 104, y 54, 200 by 22.
    // Each label is set 4 pixels lower than its field, here at 58, to bring its text level with
    // the entry's.
    auto row = [&](int y) { return field.translated(0, y); };
    m_nameLabel = label(this, kNameLabel, lx, 28);
    m_nameEdit = edit(this, kFirstName, row(24), Fonts::songTi(12));
    m_ipLabel = label(this, kIpLabel, lx, 58);
    m_ipEdit = edit(this, kFirstIp, row(54));
    m_subnetMaskLabel = label(this, kSubnetMaskLabel, lx, 88);
    m_subnetMaskEdit = edit(this, kFirstSubnetMask, row(84));
    m_gatewayLabel = label(this, kGatewayLabel, lx, 118);
    m_gatewayEdit = edit(this, kFirstGateway, row(114));
    m_protocolLabel = label(this, kProtocolLabel, lx, 148);
    m_protocolBox = new QComboBox(this);
    // The protocol may be any typed text, so the rest of the class reads currentText and not the
    // index. Being editable also gives the box the line edit that connectSession connects to.
    m_protocolBox->setEditable(true);
    // The operator's text stays as typed: no completion, and Enter adds no item.
    m_protocolBox->setCompleter(nullptr);
    m_protocolBox->setInsertPolicy(QComboBox::NoInsert);
    m_protocolBox->addItems(ModuleProtocolNames());
    m_protocolBox->setCurrentIndex(0);
    m_protocolBox->setGeometry(row(144));
    m_destinationIpLabel = label(this, kDestinationIpLabel, lx, 178);
    m_destinationIpEdit = edit(this, kFirstDestinationIp, row(174));
    m_destinationPortLabel = label(this, kDestinationPortLabel, lx, 208);
    m_destinationPortEdit = edit(this, kFirstPort, row(204));
    m_localPortLabel = label(this, kLocalPortLabel, lx, 238);
    m_localPortEdit = edit(this, kFirstPort, row(234));

    const QFont kai16 = Fonts::kaiTi(16, true);
    m_writeButton = button(this, kWriteCaption, {14, 272, 142, 30}, kai16);
    m_factoryResetButton = button(this, kFactoryResetCaption, {166, 272, 142, 30}, kai16, true);
    m_leaveButton = button(this, kLeaveCaption, {90, 310, 142, 30}, kai16, true);
    NameControls({{this, "GroupBox1"},
                  {m_nameLabel, "Label1"},
                  {m_ipLabel, "Label2"},
                  {m_subnetMaskLabel, "Label3"},
                  {m_gatewayLabel, "Label4"},
                  {m_protocolLabel, "Label5"},
                  {m_destinationIpLabel, "Label6"},
                  {m_destinationPortLabel, "Label7"},
                  {m_localPortLabel, "Label11"},
                  {m_nameEdit, "Edit1"},
                  {m_ipEdit, "Edit2"},
                  {m_subnetMaskEdit, "Edit3"},
                  {m_gatewayEdit, "Edit4"},
                  {m_protocolBox, "ComboBox1"},
                  {m_destinationIpEdit, "Edit5"},
                  {m_destinationPortEdit, "Edit6"},
                  {m_localPortEdit, "Edit7"},
                  {m_writeButton, "Button2"},
                  {m_factoryResetButton, "Button3"},
                  {m_leaveButton, "Button4"}});

    connectSession();
}

// Fetches nothing from the session, unlike the list and the status band: the form keeps its first
// texts, and the destination entries stay enabled, until a signal says otherwise.
void ModuleParametersView::connectSession()
{
    connect(m_writeButton, &QPushButton::clicked, this, &ModuleParametersView::writeParameters);
    connect(m_factoryResetButton, &QPushButton::clicked, this, &ModuleParametersView::factoryReset);
    // Leaving is not the session's business: the click is logged and passed to whoever listens to
    // leaveClicked.
    connect(m_leaveButton, &QPushButton::clicked, this, [this] {
        qCInfo(lcApp).noquote() << "operator:" << m_leaveButton->text();
        emit leaveClicked();
    });
    // Only the operator's changes run the protocol rule: picking an item, or typing.
    // A record shown by the session emits neither.
    connect(m_protocolBox, &QComboBox::activated, this, &ModuleParametersView::protocolEdited);
    // lineEdit() is null on a box that is not editable, so setEditable must have come first.
    // currentTextChanged would not do in place of these two signals: it is also emitted when
    // showRecord changes the text.
    connect(m_protocolBox->lineEdit(), &QLineEdit::textEdited, this, &ModuleParametersView::protocolEdited);

    connect(&m_session, &ModuleSession::recordShown, this, &ModuleParametersView::showRecord);
    connect(&m_session, &ModuleSession::destinationEntriesEnabled, this, [this](bool enabled) {
        m_destinationIpEdit->setEnabled(enabled);
        m_destinationPortEdit->setEnabled(enabled);
    });
}

ModuleEntries ModuleParametersView::entries() const
{
    // The values go in by position and are all QStrings, so two swapped lines would still compile
    // and send, say, the gateway as the subnet mask. Keep the order in step with ModuleEntries.
    return {m_nameEdit->text(),
            m_ipEdit->text(),
            m_subnetMaskEdit->text(),
            m_gatewayEdit->text(),
            m_protocolBox->currentText(),
            m_destinationIpEdit->text(),
            m_destinationPortEdit->text(),
            m_localPortEdit->text()};
}

// Overwrites what the operator has typed. The texts set here emit no textEdited, so protocolEdited
// does not run and the session has to send the enabled state of the destination entries itself.
void ModuleParametersView::showRecord(const ModuleRecordTexts& record)
{
    m_nameEdit->setText(record.name);
    m_ipEdit->setText(record.ipAddress);
    m_subnetMaskEdit->setText(record.subnetMask);
    m_gatewayEdit->setText(record.gateway);
    // A record may come without a protocol index; the box then keeps its text while the other
    // entries are replaced.
    if (record.protocolIndex) {
        m_protocolBox->setCurrentIndex(*record.protocolIndex);
        // The index may already be this one while the operator's typed text differs.
        m_protocolBox->setEditText(m_protocolBox->itemText(*record.protocolIndex));
    }
    m_destinationIpEdit->setText(record.destinationIp);
    m_destinationPortEdit->setText(record.destinationPort);
    m_localPortEdit->setText(record.localPort);
}

// Hands over a function and not the texts, so edits made up to the moment the session calls it are
// included. The function refers to this view and may be called only while the view exists.
void ModuleParametersView::writeParameters()
{
    qCInfo(lcApp).noquote() << "operator:" << m_writeButton->text();
    // Read once the question is answered: the session asks first.
    m_session.writeParameters([this] { return entries(); });
}

void ModuleParametersView::factoryReset()
{
    qCInfo(lcApp).noquote() << "operator:" << m_factoryResetButton->text();
    // No entries go along, and the form is not cleared here: it changes only if the session emits
    // recordShown.
    m_session.factoryReset();
}

void ModuleParametersView::protocolEdited()
{
    // Serves both picking and typing. The signals carry different arguments, an index and a text,
    // so the box is asked for its text instead.
    m_session.protocolEdited(m_protocolBox->currentText());
}

// ---- ModuleStatusView

ModuleStatusView::ModuleStatusView(ModuleSession& session, QWidget* parent) : QWidget(parent)
{
    // Below the list and the group, across the window.
    setGeometry(0, 368, 684, 60);
    m_supportLabel = label(this, kSupportText, 344, 0);
    m_statusCaption = label(this, kStatusCaption, 16, 32);
    m_statusLine = new QLabel(this);
    m_statusLine->setGeometry(60, 32, 610, 18);
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    // Stray datagrams during a search each log the whole list again: only the newest lines are
    // kept, and nothing is kept for an undo.
    m_log->setUndoRedoEnabled(false);
    // Counted in lines of text, so one logged message that lists several modules on separate lines
    // uses up several of them.
    m_log->setMaximumBlockCount(ModuleSession::kLogLines);
    m_log->hide();
    NameControls({{m_statusCaption, "Label8"},
                  {m_statusLine, "Label9"},
                  {m_supportLabel, "Label10"},
                  {m_log, "Memo1"}});

    // The session is needed only for these connections and the first text, so this view keeps no
    // reference to it.
    connect(&session, &ModuleSession::statusChanged, m_statusLine, &QLabel::setText);
    connect(&session, &ModuleSession::logged, m_log, &QPlainTextEdit::appendPlainText);
    // Fetched once because statusChanged tells only of later changes; a status set before the view
    // existed would otherwise be missed.
    m_statusLine->setText(session.statusText()); // a blank at the start
}
