#pragma once

// The main window on fakes: settings in memory, a scripted prompter, a clock and timers that
// move only when the test moves them, and no data file unless the test writes one. A test that
// needs the real thing in one place (a settings file, the registry, a store that fails, the
// machine's clock) hands it over in store or localClock before start(), and lets it outlive the
// window: declared before the fixture, or the window reset first.
#include "app/mainwindow.h"
#include "controls.h"
#include "defaultdatafile.h"
#include "fakes.h"
#include "scriptedprompter.h"

#include "widgets/digitpanel.h"
#include "widgets/statuslamp.h"
#include "widgets/stringgrid.h"

// The classes of the controls the tests look up.
#include <QAction>
#include <QByteArray>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

class HostResolver;

struct MainWindowFixture {
    enum class StartupBoxes { Forget, Keep };
    // InTemporaryFolder: the data file setting points at a file of the temporary folder that
    // does not exist. AsDesigned: the settings start empty, so the window keeps its default
    // data file ("D:/config.ini" on Windows, elsewhere config.ini in the per-user data folder,
    // which is made empty in the temporary folder: see DefaultDataFile()).
    enum class DataFile { InTemporaryFolder, AsDesigned };

    QTemporaryDir dir;
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    HostResolver* resolver = nullptr;     // the clocks' host names; none: the system's
    HostResolver* sntpResolver = nullptr; // the SNTP server's name; none: the system's
    SettingsStore* store = nullptr;       // the window's settings; none: settings above
    LocalClock* localClock = nullptr;     // the window's clock; none: clock above (period() moves only that)
    std::unique_ptr<MainWindow> window;

    explicit MainWindowFixture(DataFile dataFile = DataFile::InTemporaryFolder);

    // What start() hands the window.
    MainWindowServices services();

    // Starts the window (again, on the same settings, when one is running). Forget: whatever
    // start-up shows is recorded nowhere and checked by nobody, and the prompter is strict
    // afterwards; Keep: the boxes of start-up stay in prompter.shown, the prompter as it was.
    MainWindow& start(StartupBoxes boxes = StartupBoxes::Forget);

    // Writes a data file into the temporary folder and points the data file setting at it.
    QString writeDataFile(const QByteArray& content, const QString& name = QStringLiteral("config.ini"));
    QString path(const QString& name) const { return dir.filePath(name); }

    // The window's timers, by their roles: the countdown's two, the automatic calibration's.
    FakeTimer* displayTimer() const;
    FakeTimer* engineTimer() const;
    FakeTimer* calibrationTimer() const;

    // One wake-up of the countdown's timers: the clock moves on, then the display timer and the
    // engine timer fire (each only while running), as both tick in the same wake-up. The tests
    // step through a second in 20 ms periods: the ticks may come any number of times a second
    // and show the same texts and frames at the same moments.
    void period(int ms = 20);
    void periods(int count);

    // A control of the window by its component name; fails the test (nullptr) when absent.
    template <class T> T* control(const char* objectName) const
    {
        return window ? Control<T>(*window, objectName) : nullptr;
    }

    // The boxes shown so far as "I:text" (information and plain messages), "E:text" (error),
    // "C:text" (confirm), "F:" (file dialog); they are forgotten.
    QStringList takeBoxes();
};
