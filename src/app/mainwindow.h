#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>

class BoxGate;
class CalibrationRun;
class ChannelController;
class CountdownOutput;
class CountdownTicker;
class HostResolver;
class LocalClock;
class Prompter;
class ScheduleSession;
class SettingsStore;
class SettingsView;
class SntpServerLookup;
class StandbyWatch;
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

// The main window: the frame that makes the controllers and places the views of its parts
// (src/app/views), each of which owns its controls, names them with their component names and
// connects them to its controller. Tests and tools find a control by that name.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs startUp.
    explicit MainWindow(const MainWindowServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The module configuration window that the module window button shows (created by the
    // program entry).
    void setModuleWindow(QWidget* window) { m_moduleWindow = window; }

    // The controllers restore their settings in the order they have always been read, the
    // schedule of the data file is loaded, the ticks start; automatic calibration is off.
    void startUp();

    // As a standby PC: the channel group says what the watch does (listening to the primary,
    // taken over), its buttons are the watch's, and a primary whose frames or clock differ from
    // ours is told in a box as often as the watch warns of it (the same warning at most every
    // 10 minutes), through a BoxGate ("standby"): one box open at a time.
    void followStandby(StandbyWatch& watch);

    // The controllers, for the program's roots (the standby, the start-up report, the log).
    ScheduleSession& scheduleSession() const { return *m_schedule; }
    ChannelController& channels() const { return *m_channels; }
    CountdownOutput& countdownOutput() const { return *m_countdown; }
    CountdownTicker& countdownTicker() const { return *m_ticker; }
    CalibrationRun& calibrationRun() const { return *m_calibration; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void showModuleWindow();
    void confirmExit();

    MainWindowServices m_services;
    std::unique_ptr<SntpServerLookup> m_sntpLookup;
    QPointer<QWidget> m_moduleWindow;
    ScheduleSession* m_schedule;
    ChannelController* m_channels;
    CountdownOutput* m_countdown = nullptr;
    CountdownTicker* m_ticker = nullptr;
    CalibrationRun* m_calibration = nullptr;
    SettingsView* m_settingsView = nullptr;
    std::unique_ptr<BoxGate> m_standbyBoxes; // made by followStandby
};
