// Calibration of the PC clock from an SNTP server: on demand (calibrateNowButton), and every few minutes
// once switched on (autoCalibrationButton, calibrationTimer).
#include "app/mainwindow.h"

#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "timesync/calibration.h"
#include "timesync/sntpclient.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <optional>

namespace {

const QString kTimedOut = QStringLiteral("校时超时，请检查网络和服务器地址");
const QString kErrorPrefix = QStringLiteral("错误：");
const QString kAskLargeCorrection = QStringLiteral("时间误差非常大，请核对时间，是否同步系统时间？");
const QString kAutoOnMessage = QStringLiteral("系统已打开自动校时");
const QString kAutoOffCaption = QStringLiteral("开启自动校时"); // the button offers to switch on
const QString kAutoOnCaption = QStringLiteral("关闭自动校时");

// Both runs start here: the client aimed at the server of sntpServerEdit/sntpPortEdit. nullopt when the port
// text is no whole number (the error has been shown).
std::optional<SntpClient> sntpClientFor(LocalClock& clock, Prompter& prompter, const QString& host,
                                        const QString& portText)
{
    const auto port = ParseInteger(portText);
    if (!port) {
        prompter.error(InvalidIntegerText(portText));
        return std::nullopt;
    }
    SntpClient client(clock);
    client.setHost(host);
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
                                         const QString& portText)
{
    auto sntp = sntpClientFor(clock, prompter, host, portText);
    if (!sntp)
        return std::nullopt;
    const QDateTime before = clock.now();
    SntpExchange answer = sntp->query();
    if (answer.failed()) {
        prompter.information(kErrorPrefix + answer.error);
        return std::nullopt;
    }
    if (!answer.answered()) {
        prompter.information(kTimedOut);
        return std::nullopt;
    }
    const qint64 shownError = DeviationMs(before, answer.serverUnixUs);
    return AnsweredQuery{std::move(*sntp), before, std::move(answer), shownError};
}

} // namespace

void MainWindow::onCalibrateNowClicked()
{
    auto q = queryServer(localClock(), prompter(), sntpServerEdit->text(), sntpPortEdit->text());
    if (!q)
        return;
    const QDateTime& before = q->before;
    const QDateTime& server = q->answer.serverTime;
    const qint64 shownError = q->shownError;
    // each test reads the local clock anew
    const auto deviation = [&] { return DeviationMs(localClock().now(), q->answer.serverUnixUs); };
    // A sync that fails, for want of an answer or of the right to set the clock, says nothing.
    const auto syncAndReport = [&] {
        if (q->sntp.sync())
            prompter().information(SyncedMessage(before, server, shownError));
    };
    switch (DecideManual(deviation)) {
    case ManualAction::ReportNoSyncNeeded:
        prompter().information(NoSyncNeededMessage(before, server, shownError));
        break;
    case ManualAction::SyncWithoutAsking:
        syncAndReport();
        break;
    case ManualAction::AskBeforeSync:
        if (prompter().confirm(kAskLargeCorrection))
            syncAndReport();
        else
            prompter().information(NotSyncedMessage(before, server, shownError));
        break;
    }

    // The server answered: keep it for the next start.
    storeSettings({{SettingName::SntpServer, sntpServerEdit->text()}, {SettingName::SntpPort, sntpPortEdit->text()}});
}

void MainWindow::onCalibrationTick()
{
    // A box of the run still open lets the event loop deliver further ticks; they are not runs.
    if (m_autoRunActive)
        return;
    // An interval beyond one timer period is two ticks long.
    if (--m_autoTicksLeft > 0)
        return;
    m_autoTicksLeft = m_autoTicksPerRun;

    m_autoRunActive = true;
    const struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{m_autoRunActive};

    auto q = queryServer(localClock(), prompter(), sntpServerEdit->text(), sntpPortEdit->text());
    if (!q)
        return;
    const QDateTime& before = q->before;
    const QDateTime& server = q->answer.serverTime;
    const qint64 shownError = q->shownError;
    // each test reads the local clock anew
    const auto deviation = [&] { return DeviationMs(localClock().now(), q->answer.serverUnixUs); };
    switch (DecideAutomatic(deviation)) {
    case AutomaticAction::LogNoSyncNeeded:
        calibrationLog->appendPlainText(NoSyncNeededLine(before, server, shownError));
        break;
    case AutomaticAction::Sync:
        if (q->sntp.sync())
            calibrationLog->appendPlainText(SyncedLine(before, server, shownError));
        break;
    }
}

void MainWindow::onAutoCalibrationClicked()
{
    if (autoCalibrationButton->text() != kAutoOffCaption) {
        calibrationTimer->stop();
        autoCalibrationButton->setText(kAutoOffCaption);
        return;
    }

    calibrationTimer->stop();
    const QString minutesText = calibrationIntervalEdit->text();
    const auto minutes = ParseInteger(minutesText);
    if (!minutes) {
        prompter().error(InvalidIntegerText(minutesText));
        return;
    }
    const AutomaticTimerPlan plan = PlanAutomaticTimer(AutomaticIntervalMs(*minutes));
    m_autoTicksPerRun = plan.ticksPerRun;
    m_autoTicksLeft = plan.ticksPerRun;
    // An interval of 0 is on in name only: a timer of period 0 would calibrate without pause.
    calibrationTimer->setInterval(plan.timerIntervalMs);
    if (plan.runs)
        calibrationTimer->start();
    autoCalibrationButton->setText(kAutoOnCaption);
    prompter().information(kAutoOnMessage);
}
