// The clock module configuration window: its layout, and the wiring of its controls to the
// module session, whose list, record, status line and log it shows.
#include "app/modulewindow.h"

#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "widgets/controlnames.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"
#include "widgets/stringgrid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using FormWidgets::button;
using FormWidgets::edit;
using FormWidgets::label;

namespace {

const QString kCaption = QStringLiteral("zu子钟模块设置");
const QString kSupportText = QStringLiteral("技术支持：请联系设备供应商");

} // namespace

// The services are copied, but the prompter and the timer factory stay pointers that the window
// does not own: both must be non-null, as buildLayout dereferences them, and must outlive the
// window. The flags leave a title bar without a close button, so the operator leaves through
// leaveButton. buildLayout comes first because connectSession needs both the controls and the
// session it creates.
ModuleWindow::ModuleWindow(const ModuleWindowServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_services(services)
{
    setObjectName(QStringLiteral("Form2"));
    buildLayout();
    connectSession();
}

// Nothing to delete by hand: the controls are children of the window or of parametersBox, and Qt
// deletes them with their parents.
ModuleWindow::~ModuleWindow() = default;

// Creates the controls, then the session, then the names and the operator's connections. The
// session has to exist before NameControls, which also names its socket. The starting texts are
// set before anything is connected, so filling the boxes runs no handler.
void ModuleWindow::buildLayout()
{
    setWindowTitle(kCaption);
    setWindowIconText(kCaption); // the title of the window when iconified
    // Set on the window before its children are made; those without a font of their own inherit
    // it.
    setFont(Fonts::msSansSerif(11));
    // The controls stand at fixed pixel positions with no layout to move them, so the size may not
    // change.
    setFixedSize(684, 428);

    searchButton = button(this, QStringLiteral("搜索设备"), {16, 10, 313, 72}, Fonts::kaiTi(56, true));

    moduleGrid = new StringGrid(3, this);
    moduleGrid->setFont(Fonts::songTi(11));
    moduleGrid->setGeometry(16, 92, 313, 266);
    // The widths add up to 302 of the grid's 313 pixels, which leaves 11 to spare.
    moduleGrid->setColumnWidths({102, 100, 100});

    parametersBox = new QGroupBox(QStringLiteral("基础参数"), this);
    parametersBox->setGeometry(344, 6, 326, 352);
    const int lx = 14;
    const QRect field(104, 0, 200, 22);
    // Moves the common field rectangle down to y: row(24) is (104, 24, 200, 22). The rows are 30
    // apart, from 24 to 234, and each label sits 4 pixels below the top of its field, here at 28.
    auto row = [&](int y) { return field.translated(0, y); };
    nameLabel = label(parametersBox, QStringLiteral("模 块 名："), lx, 28);
    nameEdit = edit(parametersBox, QStringLiteral("SNTP_MODULE11"), row(24), Fonts::songTi(12));
    ipLabel = label(parametersBox, QStringLiteral("IP  地址："), lx, 58);
    ipEdit = edit(parametersBox, QStringLiteral("192.168.0.200"), row(54));
    subnetMaskLabel = label(parametersBox, QStringLiteral("子网掩码："), lx, 88);
    subnetMaskEdit = edit(parametersBox, QStringLiteral("255.255.255.0"), row(84));
    gatewayLabel = label(parametersBox, QStringLiteral("默认网关："), lx, 118);
    gatewayEdit = edit(parametersBox, QStringLiteral("192.168.0.1"), row(114));
    protocolLabel = label(parametersBox, QStringLiteral("协议类型："), lx, 148);
    protocolCombo = new QComboBox(parametersBox);
    protocolCombo->setEditable(true);
    // The operator's text stays as typed: no completion, and Enter adds no item.
    protocolCombo->setCompleter(nullptr);
    protocolCombo->setInsertPolicy(QComboBox::NoInsert);
    // The order of these names matters: showRecord uses a record's protocolIndex as an index into
    // this list.
    protocolCombo->addItems(ModuleProtocolNames());
    protocolCombo->setCurrentIndex(0);
    protocolCombo->setGeometry(row(144));
    destinationIpLabel = label(parametersBox, QStringLiteral("目的IP"), lx, 178);
    destinationIpEdit = edit(parametersBox, QStringLiteral("192.168.0.1"), row(174));
    destinationPortLabel = label(parametersBox, QStringLiteral("目的端口号："), lx, 208);
    destinationPortEdit = edit(parametersBox, QStringLiteral("5000"), row(204));
    localPortLabel = label(parametersBox, QStringLiteral("本地端口号："), lx, 238);
    localPortEdit = edit(parametersBox, QStringLiteral("5000"), row(234));

    const QFont kai16 = Fonts::kaiTi(16, true);
    writeButton = button(parametersBox, QStringLiteral("配置模块参数"), {14, 272, 142, 30}, kai16);
    factoryResetButton =
        button(parametersBox, QStringLiteral("恢复出厂设置"), {166, 272, 142, 30}, kai16, true);
    leaveButton = button(parametersBox, QStringLiteral("退  出 设 置"), {90, 310, 142, 30}, kai16, true);

    supportLabel = label(this, kSupportText, 344, 368);
    statusCaptionLabel = label(this, QStringLiteral("提示："), 16, 400);
    statusLabel = new QLabel(this);
    // Ends at x = 670, level with the right edge of parametersBox (344 + 326).
    statusLabel->setGeometry(60, 400, 610, 18);

    logView = new QPlainTextEdit(this);
    logView->setReadOnly(true);
    // Stray datagrams during a search each log the whole list again: only the newest lines are
    // kept, and nothing is kept for an undo.
    logView->setUndoRedoEnabled(false);
    logView->setMaximumBlockCount(ModuleSession::kLogLines);
    // Hidden, the view still takes in each line the session logs.
    logView->hide();

    // The session's socket and its 200 ms tick, which sends again and ends on time.
    m_session = new ModuleSession(*m_services.prompter, *m_services.timers, m_services.socket, this);

    // Every control carries its component name.
    NameControls({{searchButton, "Button1"},
                  {moduleGrid, "StringGrid1"},
                  {parametersBox, "GroupBox1"},
                  {nameLabel, "Label1"},
                  {ipLabel, "Label2"},
                  {subnetMaskLabel, "Label3"},
                  {gatewayLabel, "Label4"},
                  {protocolLabel, "Label5"},
                  {destinationIpLabel, "Label6"},
                  {destinationPortLabel, "Label7"},
                  {localPortLabel, "Label11"},
                  {nameEdit, "Edit1"},
                  {ipEdit, "Edit2"},
                  {subnetMaskEdit, "Edit3"},
                  {gatewayEdit, "Edit4"},
                  {protocolCombo, "ComboBox1"},
                  {destinationIpEdit, "Edit5"},
                  {destinationPortEdit, "Edit6"},
                  {localPortEdit, "Edit7"},
                  {writeButton, "Button2"},
                  {factoryResetButton, "Button3"},
                  {leaveButton, "Button4"},
                  {statusCaptionLabel, "Label8"},
                  {statusLabel, "Label9"},
                  {supportLabel, "Label10"},
                  {logView, "Memo1"},
                  {&m_session->socket(), "IdUDPServer1"}});

    connect(searchButton, &QPushButton::clicked, this, [this] { onSearchClicked(); });
    connect(writeButton, &QPushButton::clicked, this, [this] { onWriteClicked(); });
    connect(factoryResetButton, &QPushButton::clicked, this, [this] { onFactoryResetClicked(); });
    connect(leaveButton, &QPushButton::clicked, this, [this] { onLeaveClicked(); });
    connect(moduleGrid, &StringGrid::mouseDown, this,
            [this](Qt::MouseButton b, const QPoint& pos) { onGridMouseDown(b, pos); });
    // Only the operator's changes run the protocol rule: picking an item, or typing.
    // A record shown by the session emits neither.
    connect(protocolCombo, &QComboBox::activated, this, [this] { onProtocolEdited(); });
    // lineEdit() is non-null only because the box was made editable above; without that this
    // connect would have no sender.
    connect(protocolCombo->lineEdit(), &QLineEdit::textEdited, this, [this] { onProtocolEdited(); });
}

// Subscribes first, then fetches the row count and the status text itself, because whatever the
// session emitted while it was being constructed reached nobody here.
void ModuleWindow::connectSession()
{
    ModuleSession* s = m_session;
    connect(s, &ModuleSession::listResized, this, &ModuleWindow::showListSize);
    connect(s, &ModuleSession::listRowChanged, this, &ModuleWindow::showListRow);
    connect(s, &ModuleSession::recordShown, this, &ModuleWindow::showRecord);
    // The two boxes are switched together. A disabled box keeps its text, and entries() still
    // reads it.
    connect(s, &ModuleSession::destinationEntriesEnabled, this, [this](bool enabled) {
        destinationIpEdit->setEnabled(enabled);
        destinationPortEdit->setEnabled(enabled);
    });
    connect(s, &ModuleSession::statusChanged, statusLabel, &QLabel::setText);
    connect(s, &ModuleSession::logged, logView, &QPlainTextEdit::appendPlainText);

    // The start: the list's empty rows under its column captions, a blank status line.
    showListSize(s->listRowCount());
    moduleGrid->setCell(0, 0, QStringLiteral("模块名"));
    moduleGrid->setCell(1, 0, QStringLiteral("模块IP"));
    moduleGrid->setCell(2, 0, QStringLiteral("模块MAC地址"));
    statusLabel->setText(s->statusText());
}

// The extra row is the caption row 0, so a list of no rows still leaves the captions in place.
void ModuleWindow::showListSize(int rows)
{
    moduleGrid->setRows(rows + 1);
}

// n counts from 1 and is the same number in the session and in the grid, since row 0 holds the
// captions. The signal brings only the number; the texts are fetched from the session at that
// moment.
void ModuleWindow::showListRow(int n)
{
    const ModuleListRow row = m_session->listRow(n);
    moduleGrid->setCell(0, n, row.name);
    moduleGrid->setCell(1, n, row.ipAddress);
    moduleGrid->setCell(2, n, row.macAddress);
}

void ModuleWindow::showRecord(const ModuleRecordTexts& record)
{
    nameEdit->setText(record.name);
    ipEdit->setText(record.ipAddress);
    subnetMaskEdit->setText(record.subnetMask);
    gatewayEdit->setText(record.gateway);
    // A record without a protocol index leaves the box as it is, with whatever the operator picked
    // or typed.
    if (record.protocolIndex) {
        protocolCombo->setCurrentIndex(*record.protocolIndex);
        // The index may already be this one while the operator's typed text differs.
        protocolCombo->setEditText(protocolCombo->itemText(*record.protocolIndex));
    }
    destinationIpEdit->setText(record.destinationIp);
    destinationPortEdit->setText(record.destinationPort);
    localPortEdit->setText(record.localPort);
}

// The values are given by position, so their order has to match the fields of ModuleEntries; as
// all eight are strings, two swapped lines could go unnoticed. currentText() is the text in the
// box, even when it is none of the listed protocols.
ModuleEntries ModuleWindow::entries() const
{
    return {nameEdit->text(),
            ipEdit->text(),
            subnetMaskEdit->text(),
            gatewayEdit->text(),
            protocolCombo->currentText(),
            destinationIpEdit->text(),
            destinationPortEdit->text(),
            localPortEdit->text()};
}

void ModuleWindow::onSearchClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << searchButton->text();
    m_session->search();
}

