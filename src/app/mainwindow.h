#pragma once

#include "clock/clocktypes.h"
#include "clock/countdownoutput.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class CalibrationRun;
class ChannelController;
struct ChannelState;
class CountdownTicker;
class HostResolver;
class SntpServerLookup;
class IntervalTimer;
class LocalClock;
class DigitPanel;
class Prompter;
class ScheduleSession;
struct ScheduleGridRow;
class SettingsStore;
class StandbyWatch;
class StatusLamp;
class StringGrid;
class TimerFactory;

// What the main window is handed: the real platform in the program, fakes in the tests.
struct MainWindowServices {
    SettingsStore* settings = nullptr;
    Prompter* prompter = nullptr;
    LocalClock* clock = nullptr;
    TimerFactory* timers = nullptr;
    HostResolver* resolver = nullptr;     // the clocks' host names; none: the system's
    HostResolver* sntpResolver = nullptr; // the SNTP server's name; none: the system's
};

// The main window. Each control carries its component name as objectName() (see buildLayout);
// the handlers are public so that tests can drive them as the events would.
// The handlers of each subsystem live in a file of their own: mainwindow.cpp (layout, start-up, exit),
// mainwindow_schedule.cpp, mainwindow_clock.cpp, mainwindow_channels.cpp, mainwindow_timesync.cpp.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs startUp.
    explicit MainWindow(const MainWindowServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The module configuration window that moduleWindowButton shows (created by the program entry).
    void setModuleWindow(QWidget* window) { m_moduleWindow = window; }

    // ---- start-up, exit (mainwindow.cpp)
    void startUp();
    void onClosing();
    void onExitClicked();
    void onModuleWindowClicked();

    // ---- schedule data file and editing (mainwindow_schedule.cpp)
    void onChooseDataFileClicked();
    void onScheduleGridMouseDown(Qt::MouseButton button, const QPoint& pos);
    void onModifyRowTriggered();
    void onDeleteRowTriggered();
    void onDeleteAllTriggered();
    void onAddOrModifyClicked();

    // ---- countdown and display (mainwindow_clock.cpp)
    void onStopDisplayClicked();

    // ---- output channels and remote shutdown (mainwindow_channels.cpp)
    void onNetworkChannelClicked();
    void onRemoteShutdownClicked();
    void onSerialChannelClicked();
    // As a standby PC: the channel group says what the watch does (listening to the primary,
    // taken over), its buttons are the watch's, and a primary whose frames differ from ours is
    // told in a box, once per run.
    void followStandby(StandbyWatch& watch);

    // ---- SNTP calibration (mainwindow_timesync.cpp)
    void onCalibrateNowClicked();
    void onAutoCalibrationClicked();

    // ---- controls, by the part of the window they belong to
    // the window's frame
    QGroupBox* dateGroup = nullptr;
    QGroupBox* countdownGroup = nullptr;
    QGroupBox* scheduleGroup = nullptr;
    QGroupBox* settingsGroup = nullptr;
    QPushButton* exitButton = nullptr;
    QPushButton* moduleWindowButton = nullptr;

    // countdown and display (mainwindow_clock.cpp)
    DigitPanel* dateLine = nullptr;
    DigitPanel* clockPanel = nullptr;
    DigitPanel* startPanel = nullptr;
    DigitPanel* countdownPanel = nullptr;
    DigitPanel* durationPanel = nullptr; // duration, hidden
    QLabel* startCaption = nullptr;
    QLabel* clockCaption = nullptr;
    QLabel* countdownCaption = nullptr;
    QLabel* durationCaption = nullptr;
    QLabel* begunCountLabel = nullptr;          // hidden counter "n+N"
    QPushButton* stopDisplayButton = nullptr;   // hidden: stops displayTimer
    IntervalTimer* displayTimer = nullptr;      // display tick, at each second edge
    IntervalTimer* engineTimer = nullptr;       // engine tick, in the same wake-up
    CountdownOutput* countdownOutput = nullptr; // the two ticks: the texts of the panels and the frames
    CountdownTicker* countdownTicker = nullptr; // the two timers, and the ticks at once after a change

    // schedule (mainwindow_schedule.cpp)
    ScheduleSession* scheduleSession = nullptr; // the schedule, its data file and its editing
    StringGrid* scheduleGrid = nullptr;
    QLabel* startEditLabel = nullptr;
    QLineEdit* startEdit = nullptr;
    QLabel* durationEditLabel = nullptr;
    QLineEdit* durationEdit = nullptr;
    QPushButton* addOrModifyButton = nullptr;
    QMenu* rowMenu = nullptr;
    QAction* modifyRowAction = nullptr;
    QAction* deleteRowAction = nullptr;
    QAction* deleteAllAction = nullptr;
    QGroupBox* dataFileGroup = nullptr;
    QLabel* dataFileLabel = nullptr;
    QLineEdit* dataFileEdit = nullptr; // data file path, display only
    QToolButton* chooseDataFileButton = nullptr;
    QLabel* dataFileNote = nullptr;

    // channels (mainwindow_channels.cpp)
    QGroupBox* networkGroup = nullptr;
    QLabel* targetListLabel = nullptr;
    QLineEdit* targetListEdit = nullptr;
    QLabel* protocolLabel = nullptr;
    QComboBox* protocolBox = nullptr;
    StatusLamp* networkLamp = nullptr;
    QLabel* clockPortLabel = nullptr;
    QLineEdit* clockPortEdit = nullptr;
    QPushButton* networkChannelButton = nullptr;
    QGroupBox* serialGroup = nullptr;
    QLabel* serialPortLabel = nullptr;
    QComboBox* serialPortBox = nullptr;
    StatusLamp* serialLamp = nullptr;
    QPushButton* serialChannelButton = nullptr;
    QPushButton* remoteShutdownButton = nullptr;
    // The channels' state and transports; it sends the frames of the display tick.
    ChannelController* channels = nullptr;
    QLabel* standbyStateLabel = nullptr; // as a standby: "备用：监听主机 …" / "备用：已接管"

    // calibration (mainwindow_timesync.cpp)
    QGroupBox* calibrationGroup = nullptr;
    QLabel* sntpServerLabel = nullptr;
    QLineEdit* sntpServerEdit = nullptr;
    QLabel* sntpPortLabel = nullptr;
    QLineEdit* sntpPortEdit = nullptr;
    QLabel* calibrationIntervalLabel = nullptr;
    QLineEdit* calibrationIntervalEdit = nullptr; // calibration interval, minutes
    QLabel* minutesLabel = nullptr;
    QPushButton* calibrateNowButton = nullptr;
    QPushButton* autoCalibrationButton = nullptr;
    QPlainTextEdit* calibrationLog = nullptr;         // hidden log of the automatic calibration
    static constexpr int kCalibrationLogLines = 1000; // the newest lines kept in calibrationLog
    CalibrationRun* calibrationRun = nullptr;         // the runs, the switch and their timer

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();

    MainWindowServices m_services;
    std::unique_ptr<SntpServerLookup> m_sntpLookup;
    SettingsStore& settings() const { return *m_services.settings; }
    Prompter& prompter() const { return *m_services.prompter; }
    LocalClock& localClock() const { return *m_services.clock; }
    QPointer<QWidget> m_moduleWindow;

    // ---- state of the schedule handlers (mainwindow_schedule.cpp)
    void connectScheduleSession();
    void fillScheduleGrid(const QList<ScheduleGridRow>& rows);
    QPoint m_gridPressPos; // where the last press on scheduleGrid was: the row menu pops up there

    // ---- state of the clock handlers (mainwindow_clock.cpp)
    // Makes countdownOutput and puts its texts on the panels, now and whenever they change.
    void makeCountdownOutput();
    void showCountdownText(CountdownOutput::Text which, const QString& text);
    // The changes the ticks read, from the schedule, the channels and the calibration, tick them
    // at once.
    void connectCountdownTicker();

    // ---- the channel controls (mainwindow_channels.cpp)
    // The entries' texts go to the controller as they change; what it says is shown.
    void connectChannelControls();
    void applyChannelState(const ChannelState& state);

    // ---- the calibration's wiring (mainwindow_timesync.cpp)
    // Makes calibrationRun (and so its timer, after the window's other timers) and connects it
    // with the calibration controls.
    void makeCalibrationRun();
};
