/*
 * Gives the operator two output channels, network and RS485 serial, while the ChannelController
 * decides what happens to them. Both views follow one pattern: the constructor makes the controls,
 * then connectChannels hands over the current entries, subscribes to changes and draws the
 * controller's state through showState. A click only asks the controller to toggle; captions,
 * lamps and enabled entries follow when stateChanged comes back. On a standby PC, followStandby
 * locks the channel button of a finished view.
 */
#include "app/views/channelviews.h"

#include "app/entrydefaults.h"
#include "channels/channelcontroller.h"
#include "channels/channeltypes.h"
#include "channels/clocktransport.h"
#include "channels/serialnames.h"
#include "platform/logcategories.h"
#include "standby/standbywatch.h"
#include "widgets/controlnames.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"
#include "widgets/statuslamp.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kNetworkTitle = QStringLiteral("RJ45传输模式");
const QString kTargetListLabel = QStringLiteral("目标IP：");
const QString kProtocolLabel = QStringLiteral("协议类型");
const QString kClockPortLabel = QStringLiteral("端口号：");
const QString kSerialTitle = QStringLiteral("485传输模式");
const QString kSerialPortLabel = QStringLiteral("通讯端口");

// Shared by both groups, so that on and off look the same on either lamp.
QColor lampColor(bool on)
{
    return on ? Palette::LampOn : Palette::LampOff;
}

} // namespace

using namespace FormWidgets;

// The controller is not owned and must outlive the view. Its state is read already during
// construction, for the button's first caption.
NetworkChannelView::NetworkChannelView(ChannelController& channels, QWidget* parent)
    : QGroupBox(kNetworkTitle, parent), m_channels(channels)
{
    const QFont kai14 = Fonts::kaiTi(14);
    setFont(kai14);
    setGeometry(5, 113, 658, 72);
    m_targetListLabel = label(this, kTargetListLabel, 8, 18, kai14);
    m_targetListEdit = edit(this, EntryDefaults::targetList(), {66, 15, 571, 22}, kai14);
    m_protocolLabel = label(this, kProtocolLabel, 8, 48, kai14);
    // The list keeps the window's font: only the captions, labels and edits of the group are in 楷体.
    m_protocolBox = new QComboBox(this);
    // Child widgets inherit the font set on the group, so the box needs this explicit one to
    // differ. window() is the top-level widget at this moment: the parent should already sit in
    // its window, or another widget's font is taken.
    m_protocolBox->setFont(window()->font());
    m_protocolBox->addItems(NetworkTransportNames());
    // The items have to be in first: on a box that is not editable, setCurrentText picks the item
    // with that text and changes nothing when there is none.
    m_protocolBox->setCurrentText(EntryDefaults::protocol());
    m_protocolBox->setGeometry(67, 45, 88, 22);
    m_lamp = new StatusLamp(this);
    m_lamp->setGeometry(155, 44, 24, 25);
    m_clockPortLabel = label(this, kClockPortLabel, 200, 48, kai14);
    m_clockPortEdit = edit(this, EntryDefaults::clockPort(), {254, 45, 41, 22}, kai14);
    m_channelButton = button(this, channels.state().networkButtonCaption(), {322, 38, 100, 30});
    NameControls({{this, "GroupBox6"},
                  {m_targetListLabel, "Label13"},
                  {m_targetListEdit, "Edit1"},
                  {m_protocolLabel, "Label12"},
                  {m_protocolBox, "ComboBox2"},
                  {m_lamp, "Shape2"},
                  {m_clockPortLabel, "Label14"},
                  {m_clockPortEdit, "Edit2"},
                  {m_channelButton, "BitBtn1"}});

    connectChannels();
}

void NetworkChannelView::connectChannels()
{
    // The entries: the controller holds their texts as the boxes do at every moment.
    m_channels.setTargetListText(m_targetListEdit->text());
    m_channels.setClockPortText(m_clockPortEdit->text());
    m_channels.setProtocolText(m_protocolBox->currentText());
    // These signals tell of changes only, which is why the starting texts were handed over by the
    // calls above, before the first showState.
    connect(m_targetListEdit, &QLineEdit::textChanged, &m_channels, &ChannelController::setTargetListText);
    connect(m_clockPortEdit, &QLineEdit::textChanged, &m_channels, &ChannelController::setClockPortText);
    connect(m_protocolBox, &QComboBox::currentTextChanged, &m_channels, &ChannelController::setProtocolText);
    // A restored text goes into its box and returns to the controller by the change signal. An
    // equal text emits nothing, so this does not go round forever.
    connect(&m_channels, &ChannelController::targetListRestored, m_targetListEdit, &QLineEdit::setText);
    connect(&m_channels, &ChannelController::clockPortRestored, m_clockPortEdit, &QLineEdit::setText);
    // Works for a protocol among the items; any other text leaves the selection alone and sends
    // nothing back.
    connect(&m_channels, &ChannelController::protocolRestored, m_protocolBox, &QComboBox::setCurrentText);

    // The captions, lamp and enabled entries, as they are now and whenever they change.
    showState(m_channels.state());
    connect(&m_channels, &ChannelController::stateChanged, this, &NetworkChannelView::showState);
    connect(m_channelButton, &QPushButton::clicked, this, &NetworkChannelView::toggleChannel);
}

