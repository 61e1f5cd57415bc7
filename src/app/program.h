#pragma once

#include "platform/result.h"

#include <QObject>
#include <QString>

#include <memory>

class CalibrationRun;
class ChannelController;
class CountdownOutput;
class CountdownTicker;
class HostResolver;
class LocalClock;
class Prompter;
class ScheduleSession;
class SettingsStore;
class SntpServerLookup;
class StandbyRole;
class TimerFactory;
struct StandbyOptions;

// What the program is handed: the real platform in the program, fakes in the tests.
struct ProgramServices {
    SettingsStore* settings = nullptr;
    Prompter* prompter = nullptr;
    LocalClock* clock = nullptr;
    TimerFactory* timers = nullptr;
    HostResolver* resolver = nullptr;     // the clocks' host names; none: the system's
    HostResolver* sntpResolver = nullptr; // the SNTP server's name; none: the system's
};

// The program itself, with or without its window: the controllers, made in the order their
// timers have always been made (the countdown's display timer, its engine timer, then the
// calibration's), the entries' first texts, the moments the countdown ticks at once, the start-up
// in the order the settings have always been read, and the standby role. The main window places
// its views over it; the program without a window adds only what nobody at the desk needs
// (HeadlessProgram). No widget: it lives in subclock_headless.
class Program final : public QObject {
    Q_OBJECT
public:
    explicit Program(const ProgramServices& services, QObject* parent = nullptr);
    ~Program() override;

    // The controllers restore their settings in the order they have always been read, the
    // schedule of the data file is loaded, the ticks start; automatic calibration is off.
    void startUp();

    // As a standby PC (after startUp, instead of reopening the channel): the role on the channel
    // controller, with the entries the start-up restored. Why it cannot work with the settings:
    // one line, and no role.
    Result<> startStandby(const StandbyOptions& options);

    // The display stops ticking (the countdown view's hidden button); the engine goes on.
    void stopDisplay();

    const ProgramServices& services() const { return m_services; }
    ScheduleSession& schedule() const { return *m_schedule; }
    ChannelController& channels() const { return *m_channels; }
    CountdownOutput& countdown() const { return *m_countdown; }
    CountdownTicker& ticker() const { return *m_ticker; }
    CalibrationRun& calibration() const { return *m_calibration; }
    // The standby role once startStandby made it; null otherwise.
    StandbyRole* standby() const { return m_standby; }

private:
    // The countdown ticks at once, besides the second edges, whenever what it reads changed.
    void connectTicks();

    ProgramServices m_services;
    ScheduleSession* m_schedule;
    ChannelController* m_channels;
    CountdownOutput* m_countdown;
    CountdownTicker* m_ticker;
    CalibrationRun* m_calibration;
    std::unique_ptr<SntpServerLookup> m_sntpLookup;
    StandbyRole* m_standby = nullptr;
};

// The line of the log that says the program started: version, shape, where the settings are,
// the data file and its slots, and the log file (empty: none).
void LogStart(const QString& shape, const SettingsStore& settings, const ScheduleSession& schedule,
              const QString& logPath);
