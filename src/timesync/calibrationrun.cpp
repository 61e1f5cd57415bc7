#include "timesync/calibrationrun.h"

#include "platform/boxgate.h"
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/logcategories.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "timesync/calibration.h"
#include "timesync/serverlookup.h"
#include "timesync/sntpclient.h"

#include <QScopedValueRollback>

#include <optional>

namespace {

const QString kTimedOut = QStringLiteral("校时超时，请检查网络和服务器地址");
const QString kErrorPrefix = QStringLiteral("错误：");
const QString kAskLargeCorrection = QStringLiteral("时间误差非常大，请核对时间，是否同步系统时间？");
const QString kAutoOnMessage = QStringLiteral("系统已打开自动校时");
const QString kSwitchOnCaption = QStringLiteral("开启自动校时");
const QString kSwitchOffCaption = QStringLiteral("关闭自动校时");

// Until switched on, the timer waits at this period.
constexpr int kIdleTimerMs = 1000;

// One line of the log per calibration: which run, the server, and how it ended.
void logCalibration(const char* run, const QString& host, const QString& port, const QString& outcome)
{
    qCInfo(lcTimesync).noquote()
        << QStringLiteral("calibration (%1) from %2:%3: %4").arg(QLatin1String(run), host, port, outcome);
}

QString offsetText(qint64 shownErrorMs)
{
    return QStringLiteral("offset %1 ms").arg(shownErrorMs);
}

// A whole number typed by the operator; nullopt when it is none (the error has been shown).
std::optional<qint32> parseOrTell(Prompter& prompter, const QString& text)
{
    const auto value = ParseInteger(text);
    if (!value)
        prompter.error(InvalidIntegerText(text));
    return value;
}

// The exchange starts here: the client aimed at the server and port the operator gave. nullopt when
// the port text is no whole number (the error has been shown).
std::optional<SntpClient> sntpClientFor(LocalClock& clock, Prompter& prompter, const QString& host,
                                        const QString& portText, const QHostAddress& address)
{
    const auto port = parseOrTell(prompter, portText);
    if (!port)
        return std::nullopt;
    SntpClient client(clock);
    client.setHost(host);
    client.setServerAddress(address);
    client.setPort(*port);
    client.setReceiveTimeout(Sntp::kDefaultTimeoutMs);
    return client;
}

} // namespace

struct CalibrationRun::Answer {
    SntpClient sntp;
    QDateTime before; // local-before
    SntpExchange answer;
    qint64 shownError = 0; // the figure in the messages
};

