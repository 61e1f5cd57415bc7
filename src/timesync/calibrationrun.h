#pragma once

// The calibration of the PC clock from an SNTP server, as the operator runs it: once on demand,
// and every few minutes once the automatic calibration is switched on. It asks and tells through
// the Prompter, sets the clock through the LocalClock, keeps the answering server in the settings
// store, and ticks on a timer of its own made by the TimerFactory.

#include "platform/boxgate.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

struct ClockSetResult;
class IntervalTimer;
class LocalClock;
class Prompter;
class ServerLookup;
class SettingsStore;
class TimerFactory;

class CalibrationRun final : public QObject {
    Q_OBJECT
public:
    // Makes the automatic timer at once (a coarse timer of 1000 ms, not running).
    CalibrationRun(SettingsStore& settings, Prompter& prompter, LocalClock& clock, TimerFactory& timers,
                   QObject* parent = nullptr);

    // A server given as a name is looked up through this, off the window's thread, before the
    // run goes on; without it the query looks the name up itself, holding the caller.
    void setServerLookup(ServerLookup* lookup) { m_lookup = lookup; }

    // The caption of the switch of the automatic calibration: what pressing it would do.
    static QString switchCaption(bool automaticOn);

    // The operator's texts of the server address, its port and the interval in minutes, kept
    // up to date by whoever shows them; a run reads them when it needs them, the port and the
    // server again for the saving at its end.
    void setServerText(const QString& text) { m_serverText = text; }
    void setPortText(const QString& text) { m_portText = text; }
    void setIntervalText(const QString& text) { m_intervalText = text; }
    const QString& portText() const { return m_portText; }

    // At start-up: the server, then the port, of the last answered manual run, each when the
    // store holds it as a text (serverRestored, portRestored).
    void restoreSettings();
    // At start-up: no automatic run until switched on.
    void stopTimer();

    // One manual run: the server's time, what the operator is told or asked, the clock set when
    // due, and the server kept for the next start once it answered.
    void calibrateNow();
    // Switches the automatic calibration off when on; otherwise on, with the interval read now.
    void toggleAutomatic();
    // One tick of the automatic timer: a run when it is due, logged rather than shown.
    void onTimerTick();
    // One automatic run at once, outside the timer's count (the program without a window makes
    // its first run at start, not an interval later). None while a run is in progress.
    void runAutomaticNow();
    // With nobody to ask: an automatic run refuses to set the clock by limitMs or more, and says
    // so as an error. None (the window's automatic runs): every deviation is corrected.
    void setStepLimit(std::optional<qint64> limitMs) { m_stepLimitMs = limitMs; }
    std::optional<qint64> stepLimit() const { return m_stepLimitMs; }

    bool automaticOn() const { return m_automaticOn; }
    IntervalTimer* timer() const { return m_timer; }

signals:
    void serverRestored(const QString& text);
    void portRestored(const QString& text);
    // The switch now offers this (switchCaption of the new state).
    void switchCaptionChanged(const QString& caption);
    // One line of an automatic run that reached the server.
    void logLine(const QString& line);
    // The clock may have been set: a manual run was asked for (whatever came of it), or an
    // automatic one reached its server and set the clock or found it right.
    void clockChecked();

private:
    enum class Kind { Manual, Automatic };
    // The server's first answer, which a run goes on with.
    struct Answer;

    static const char* runName(Kind kind); // "manual", "automatic"
    // A run of this kind: at once, or with the answer when the server is a name and there is a
    // lookup.
    void start(Kind kind);
    // The run with the server's address (null: the query looks the name up itself).
    void run(Kind kind, const QHostAddress& serverAddress);
    void runManual(const QHostAddress& serverAddress);
    void runAutomatic(const QHostAddress& serverAddress);

    // The steps both runs take. A manual run tells the operator in boxes; an automatic one
    // through its gate, and what became of the clock as a line of the list.
    Prompter& boxes(Kind kind);
    // The exchange: nothing when the run ends there (the port no number, an error, no answer;
    // logged and told).
    std::optional<Answer> exchange(Kind kind, const QHostAddress& serverAddress);
    // One line of the log: the run, the server, the offset and how it ended.
    void logOutcome(Kind kind, const Answer& answer, const QString& outcome);
    // No correction needed: logged, then told.
    void tellNoSyncNeeded(Kind kind, const Answer& answer);
    // The clock set from an exchange of its own: logged, then told; a sync the system refused
    // is tellClockNotSet's, one without an answer only logged.
    void syncClock(Kind kind, Answer& answer);
    // A sync the system refused: logged, and for a manual run shown.
    void tellClockNotSet(const ClockSetResult& refusal, Kind kind, qint64 shownErrorMs);
    // A line of the automatic calibration's list, which goes to the log as well.
    void listLine(const QString& line);

    SettingsStore& m_settings;
    ServerLookup* m_lookup = nullptr;
    bool m_manualLookup = false; // a manual run waits for the server's address
    Prompter& m_prompter;
    LocalClock& m_clock;
    // "automatic calibration": the boxes of the runs the timer starts, which the LAN's answers
    // (none, an error) would otherwise raise again at each run.
    BoxGate m_autoBoxes;
    IntervalTimer* m_timer = nullptr;

    QString m_serverText;
    QString m_portText;
    QString m_intervalText;

    bool m_automaticOn = false;
    std::optional<qint64> m_stepLimitMs;
    bool m_autoRunActive = false; // an automatic run, or a box it opened, is in progress
    int m_autoTicksPerRun = 1;    // 2 when the interval is longer than one timer period can be
    int m_autoTicksLeft = 1;      // ticks of the timer until the next run
};
