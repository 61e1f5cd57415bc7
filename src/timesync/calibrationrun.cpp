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

// Both runs start here: the client aimed at the server and port the operator gave. nullopt when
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

// What both runs go on with once the server answered.
struct AnsweredQuery {
    SntpClient sntp;
    QDateTime before; // local-before
    SntpExchange answer;
    qint64 shownError = 0; // the figure in the messages
};

// The start both runs share: the client, local-before, the query, and the messages for an
// error and for no answer. nullopt when the run ends there.
std::optional<AnsweredQuery> queryServer(LocalClock& clock, Prompter& prompter, const QString& host,
                                         const QString& portText, const QHostAddress& address,
                                         const char* run)
{
    auto sntp = sntpClientFor(clock, prompter, host, portText, address);
    if (!sntp)
        return std::nullopt;
    const QDateTime before = clock.now();
    SntpExchange answer = sntp->query();
    if (answer.failed()) {
        logCalibration(run, host, portText, QStringLiteral("failed: ") + answer.error);
        prompter.information(kErrorPrefix + answer.error);
        return std::nullopt;
    }
    if (!answer.answered()) {
        logCalibration(run, host, portText, QStringLiteral("no answer"));
        prompter.information(kTimedOut);
        return std::nullopt;
    }
    const qint64 shownError = DeviationMs(before, answer.serverUnixUs);
    return AnsweredQuery{std::move(*sntp), before, std::move(answer), shownError};
}

} // namespace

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

bool CalibrationRun::lookUpFirst(Kind kind)
{
    QHostAddress literal;
    if (!m_lookup || literal.setAddress(m_serverText))
        return true;
    // A port the query would refuse is told before any look-up, as the query tells it.
    const auto port = ParseInteger(m_portText);
    if (!port || *port < 1 || *port > 65535)
        return true;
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
            logCalibration(kind == Kind::Manual ? "manual" : "automatic", m_serverText, m_portText,
                           QStringLiteral("failed: ") + error);
            (kind == Kind::Manual ? m_prompter : m_autoBoxes).information(kErrorPrefix + error);
            return;
        }
        if (kind == Kind::Manual)
            runManual(address);
        else
            runAutomatic(address);
    });
    return false;
}

void CalibrationRun::calibrateNow()
{
    // A click while the server is being looked up adds nothing: the run comes with the answer.
    if (!m_manualLookup && lookUpFirst(Kind::Manual))
        runManual(QHostAddress());
    emit clockChecked();
}

void CalibrationRun::runManual(const QHostAddress& serverAddress)
{
    auto q = queryServer(m_clock, m_prompter, m_serverText, m_portText, serverAddress, "manual");
    if (!q)
        return;
    const QDateTime& before = q->before;
    const QDateTime& server = q->answer.serverTime;
    const qint64 shownError = q->shownError;
    const auto logOutcome = [&](const QString& outcome) {
        logCalibration("manual", m_serverText, m_portText,
                       offsetText(shownError) + QStringLiteral("; ") + outcome);
    };
    // each test reads the local clock anew
    const auto deviation = [&] { return DeviationMs(m_clock.now(), q->answer.serverUnixUs); };
    // A sync without an answer says nothing; one the system refused says why.
    const auto syncAndReport = [&] {
        const SyncResult synced = q->sntp.sync();
        // A refusal is the warning tellClockNotSet writes.
        if (synced)
            logOutcome(QStringLiteral("clock set"));
        else if (!synced.answered)
            logOutcome(QStringLiteral("no answer to the setting exchange, clock not set"));
        if (synced)
            m_prompter.information(SyncedMessage(before, server, shownError));
        else if (synced.answered)
            tellClockNotSet(synced.clock, true, shownError);
    };
    switch (DecideManual(deviation)) {
    case ManualAction::ReportNoSyncNeeded:
        logOutcome(QStringLiteral("no correction needed, clock not set"));
        m_prompter.information(NoSyncNeededMessage(before, server, shownError));
        break;
    case ManualAction::SyncWithoutAsking:
        syncAndReport();
        break;
    case ManualAction::AskBeforeSync:
        if (m_prompter.confirm(kAskLargeCorrection)) {
            syncAndReport();
        } else {
            logOutcome(QStringLiteral("large correction refused, clock not set"));
            m_prompter.information(NotSyncedMessage(before, server, shownError));
        }
        break;
    }

    // The server answered: keep it for the next start, as the operator's texts read now.
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::SntpServer, m_serverText}, {SettingName::SntpPort, m_portText}});
}

void CalibrationRun::tellClockNotSet(const ClockSetResult& refusal, bool manual, qint64 shownErrorMs)
{
    qCWarning(lcTimesync).noquote() << QStringLiteral(
                                           "%1 calibration from %2: %3; the clock was not set (%4%5)")
                                           .arg(manual ? "manual" : "automatic", m_serverText,
                                                offsetText(shownErrorMs),
                                                refusal.noRight ? "no right to set the time: " : "",
                                                refusal.systemText);
    if (manual)
        m_prompter.error(ClockNotSetMessage(refusal));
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

    if (lookUpFirst(Kind::Automatic))
        runAutomatic(QHostAddress());
}

void CalibrationRun::runAutomaticNow()
{
    if (m_autoRunActive)
        return;
    if (lookUpFirst(Kind::Automatic))
        runAutomatic(QHostAddress());
}

void CalibrationRun::runAutomatic(const QHostAddress& serverAddress)
{
    const QScopedValueRollback active(m_autoRunActive, true);

    auto q = queryServer(m_clock, m_autoBoxes, m_serverText, m_portText, serverAddress, "automatic");
    if (!q)
        return;
    const QDateTime& before = q->before;
    const QDateTime& server = q->answer.serverTime;
    const qint64 shownError = q->shownError;
    const auto logOutcome = [&](const QString& outcome) {
        logCalibration("automatic", m_serverText, m_portText,
                       offsetText(shownError) + QStringLiteral("; ") + outcome);
    };
    // The hidden list's lines go to the log as well.
    const auto listLine = [this](const QString& line) {
        qCInfo(lcTimesync).noquote() << "calibration list:" << line;
        emit logLine(line);
        emit clockChecked();
    };
    // each test reads the local clock anew
    const auto deviation = [&] { return DeviationMs(m_clock.now(), q->answer.serverUnixUs); };
    switch (DecideAutomatic(deviation, m_stepLimitMs)) {
    case AutomaticAction::RefuseLargeStep:
        // Nobody is there to confirm a step the window would ask about: a server hours off
        // must not move every wall clock by hours.
        qCCritical(lcTimesync).noquote()
            << QStringLiteral("calibration (automatic) from %1:%2: %3; refused, the clock was not set: "
                              "steps of %4 ms or more are not made without a person (--max-step)")
                   .arg(m_serverText, m_portText, offsetText(shownError))
                   .arg(*m_stepLimitMs);
        break;
    case AutomaticAction::LogNoSyncNeeded:
        logOutcome(QStringLiteral("no correction needed, clock not set"));
        listLine(NoSyncNeededLine(before, server, shownError));
        break;
    case AutomaticAction::Sync: {
        const SyncResult synced = q->sntp.sync();
        if (synced) {
            logOutcome(QStringLiteral("clock set"));
            listLine(SyncedLine(before, server, shownError));
        } else if (synced.answered) {
            tellClockNotSet(synced.clock, false, shownError); // the refusal's warning
        } else {
            logOutcome(QStringLiteral("no answer to the setting exchange, clock not set"));
        }
        break;
    }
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
