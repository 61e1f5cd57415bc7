#include "app/views/settingsview.h"

#include "app/views/calibrationview.h"
#include "app/views/channelviews.h"
#include "app/views/datafileview.h"
#include "channels/channelcontroller.h"
#include "clock/countdownoutput.h"
#include "platform/logcategories.h"
#include "widgets/controlnames.h"
#include "widgets/formwidgets.h"

#include <QLabel>
#include <QPushButton>

namespace {

const QString kRemoteShutdownCaption = QStringLiteral("远程关机");
const QString kModuleWindowCaption = QStringLiteral("子钟设置");
const QString kExitCaption = QStringLiteral("退 出 系 统");

} // namespace

using namespace FormWidgets;

SettingsView::SettingsView(const Controllers& c, QWidget* parent) : QGroupBox(parent), m_channels(c.channels)
{
    setFont(parent->font());
    setGeometry(10, 341, 673, 228);
    m_dataFile = new DataFileView(c.schedule, this);
    m_calibration = new CalibrationView(c.calibration, this);
    m_network = new NetworkChannelView(c.channels, this);
    m_serial = new SerialChannelView(c.channels, this);

    m_remoteShutdownButton = button(this, kRemoteShutdownCaption, {158, 190, 100, 30});
    m_moduleWindowButton = button(this, kModuleWindowCaption, {278, 189, 100, 30});
    m_exitButton = button(this, kExitCaption, {397, 189, 100, 30});
    m_begunCountLabel = label(this, c.countdown.text(CountdownOutput::Text::BegunCount), 8, 240, font());
    m_begunCountLabel->hide();
    NameControls({{this, "GroupBox4"},
                  {m_remoteShutdownButton, "Button6"},
                  {m_moduleWindowButton, "Button3"},
                  {m_exitButton, "Button5"},
                  {m_begunCountLabel, "Label10"}});

    connect(&c.countdown, &CountdownOutput::textChanged, this,
            [this](CountdownOutput::Text which, const QString& text) {
                if (which == CountdownOutput::Text::BegunCount)
                    m_begunCountLabel->setText(text);
            });
    connect(m_remoteShutdownButton, &QPushButton::clicked, this, &SettingsView::remoteShutdown);
    connect(m_moduleWindowButton, &QPushButton::clicked, this, [this] {
        qCInfo(lcApp).noquote() << "operator:" << m_moduleWindowButton->text();
        emit moduleWindowClicked();
    });
    connect(m_exitButton, &QPushButton::clicked, this, [this] {
        qCInfo(lcApp).noquote() << "operator:" << m_exitButton->text();
        emit exitClicked();
    });
}

void SettingsView::followStandby(StandbyWatch& watch)
{
    // The network view needs the watch itself, the serial view only the notice that there is one.
    m_network->followStandby(watch);
    m_serial->followStandby();
}

void SettingsView::remoteShutdown()
{
    qCInfo(lcApp).noquote() << "operator:" << m_remoteShutdownButton->text();
    m_channels.remoteShutdown();
}