CalibrationRun::CalibrationRun(SettingsStore& settings, Prompter& prompter, LocalClock& clock,
                               TimerFactory& timers, QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_clock(clock),
      m_autoBoxes(prompter, clock, QStringLiteral("automatic calibration"))
{
    m_timer = timers.create(Qt::CoarseTimer, this);
    m_timer->setInterval(kIdleTimerMs);
    connect(m_timer, &IntervalTimer::timeout, this, &CalibrationRun::onTimerTick);
}

QString CalibrationRun::switchCaption(bool automaticOn)
{
    return automaticOn ? kSwitchOffCaption : kSwitchOnCaption;
}

void CalibrationRun::restoreSettings()
{
    if (m_settings.exists(SettingName::SntpServer))
        if (const auto v = m_settings.readString(SettingName::SntpServer))
            emit serverRestored(*v);
    if (m_settings.exists(SettingName::SntpPort))
        if (const auto v = m_settings.readString(SettingName::SntpPort))
            emit portRestored(*v);
}

void CalibrationRun::stopTimer()
{
    m_timer->stop();
}

const char* CalibrationRun::runName(Kind kind)
{
    return kind == Kind::Manual ? "manual" : "automatic";
}

Prompter& CalibrationRun::boxes(Kind kind)
{
    return kind == Kind::Manual ? m_prompter : m_autoBoxes;
}

void CalibrationRun::start(Kind kind)
{
    // At once without a lookup, for an address, and for a port the query would refuse (told
    // before any look-up, as the query tells it).
    QHostAddress literal;
    const auto port = ParseInteger(m_portText);
    if (!m_lookup || literal.setAddress(m_serverText) || !port || *port < 1 || *port > 65535) {
        run(kind, QHostAddress());
        return;
    }
    if (kind == Kind::Manual)
        m_manualLookup = true;
    else
        m_autoRunActive = true; // until the answer's run is over
    m_lookup->lookup(m_serverText, this, [this, kind](const QHostAddress& address, const QString& error) {
        // The guard set for the look-up holds through the run that follows and drops with it.
        bool& guard = kind == Kind::Manual ? m_manualLookup : m_autoRunActive;
        guard = false;
        const QScopedValueRollback held(guard, true);
        if (address.isNull()) {
            logCalibration(runName(kind), m_serverText, m_portText, QStringLiteral("failed: ") + error);
            boxes(kind).information(kErrorPrefix + error);
            return;
        }
        run(kind, address);
    });
}

void CalibrationRun::run(Kind kind, const QHostAddress& serverAddress)
{
    if (kind == Kind::Manual)
        runManual(serverAddress);
    else
        runAutomatic(serverAddress);
}

std::optional<CalibrationRun::Answer> CalibrationRun::exchange(Kind kind, const QHostAddress& serverAddress)
{
    Prompter& prompter = boxes(kind);
    const char* name = runName(kind);
    auto sntp = sntpClientFor(m_clock, prompter, m_serverText, m_portText, serverAddress);
    if (!sntp)
        return std::nullopt;
    const QDateTime before = m_clock.now();
    SntpExchange answer = sntp->query();
    if (answer.failed()) {
        logCalibration(name, m_serverText, m_portText, QStringLiteral("failed: ") + answer.error);
        prompter.information(kErrorPrefix + answer.error);
        return std::nullopt;
    }
    if (!answer.answered()) {
        logCalibration(name, m_serverText, m_portText, QStringLiteral("no answer"));
        prompter.information(kTimedOut);
        return std::nullopt;
    }
    const qint64 shownError = DeviationMs(before, answer.serverUnixUs);
    return Answer{std::move(*sntp), before, std::move(answer), shownError};
}

void CalibrationRun::logOutcome(Kind kind, const Answer& answer, const QString& outcome)
{
    logCalibration(runName(kind), m_serverText, m_portText,
                   offsetText(answer.shownError) + QStringLiteral("; ") + outcome);
}

void CalibrationRun::tellNoSyncNeeded(Kind kind, const Answer& a)
{
    logOutcome(kind, a, QStringLiteral("no correction needed, clock not set"));
    if (kind == Kind::Manual)
        m_prompter.information(NoSyncNeededMessage(a.before, a.answer.serverTime, a.shownError));
    else
        listLine(NoSyncNeededLine(a.before, a.answer.serverTime, a.shownError));
}

void CalibrationRun::syncClock(Kind kind, Answer& a)
{
    const SyncResult synced = a.sntp.sync();
    if (synced) {
        logOutcome(kind, a, QStringLiteral("clock set"));
        if (kind == Kind::Manual)
            m_prompter.information(SyncedMessage(a.before, a.answer.serverTime, a.shownError));
        else
            listLine(SyncedLine(a.before, a.answer.serverTime, a.shownError));
    } else if (synced.answered) {
        tellClockNotSet(synced.clock, kind, a.shownError); // the refusal's warning
    } else {
        logOutcome(kind, a, QStringLiteral("no answer to the setting exchange, clock not set"));
    }
}

void CalibrationRun::tellClockNotSet(const ClockSetResult& refusal, Kind kind, qint64 shownErrorMs)
{
    qCWarning(lcTimesync).noquote() << QStringLiteral(
                                           "%1 calibration from %2: %3; the clock was not set (%4%5)")
                                           .arg(runName(kind), m_serverText, offsetText(shownErrorMs),
                                                refusal.noRight ? "no right to set the time: " : "",
                                                refusal.systemText);
    if (kind == Kind::Manual)
        m_prompter.error(ClockNotSetMessage(refusal));
}

void CalibrationRun::listLine(const QString& line)
{
    qCInfo(lcTimesync).noquote() << "calibration list:" << line;
    emit logLine(line);
    emit clockChecked();
}

void CalibrationRun::calibrateNow()
{
    // A click while the server is being looked up adds nothing: the run comes with the answer.
    if (!m_manualLookup)
        start(Kind::Manual);
    emit clockChecked();
}

void CalibrationRun::runManual(const QHostAddress& serverAddress)
{
    auto q = exchange(Kind::Manual, serverAddress);
    if (!q)
        return;
    // each test reads the local clock anew
    const auto deviation = [&] { return DeviationMs(m_clock.now(), q->answer.serverUnixUs); };
    switch (DecideManual(deviation)) {
    case ManualAction::ReportNoSyncNeeded:
        tellNoSyncNeeded(Kind::Manual, *q);
        break;
    case ManualAction::SyncWithoutAsking:
        syncClock(Kind::Manual, *q);
        break;
    case ManualAction::AskBeforeSync:
        if (m_prompter.confirm(kAskLargeCorrection)) {
            syncClock(Kind::Manual, *q);
        } else {
            logOutcome(Kind::Manual, *q, QStringLiteral("large correction refused, clock not set"));
            m_prompter.information(NotSyncedMessage(q->before, q->answer.serverTime, q->shownError));
        }
        break;
    }

    // The server answered: keep it for the next start, as the operator's texts read now.
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::SntpServer, m_serverText}, {SettingName::SntpPort, m_portText}});
}

