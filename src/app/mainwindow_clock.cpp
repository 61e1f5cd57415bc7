// The countdown and the time frame: the window shows the texts of its CountdownOutput on the
// panels, hands the frames to the open channel, ticks it through its CountdownTicker, and has the
// button that stops the display.
#include "app/mainwindow.h"

#include "app/countdownwiring.h"
#include "channels/channelcontroller.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "platform/intervaltimer.h"
#include "platform/logcategories.h"
#include "schedule/schedulesession.h"
#include "widgets/digitpanel.h"

#include <QLabel>
#include <QPushButton>

void MainWindow::makeCountdownOutput()
{
    // Its frames go out on whichever channel is open.
    countdownOutput =
        new CountdownOutput(localClock(), &scheduleSession->table(), channels, prompter(), this);
    // The panels show what the countdown says, from its design texts on.
    for (const auto which : {CountdownOutput::Text::DateLine, CountdownOutput::Text::Clock,
                             CountdownOutput::Text::Start, CountdownOutput::Text::Countdown,
                             CountdownOutput::Text::Duration, CountdownOutput::Text::BegunCount})
        showCountdownText(which, countdownOutput->text(which));
    connect(countdownOutput, &CountdownOutput::textChanged, this,
            [this](CountdownOutput::Text which, const QString& text) { showCountdownText(which, text); });
}

void MainWindow::connectCountdownTicker()
{
    ConnectCountdownTicker(*countdownTicker, *scheduleSession, *channels, *calibrationRun);
}

void MainWindow::showCountdownText(CountdownOutput::Text which, const QString& text)
{
    switch (which) {
    case CountdownOutput::Text::DateLine:
        dateLine->setText(text);
        break;
    case CountdownOutput::Text::Clock:
        clockPanel->setText(text);
        break;
    case CountdownOutput::Text::Start:
        startPanel->setText(text);
        break;
    case CountdownOutput::Text::Countdown:
        countdownPanel->setText(text);
        break;
    case CountdownOutput::Text::Duration:
        durationPanel->setText(text);
        break;
    case CountdownOutput::Text::BegunCount:
        begunCountLabel->setText(text);
        break;
    }
}

void MainWindow::onStopDisplayClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << stopDisplayButton->text();
    displayTimer->stop();
}