void ModuleWindow::onWriteClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << writeButton->text();
    // Hands over a function, not the values: the boxes are read each time the session calls it, so
    // it gets what they hold then. It captures the window and must not be called after the window
    // is gone.
    m_session->writeParameters([this] { return entries(); });
}

void ModuleWindow::onFactoryResetClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << factoryResetButton->text();
    m_session->factoryReset();
}

void ModuleWindow::onLeaveClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << leaveButton->text();
    // Leaving only hides the window. The session, the list and the entries live on and are there
    // when it is shown again; a refusal changes nothing.
    if (m_services.prompter->confirm(QStringLiteral("是否退出子钟设置？")))
        hide();
}

void ModuleWindow::onGridMouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::LeftButton)
        return;
    const StringGrid::CellRef cell = moduleGrid->cellAt(pos);
    // Drops presses on the caption row 0 and on negative positions. What remains is a row number
    // from 1 up, which the session takes unshifted.
    if (cell.row < 1 || cell.column < 0)
        return;
    // The row is marked before the session is told, so the selection already stands when
    // selectModule shows anything in answer.
    moduleGrid->selectCell(cell.column, cell.row);
    qCInfo(lcApp).noquote() << "operator: module" << cell.row << moduleGrid->cell(0, cell.row)
                            << moduleGrid->cell(1, cell.row);
    m_session->selectModule(cell.row);
}

void ModuleWindow::onProtocolEdited()
{
    // Runs for a picked item and for every keystroke, so the session also gets half-typed names.
    // The box already holds the new text in both cases.
    m_session->protocolEdited(protocolCombo->currentText());
}