// Draws everything from the one state it is given and remembers nothing of the last, so it can be
// called at any time and repeatedly. It leaves the button's own enabled flag alone, which is what
// keeps followStandby's lock in force.
void NetworkChannelView::showState(const ChannelState& state)
{
    m_channelButton->setText(state.networkButtonCaption());
    m_lamp->setColor(lampColor(state.networkLampOn));
    m_targetListEdit->setEnabled(state.addressEntryEnabled);
    m_clockPortEdit->setEnabled(state.addressEntryEnabled);
    m_protocolBox->setEnabled(state.protocolEntryEnabled);
    // Disabling a group disables its children, but enabling it again frees only those not disabled
    // on their own. Example: addressEntryEnabled is false while networkGroupEnabled goes from
    // false to true; the protocol box may come back, the two address edits stay disabled.
    setEnabled(state.networkGroupEnabled);
}

void NetworkChannelView::toggleChannel()
{
    // Written before the toggle, because the resulting state may change the caption. The log thus
    // holds the action as it was offered, with the entries it was started with.
    qCInfo(lcApp).noquote() << "operator:" << m_channelButton->text() << m_protocolBox->currentText()
                            << m_targetListEdit->text() << m_clockPortEdit->text();
    m_channels.toggleNetworkChannel();
}

void NetworkChannelView::followStandby(StandbyWatch& watch)
{
    // Beside the button, in the group's font: the channel is the watch's now.
    if (!m_standbyStateLabel) {
        // Made on the first call only: on a PC that is not a standby the pointer stays null and no
        // space is taken beside the button.
        m_standbyStateLabel = new QLabel(this);
        m_standbyStateLabel->setObjectName(QStringLiteral("standbyStateLabel"));
        m_standbyStateLabel->setFont(m_targetListLabel->font());
        m_standbyStateLabel->setGeometry(430, 42, 220, 24);
    }
    m_standbyStateLabel->setText(watch.stateText());
    // A child added to a window that is already on screen stays hidden until it is shown
    // explicitly.
    m_standbyStateLabel->show();
    // The label is the context of the connection, so Qt drops it when the label goes, and the
    // lambda cannot run on a deleted one. The text was set once above because the signal tells
    // only of later changes.
    connect(&watch, &StandbyWatch::stateChanged, m_standbyStateLabel,
            [this](StandbyWatch::State, const QString& text) { m_standbyStateLabel->setText(text); });
    // The operator does not open or close what the watch opens and closes.
    m_channelButton->setEnabled(false);
}

SerialChannelView::SerialChannelView(ChannelController& channels, QWidget* parent)
    : QGroupBox(kSerialTitle, parent), m_channels(channels)
{
    const QFont kai14 = Fonts::kaiTi(14);
    setFont(kai14);
    setGeometry(440, 186, 220, 40);
    m_portLabel = label(this, kSerialPortLabel, 6, 16, kai14);
    m_portBox = new QComboBox(this);
    // Port n lands at index n - 1: the entry for port 1 is index 0, and the last port is index
    // kSerialPortCount - 1.
    for (int n = 1; n <= kSerialPortCount; ++n)
        m_portBox->addItem(SerialPortEntry(n));
    // A blank item behind the ports, at index kSerialPortCount. As the box is not editable, this
    // is what lets its text be empty.
    m_portBox->addItem(QString());
    m_portBox->setCurrentIndex(EntryDefaults::kSerialPortIndex);
    m_portBox->setGeometry(70, 13, 60, 22);
    m_lamp = new StatusLamp(this);
    m_lamp->setGeometry(134, 12, 24, 25);
    m_channelButton = button(this, channels.state().serialButtonCaption(), {162, 10, 55, 26});
    // An explicit hide holds even when the parent is shown later. The controls are made and
    // connected all the same.
    hide();
    NameControls({{this, "GroupBox5"},
                  {m_portLabel, "Label31"},
                  {m_portBox, "ComboBox1"},
                  {m_lamp, "Shape1"},
                  {m_channelButton, "BitBtn17"}});

    connectChannels();
}

void SerialChannelView::connectChannels()
{
    // Handed over although the group is hidden, so the controller has a port text from the start.
    m_channels.setSerialPortText(m_portBox->currentText());
    connect(m_portBox, &QComboBox::currentTextChanged, &m_channels, &ChannelController::setSerialPortText);
    connect(&m_channels, &ChannelController::serialPortRestored, m_portBox, &QComboBox::setCurrentText);

    showState(m_channels.state());
    connect(&m_channels, &ChannelController::stateChanged, this, &SerialChannelView::showState);
    connect(m_channelButton, &QPushButton::clicked, this, &SerialChannelView::toggleChannel);
}

void SerialChannelView::showState(const ChannelState& state)
{
    m_channelButton->setText(state.serialButtonCaption());
    m_lamp->setColor(lampColor(state.serialLampOn));
    // The port box has no flag of its own and is usable just when the group is. A button locked by
    // followStandby stays locked when the group is enabled again.
    setEnabled(state.serialGroupEnabled);
}

void SerialChannelView::toggleChannel()
{
    qCInfo(lcApp).noquote() << "operator:" << m_channelButton->text() << m_portBox->currentText();
    m_channels.toggleSerialChannel();
}

void SerialChannelView::followStandby()
{
    // Lasts as long as the view does, since showState changes the button's caption but not its
    // enabled flag.
    m_channelButton->setEnabled(false);
}
