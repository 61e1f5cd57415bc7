// The main window: the frame. It makes the core, places the views of the window's parts over
// its controllers and runs the start-up; the views connect their controls to the controllers
// themselves.
#include "app/mainwindow.h"

#include "app/views/panelsview.h"
#include "app/views/scheduleview.h"
#include "app/views/settingsview.h"
#include "channels/channelcontroller.h"
#include "platform/boxgate.h"
#include "platform/descriptors.h"
#include "platform/prompter.h"
#include "standby/standbywatch.h"
#include "widgets/fonts.h"

#include <QCloseEvent>

namespace {

const QString kCaption = QStringLiteral("Tarvolen----V3.0");
const QString kExitQuestion = QStringLiteral("是否退出系统？");

} // namespace

MainWindow::MainWindow(const MainWindowServices& services, QWidget* parent)
    : QMainWindow(parent), m_program(new Program(services, this))
{
    setObjectName(QStringLiteral("Form1"));
    // The views connect to the core's controllers and hand them their boxes' texts, then the
    // core starts.
    buildLayout();
    m_program->startUp();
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

    Program& p = *m_program;
    new DateView(p.countdown(), client);
    auto* countdown = new CountdownView(p.countdown(), client);
    auto* schedule = new ScheduleView(p.schedule(), client);
    m_settingsView = new SettingsView({p.schedule(), p.countdown(), p.calibration(), p.channels()}, client);

    connect(countdown, &CountdownView::stopDisplayClicked, m_program, &Program::stopDisplay);
    connect(&p.channels(), &ChannelController::clientConnected, schedule, &ScheduleView::lockAdding);
    connect(m_settingsView, &SettingsView::moduleWindowClicked, this, &MainWindow::showModuleWindow);
    connect(m_settingsView, &SettingsView::exitClicked, this, &MainWindow::confirmExit);
}

void MainWindow::followStandby(StandbyWatch& watch)
{
    m_settingsView->followStandby(watch);
    // A primary that comes and goes raises it again and again: one box of it at a time, and the
    // same warning at most as often as the watch says it again while it lasts.
    m_standbyBoxes = std::make_unique<BoxGate>(*m_program->services().prompter, *m_program->services().clock,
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
    if (m_program->services().prompter->confirm(kExitQuestion))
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
    m_program->channels().closeUdpSockets();
    event->accept();
    // Closing the main window ends the program, also while the module window is shown.
    if (m_moduleWindow)
        m_moduleWindow->hide();
}
