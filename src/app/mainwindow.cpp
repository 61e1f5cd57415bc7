// The main window: its layout, start-up and exit. The handlers of the schedule, the countdown,
// the channels and the calibration are in the mainwindow_*.cpp files beside this one.
#include "app/mainwindow.h"

#include "app/entrydefaults.h"
#include "app/sntplookup.h"
#include "channels/channelcontroller.h"
#include "channels/channeltypes.h"
#include "channels/hostresolver.h"
#include "channels/serialnames.h"
#include "clock/countdownticker.h"
#include "platform/descriptors.h"
#include "platform/intervaltimer.h"
#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "schedule/schedulesession.h"
#include "timesync/calibrationrun.h"
#include "widgets/controlnames.h"
#include "widgets/digitpanel.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"
#include "widgets/statuslamp.h"
#include "widgets/stringgrid.h"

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
} // namespace

using namespace FormWidgets;

MainWindow::MainWindow(const MainWindowServices& services, QWidget* parent)
    : QMainWindow(parent), m_services(services)
{
    setObjectName(QStringLiteral("Form1"));
    // The controllers first: the layout connects the controls to them. The countdown and the
    // calibration are made in buildLayout, beside the timers they run on.
    scheduleSession = new ScheduleSession(settings(), prompter(), this);
    channels = new ChannelController(settings(), prompter(), m_services.resolver, m_services.timers, this);
    buildLayout();
    startUp();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildLayout()
{
    setWindowTitle(kCaption);
    setWindowIconText(kCaption); // the title of the window when iconified
    setFont(Fonts::msSansSerif(11));
    auto* client = new QWidget(this);
    setCentralWidget(client);
    move(540, 40);
    resize(706, 614);

    const QFont kai14 = Fonts::kaiTi(14);
    const QFont bigLabel = Fonts::songTi(35, true);

    // Date line
    dateGroup = group(client, QString(), {8, 2, 673, 81}, font());
    dateLine = new DigitPanel(DigitPanel::Bevel::None, dateGroup);
    dateLine->setFont(Fonts::yaHei(56));
    dateLine->setStyleSheet(Palette::GreyText);
    dateLine->setGeometry(8, 10, 649, 55);
    dateLine->setText(QStringLiteral("2024年07月02日 星期二"));

    // The three visible digit panels and the hidden duration panel
    countdownGroup = group(client, QString(), {10, 80, 327, 257}, font());
    startCaption = label(countdownGroup, QStringLiteral("开播"), 17, 25, bigLabel);
    startPanel = digitPanel(countdownGroup, {97, 12, 220, 62});
    clockCaption = label(countdownGroup, QStringLiteral("标准"), 17, 99, bigLabel);
    clockPanel = digitPanel(countdownGroup, {97, 86, 220, 62});
    countdownCaption = label(countdownGroup, QStringLiteral("倒计"), 17, 176, bigLabel);
    countdownPanel = digitPanel(countdownGroup, {97, 163, 220, 62});
    durationCaption = label(countdownGroup, QStringLiteral("时长"), 17, 253, bigLabel);
    durationCaption->hide();
    durationPanel = digitPanel(countdownGroup, {97, 240, 220, 62});
    durationPanel->hide();
    stopDisplayButton = button(countdownGroup, QStringLiteral("Button2"), {17, 300, 75, 25});
    stopDisplayButton->hide();

    // The schedule and its editor
    scheduleGroup = group(client, QString(), {344, 82, 337, 255}, font());
    scheduleGrid = new StringGrid(3, scheduleGroup);
    scheduleGrid->setGeometry(8, 8, 313, 201);
    scheduleGrid->setColumnWidths({100, 100, 100});
    scheduleGrid->setRowHeight(18);
    startEditLabel = label(scheduleGroup, QStringLiteral("开播"), 7, 222, font());
    startEdit = timeEdit(scheduleGroup, QStringLiteral("19:00:00"), {42, 217, 81, 24});
    durationEditLabel = label(scheduleGroup, QStringLiteral("时长"), 127, 222, font());
    durationEdit = timeEdit(scheduleGroup, QStringLiteral("00:30:00"), {167, 217, 81, 24});
    addOrModifyButton = button(scheduleGroup, QStringLiteral("添加"), {254, 217, 75, 25});

    settingsGroup = group(client, QString(), {10, 341, 673, 228}, font());

    // Data file
    dataFileGroup = group(settingsGroup, QStringLiteral("数据文件设置"), {4, 9, 661, 51}, kai14);
    dataFileLabel = label(dataFileGroup, QStringLiteral("数据文件："), 10, 23, kai14);
    dataFileEdit = edit(dataFileGroup, scheduleSession->dataFilePath(), {79, 20, 162, 22}, kai14);
    dataFileEdit->setEnabled(false);
    chooseDataFileButton = new QToolButton(dataFileGroup);
    chooseDataFileButton->setGeometry(262, 20, 23, 22);
    chooseDataFileButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    chooseDataFileButton->setAutoRaise(true);
    dataFileNote = new QLabel(
        QStringLiteral("      注:可以分别存储多个文件，每个文件存储多组数据，根据实际需求调用相应文件。"
                       "建议使用前校准本机时间。协议类型选择UDP_Server。"),
        dataFileGroup);
    dataFileNote->setFont(Fonts::yaHei(11));
    dataFileNote->setStyleSheet(Palette::RedText);
    dataFileNote->setWordWrap(true);
    dataFileNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dataFileNote->setGeometry(293, 14, 356, 33);

    // SNTP calibration
    calibrationGroup = group(settingsGroup, QStringLiteral("本机时间NTP校准"), {4, 62, 661, 51}, kai14);
    sntpServerLabel = label(calibrationGroup, QStringLiteral("ip地址："), 8, 20, kai14);
    sntpServerEdit = edit(calibrationGroup, EntryDefaults::sntpServer(), {64, 17, 121, 22}, kai14);
    sntpPortLabel = label(calibrationGroup, QStringLiteral("端口号："), 188, 20, kai14);
    sntpPortEdit = edit(calibrationGroup, EntryDefaults::sntpPort(), {241, 17, 41, 22}, kai14);
    calibrationIntervalLabel = label(calibrationGroup, QStringLiteral("校时间隔："), 290, 21, kai14);
    calibrationIntervalEdit =
        edit(calibrationGroup, EntryDefaults::calibrationMinutes(), {359, 18, 49, 22}, kai14);
    minutesLabel = label(calibrationGroup, QStringLiteral("分钟"), 412, 21, kai14);
    calibrateNowButton = button(calibrationGroup, QStringLiteral("立即校时"), {469, 16, 71, 25});
    autoCalibrationButton = button(calibrationGroup, CalibrationRun::switchCaption(false), {552, 16, 92, 25});

    // Network channel
    networkGroup = group(settingsGroup, QStringLiteral("RJ45传输模式"), {5, 113, 658, 72}, kai14);
    targetListLabel = label(networkGroup, QStringLiteral("目标IP："), 8, 18, kai14);
    targetListEdit = edit(networkGroup, EntryDefaults::targetList(), {66, 15, 571, 22}, kai14);
    protocolLabel = label(networkGroup, QStringLiteral("协议类型"), 8, 48, kai14);
    // The list keeps the window's font: only the captions, labels and edits of the group are in 楷体.
    protocolBox = new QComboBox(networkGroup);
    protocolBox->setFont(font());
    protocolBox->addItems(ProtocolNames());
    protocolBox->setCurrentIndex(EntryDefaults::kProtocolIndex);
    protocolBox->setGeometry(67, 45, 88, 22);
    networkLamp = new StatusLamp(networkGroup);
    networkLamp->setGeometry(155, 44, 24, 25);
    clockPortLabel = label(networkGroup, QStringLiteral("端口号："), 200, 48, kai14);
    clockPortEdit = edit(networkGroup, EntryDefaults::clockPort(), {254, 45, 41, 22}, kai14);
    networkChannelButton = button(networkGroup, QStringLiteral("打开协议端口"), {322, 38, 100, 30});

    // Serial channel: created hidden, nothing shows it
    serialGroup = group(settingsGroup, QStringLiteral("485传输模式"), {440, 186, 220, 40}, kai14);
    serialPortLabel = label(serialGroup, QStringLiteral("通讯端口"), 6, 16, kai14);
    serialPortBox = new QComboBox(serialGroup);
    for (int n = 1; n <= kSerialPortCount; ++n)
        serialPortBox->addItem(SerialPortEntry(n));
    serialPortBox->addItem(QString());
    serialPortBox->setCurrentIndex(EntryDefaults::kSerialPortIndex);
    serialPortBox->setGeometry(70, 13, 60, 22);
    serialLamp = new StatusLamp(serialGroup);
    serialLamp->setGeometry(134, 12, 24, 25);
    serialChannelButton = button(serialGroup, QStringLiteral("打开端口"), {162, 10, 55, 26});
    serialGroup->hide();

    remoteShutdownButton = button(settingsGroup, QStringLiteral("远程关机"), {158, 190, 100, 30});
    moduleWindowButton = button(settingsGroup, QStringLiteral("子钟设置"), {278, 189, 100, 30});
    exitButton = button(settingsGroup, QStringLiteral("退 出 系 统"), {397, 189, 100, 30});
    begunCountLabel = label(settingsGroup, QStringLiteral("发送数据："), 8, 240, font());
    begunCountLabel->hide();

    calibrationLog = new QPlainTextEdit(client);
    calibrationLog->setReadOnly(true);
    // At most a line a run, but runs go on for as long as the program does: the newest lines only.
    calibrationLog->setUndoRedoEnabled(false);
    calibrationLog->setMaximumBlockCount(kCalibrationLogLines);
    calibrationLog->hide();

    rowMenu = new QMenu(this);
    modifyRowAction = rowMenu->addAction(QStringLiteral("修改当前条"));
    deleteRowAction = rowMenu->addAction(QStringLiteral("删除当前条"));
    deleteAllAction = rowMenu->addAction(QStringLiteral("删除所有条"));

    makeCountdownOutput();

    // The display timer, then the engine timer, just after each second edge of the clock, in one
    // wake-up; the calibration's timer is the third the window makes.
    countdownTicker = new CountdownTicker(*countdownOutput, *m_services.timers, this);
    displayTimer = countdownTicker->displayTimer();
    engineTimer = countdownTicker->engineTimer();
    makeCalibrationRun();

    // Every control carries its component name.
    NameControls({{countdownGroup, "GroupBox1"},
                  {scheduleGroup, "GroupBox2"},
                  {dateGroup, "GroupBox3"},
                  {settingsGroup, "GroupBox4"},
                  {serialGroup, "GroupBox5"},
                  {networkGroup, "GroupBox6"},
                  {dataFileGroup, "GroupBox7"},
                  {calibrationGroup, "GroupBox8"},
                  {clockPanel, "Panel1"},
                  {startPanel, "Panel2"},
                  {countdownPanel, "Panel3"},
                  {dateLine, "Panel4"},
                  {durationPanel, "Panel8"},
                  {startCaption, "Label1"},
                  {clockCaption, "Label2"},
                  {countdownCaption, "Label3"},
                  {calibrationIntervalLabel, "Label4"},
                  {minutesLabel, "Label7"},
                  {startEditLabel, "Label8"},
                  {durationEditLabel, "Label9"},
                  {begunCountLabel, "Label10"},
                  {protocolLabel, "Label12"},
                  {targetListLabel, "Label13"},
                  {clockPortLabel, "Label14"},
                  {durationCaption, "Label15"},
                  {dataFileLabel, "Label16"},
                  {sntpServerLabel, "Label17"},
                  {sntpPortLabel, "Label18"},
                  {dataFileNote, "Label19"},
                  {serialPortLabel, "Label31"},
                  {scheduleGrid, "StringGrid1"},
                  {startEdit, "MaskEdit1"},
                  {durationEdit, "MaskEdit2"},
                  {targetListEdit, "Edit1"},
                  {clockPortEdit, "Edit2"},
                  {dataFileEdit, "Edit3"},
                  {sntpPortEdit, "Edit4"},
                  {sntpServerEdit, "Edit5"},
                  {calibrationIntervalEdit, "Edit6"},
                  {serialPortBox, "ComboBox1"},
                  {protocolBox, "ComboBox2"},
                  {serialLamp, "Shape1"},
                  {networkLamp, "Shape2"},
                  {addOrModifyButton, "Button1"},
                  {stopDisplayButton, "Button2"},
                  {moduleWindowButton, "Button3"},
                  {calibrateNowButton, "Button4"},
                  {exitButton, "Button5"},
                  {remoteShutdownButton, "Button6"},
                  {autoCalibrationButton, "Button7"},
                  {networkChannelButton, "BitBtn1"},
                  {serialChannelButton, "BitBtn17"},
                  {chooseDataFileButton, "SpeedButton3"},
                  {calibrationLog, "Memo1"},
                  {rowMenu, "PopupMenu1"},
                  {modifyRowAction, "N3"},
                  {deleteRowAction, "N1"},
                  {deleteAllAction, "N2"}});

    // Events
    connectScheduleSession();
    connectChannelControls();
    connect(stopDisplayButton, &QPushButton::clicked, this, [this] { onStopDisplayClicked(); });
    connect(moduleWindowButton, &QPushButton::clicked, this, [this] { onModuleWindowClicked(); });
    connect(calibrateNowButton, &QPushButton::clicked, this, [this] { onCalibrateNowClicked(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { onExitClicked(); });
    connect(remoteShutdownButton, &QPushButton::clicked, this, [this] { onRemoteShutdownClicked(); });
    connect(autoCalibrationButton, &QPushButton::clicked, this, [this] { onAutoCalibrationClicked(); });
    connect(networkChannelButton, &QPushButton::clicked, this, [this] { onNetworkChannelClicked(); });
    connect(serialChannelButton, &QPushButton::clicked, this, [this] { onSerialChannelClicked(); });
    connectCountdownTicker();
}

void MainWindow::startUp()
{
    // The panels repaint without flicker: Qt draws every widget off-screen first and copies it. The frame's
    // fixed bytes come from countdownOutput, and no channel is open yet.
    scheduleGrid->setCell(0, 0, QStringLiteral("开播时间"));
    scheduleGrid->setCell(1, 0, QStringLiteral("时长"));
    scheduleGrid->setCell(2, 0, QStringLiteral("结束时间"));

    // The operator's entries, in the order they have always been read: the data file (stored
    // again at once when it is not the default one), the SNTP server and port, the clocks'
    // addresses and port, then the protocol and the serial port.
    scheduleSession->restoreSettings();
    calibrationRun->restoreSettings();
    channels->restoreAddressEntries();
    channels->restoreChannelChoices();

    // The schedule of the data file into the grid, then the ticks; automatic calibration is off.
    scheduleSession->load();
    countdownTicker->start();
    calibrationRun->stopTimer();
}

void MainWindow::onClosing()
{
    // Only the two UDP sockets are deactivated; everything else is left to the ending program.
    channels->closeUdpSockets();
}

void MainWindow::onExitClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << exitButton->text();
    if (prompter().confirm(QStringLiteral("是否退出系统？")))
        close();
}

void MainWindow::onModuleWindowClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << moduleWindowButton->text();
    if (m_moduleWindow) {
        // Its first showing makes a window: room for it, should the descriptors run short.
        DescriptorReserve::instance().makeRoom();
        m_moduleWindow->show();
        m_moduleWindow->raise();
        m_moduleWindow->activateWindow();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    onClosing();
    event->accept();
    // Closing the main window ends the program, also while the module window is shown.
    if (m_moduleWindow)
        m_moduleWindow->hide();
}
