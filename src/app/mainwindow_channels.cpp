// The controls of the output channels: the network channel, the RS485 serial channel and the
// remote shutdown, shown as the channel controller says and handed the operator's entries.
#include "app/mainwindow.h"

#include "app/formwidgets.h"
#include "channels/channelcontroller.h"
#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "platform/statuslamp.h"
#include "standby/standbywatch.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QColor lampColor(bool on)
{
    return on ? Palette::LampOn : Palette::LampOff;
}

} // namespace

void MainWindow::connectChannelControls()
{
    ChannelController* c = channels;

    // The entries: the controller holds their texts as the boxes do at every moment.
    c->setTargetListText(targetListEdit->text());
    c->setClockPortText(clockPortEdit->text());
    c->setProtocolText(protocolBox->currentText());
    c->setSerialPortText(serialPortBox->currentText());
    connect(targetListEdit, &QLineEdit::textChanged, c, &ChannelController::setTargetListText);
    connect(clockPortEdit, &QLineEdit::textChanged, c, &ChannelController::setClockPortText);
    connect(protocolBox, &QComboBox::currentTextChanged, c, &ChannelController::setProtocolText);
    connect(serialPortBox, &QComboBox::currentTextChanged, c, &ChannelController::setSerialPortText);
    connect(c, &ChannelController::targetListRestored, targetListEdit, &QLineEdit::setText);
    connect(c, &ChannelController::clockPortRestored, clockPortEdit, &QLineEdit::setText);
    connect(c, &ChannelController::protocolRestored, protocolBox, &QComboBox::setCurrentText);
    connect(c, &ChannelController::serialPortRestored, serialPortBox, &QComboBox::setCurrentText);

    // The captions, lamps and enabled entries, as they are now and whenever they change.
    applyChannelState(c->state());
    connect(c, &ChannelController::stateChanged, this, &MainWindow::applyChannelState);
    // The TCP client's connection takes the schedule's add button away for good.
    connect(c, &ChannelController::clientConnected, addOrModifyButton,
            [this] { addOrModifyButton->setEnabled(false); });
}

void MainWindow::applyChannelState(const ChannelState& state)
{
    networkChannelButton->setText(state.networkButtonCaption());
    serialChannelButton->setText(state.serialButtonCaption());
    networkLamp->setColor(lampColor(state.networkLampOn));
    serialLamp->setColor(lampColor(state.serialLampOn));
    targetListEdit->setEnabled(state.addressEntryEnabled);
    clockPortEdit->setEnabled(state.addressEntryEnabled);
    protocolBox->setEnabled(state.protocolEntryEnabled);
    networkGroup->setEnabled(state.networkGroupEnabled);
    serialGroup->setEnabled(state.serialGroupEnabled);
}

void MainWindow::onNetworkChannelClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << networkChannelButton->text() << protocolBox->currentText()
                            << targetListEdit->text() << clockPortEdit->text();
    channels->toggleNetworkChannel();
}

void MainWindow::onRemoteShutdownClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << remoteShutdownButton->text();
    channels->remoteShutdown();
}

void MainWindow::onSerialChannelClicked()
{
    qCInfo(lcApp).noquote() << "operator:" << serialChannelButton->text() << serialPortBox->currentText();
    channels->toggleSerialChannel();
}

void MainWindow::followStandby(StandbyWatch& watch)
{
    // Beside the network channel's button, in the group's font: the channel is the watch's now.
    if (!standbyStateLabel) {
        standbyStateLabel = new QLabel(networkGroup);
        standbyStateLabel->setObjectName(QStringLiteral("standbyStateLabel"));
        standbyStateLabel->setFont(targetListLabel->font());
        standbyStateLabel->setGeometry(430, 42, 220, 24);
    }
    standbyStateLabel->setText(watch.stateText());
    standbyStateLabel->show();
    connect(&watch, &StandbyWatch::stateChanged, standbyStateLabel,
            [this](StandbyWatch::State, const QString& text) { standbyStateLabel->setText(text); });
    // The operator does not open or close what the watch opens and closes.
    networkChannelButton->setEnabled(false);
    serialChannelButton->setEnabled(false);
    // The box opens from the event loop, not inside the datagram's handler.
    connect(
        &watch, &StandbyWatch::primaryDiffers, this,
        [this](const QString& text) { prompter().information(text); }, Qt::QueuedConnection);
}