void CalibrationRun::onTimerTick()
{
    // A box of the run still open lets the event loop deliver further ticks; they are not runs.
    if (m_autoRunActive)
        return;
    // An interval beyond one timer period is two ticks long.
    if (--m_autoTicksLeft > 0)
        return;
    m_autoTicksLeft = m_autoTicksPerRun;
    start(Kind::Automatic);
}

void CalibrationRun::runAutomaticNow()
{
    if (m_autoRunActive)
        return;
    start(Kind::Automatic);
}

void CalibrationRun::runAutomatic(const QHostAddress& serverAddress)
{
    const QScopedValueRollback active(m_autoRunActive, true);

    auto q = exchange(Kind::Automatic, serverAddress);
    if (!q)
        return;
    // each test reads the local clock anew
    const auto deviation = [&] { return DeviationMs(m_clock.now(), q->answer.serverUnixUs); };
    switch (DecideAutomatic(deviation, m_stepLimitMs)) {
    case AutomaticAction::RefuseLargeStep:
        // Nobody is there to confirm a step the window would ask about: a server hours off
        // must not move every wall clock by hours.
        qCCritical(lcTimesync).noquote()
            << QStringLiteral("calibration (automatic) from %1:%2: %3; refused, the clock was not set: "
                              "steps of %4 ms or more are not made without a person (--max-step)")
                   .arg(m_serverText, m_portText, offsetText(q->shownError))
                   .arg(*m_stepLimitMs);
        break;
    case AutomaticAction::LogNoSyncNeeded:
        tellNoSyncNeeded(Kind::Automatic, *q);
        break;
    case AutomaticAction::Sync:
        syncClock(Kind::Automatic, *q);
        break;
    }
}

void CalibrationRun::toggleAutomatic()
{
    if (m_automaticOn) {
        m_timer->stop();
        m_automaticOn = false;
        emit switchCaptionChanged(switchCaption(false));
        return;
    }

    m_timer->stop();
    const auto minutes = parseOrTell(m_prompter, m_intervalText);
    if (!minutes)
        return;
    const AutomaticTimerPlan plan = PlanAutomaticTimer(AutomaticIntervalMs(*minutes));
    m_autoTicksPerRun = plan.ticksPerRun;
    m_autoTicksLeft = plan.ticksPerRun;
    // An interval of 0 is on in name only: a timer of period 0 would calibrate without pause.
    m_timer->setInterval(plan.timerIntervalMs);
    if (plan.runs)
        m_timer->start();
    m_automaticOn = true;
    emit switchCaptionChanged(switchCaption(true));
    m_prompter.information(kAutoOnMessage);
}
