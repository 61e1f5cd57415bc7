// The main window: the frame. It makes the controllers, places the views of the window's parts
// and runs the start-up; the views connect their controls to the controllers themselves.
#include "app/mainwindow.h"

#include "app/countdownwiring.h"
#include "app/sntplookup.h"
#include "app/views/panelsview.h"
#include "app/views/scheduleview.h"
#include "app/views/settingsview.h"
#include "channels/channelcontroller.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "platform/boxgate.h"
#include "platform/descriptors.h"
#include "platform/prompter.h"
#include "schedule/schedulesession.h"
#include "standby/standbywatch.h"
#include "timesync/calibrationrun.h"
#include "widgets/fonts.h"

#include <QCloseEvent>

namespace {

const QString kCaption = QStringLiteral("Tarvolen----V3.0");
const QString kExitQuestion = QStringLiteral("是否退出系统？");

} // namespace

MainWindow::MainWindow(const MainWindowServices& services, QWidget* parent)
    : QMainWindow(parent), m_services(services)
{
    setObjectName(QStringLiteral("Form1"));
    // The controllers first, the views connect to them. The countdown's two timers are made
    // before the calibration's.
    SettingsStore& settings = *services.settings;
    Prompter& prompter = *services.prompter;
    m_schedule = new ScheduleSession(settings, prompter, this);
    m_channels =
        new ChannelController(settings, prompter, services.resolver, services.timers, services.clock, this);
    // Its frames go out on whichever channel is open.
    m_countdown = new CountdownOutput(*services.clock, &m_schedule->table(), m_channels, prompter, this);
    m_ticker = new CountdownTicker(*m_countdown, *services.timers, this);
    m_calibration = new CalibrationRun(settings, prompter, *services.clock, *services.timers, this);
    m_sntpLookup = std::make_unique<SntpServerLookup>(services.sntpResolver);
    m_calibration->setServerLookup(m_sntpLookup.get());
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

    new DateView(*m_countdown, client);
    new CountdownView(*m_countdown, *m_ticker, client);
    auto* schedule = new ScheduleView(*m_schedule, *m_ticker, client);
    m_settingsView =
        new SettingsView({*m_schedule, *m_countdown, *m_ticker, *m_calibration, *m_channels}, client);

    connect(m_channels, &ChannelController::clientConnected, schedule, &ScheduleView::lockAdding);
    connect(m_settingsView, &SettingsView::moduleWindowClicked, this, &MainWindow::showModuleWindow);
    connect(m_settingsView, &SettingsView::exitClicked, this, &MainWindow::confirmExit);
    // The changes the ticks read, from the schedule, the channels and the calibration, tick
    // them at once.
    ConnectCountdownTicker(*m_ticker, *m_schedule, *m_channels, *m_calibration);
}

void MainWindow::startUp()
{
    // The operator's entries, in the order they have always been read: the data file (stored
    // again at once when it is not the default one), the SNTP server and port, the clocks'
    // addresses and port, then the protocol and the serial port.
    m_schedule->restoreSettings();
    m_calibration->restoreSettings();
    m_channels->restoreAddressEntries();
    m_channels->restoreChannelChoices();

    // The schedule of the data file into the grid, then the ticks; automatic calibration is off.
    m_schedule->load();
    m_ticker->start();
    m_calibration->stopTimer();
}

void MainWindow::followStandby(StandbyWatch& watch)
{
    m_settingsView->followStandby(watch);
    // A primary that comes and goes raises it again and again: one box of it at a time, and the
    // same warning at most as often as the watch says it again while it lasts.
    m_standbyBoxes = std::make_unique<BoxGate>(*m_services.prompter, *m_services.clock,
                                               QStringLiteral("standby"), StandbyWatch::kWarningIntervalMs);
    // The box opens from the event loop, not inside the datagram's handler.
    connect(
        &watch, &StandbyWatch::primaryDiffers, this,
        [this](const QString& text, const QString& kind) {
            // Its text carries the frames' times: the interval is for any warning of its kind.
            m_standbyBoxes->raise(BoxGate::Box::Information, text, kind);
        },
        Qt::QueuedConnection);
}

void MainWindow::confirmExit()
{
    if (m_services.prompter->confirm(kExitQuestion))
        close();
}

void MainWindow::showModuleWindow()
{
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
    // Only the two UDP sockets are deactivated; everything else is left to the ending program.
    m_channels->closeUdpSockets();
    event->accept();
    // Closing the main window ends the program, also while the module window is shown.
    if (m_moduleWindow)
        m_moduleWindow->hide();
}
