#pragma once

#include "app/program.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class BoxGate;
class SettingsView;
class StandbyWatch;

// What the main window is handed: the program's services.
using MainWindowServices = ProgramServices;

// The main window: the frame that makes the program's core (Program) and places the views of its
// parts (src/app/views) over the core's controllers, each view owning its controls, naming them
// with their component names and connecting them to its controller. Tests and tools find a
// control by that name.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the core and the window over it, and runs the core's start-up.
    explicit MainWindow(const MainWindowServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The module configuration window that the module window button shows (created by the
    // program entry).
    void setModuleWindow(QWidget* window) { m_moduleWindow = window; }

    // As a standby PC: the channel group says what the watch does (listening to the primary,
    // taken over), its buttons are the watch's, and a primary whose frames or clock differ from
    // ours is told in a box as often as the watch warns of it (the same warning at most every
    // 10 minutes), through a BoxGate ("standby"): one box open at a time.
    void followStandby(StandbyWatch& watch);

    // The core, for the program's root (the standby, the start-up report, the log, the stop).
    Program& program() const { return *m_program; }
    // Its controllers.
    ScheduleSession& scheduleSession() const { return m_program->schedule(); }
    ChannelController& channels() const { return m_program->channels(); }
    CountdownOutput& countdownOutput() const { return m_program->countdown(); }
    CountdownTicker& countdownTicker() const { return m_program->ticker(); }
    CalibrationRun& calibrationRun() const { return m_program->calibration(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void showModuleWindow();
    void confirmExit();

    Program* const m_program;
    QPointer<QWidget> m_moduleWindow;
    SettingsView* m_settingsView = nullptr;
    std::unique_ptr<BoxGate> m_standbyBoxes; // made by followStandby
};
