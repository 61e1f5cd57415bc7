// The output channels: the network channel (UDP to every or to the first target, TCP server,
// TCP client), the RS485 serial channel, the send of one clock frame on whichever is open, and
// the remote shutdown.
#include "app/mainwindow.h"

#include "app/formwidgets.h"
#include "channels/addresstext.h"
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/serialchannel.h"
#include "channels/serialnames.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"
#include "clock/clockframe.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "platform/statuslamp.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kNetOpenCaption = QStringLiteral("打开协议端口");
const QString kNetCloseCaption = QStringLiteral("关闭协议端口");
const QString kSerialOpenCaption = QStringLiteral("打开端口");
const QString kSerialCloseCaption = QStringLiteral("关闭端口");

QByteArray frameBytes(const ClockFrameBytes& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace

void MainWindow::makeChannelObjects()
{
    if (m_tcpServer)
        return;
    HostResolver* resolver = m_services.resolver;
    if (!resolver) {
        m_ownResolver = std::make_unique<SystemHostResolver>();
        resolver = m_ownResolver.get();
    }
    m_tcpServer = new TcpServerChannel(this);
    m_tcpClient = new TcpClientChannel(this);
    m_udpToAll = new UdpChannel(this, resolver);
    m_udpToFirst = new UdpChannel(this, resolver);
    m_serialPort = new SerialChannel(this);
}

void MainWindow::markNetworkChannelOpen()
{
    networkChannelButton->setText(kNetCloseCaption);
    serialGroup->setEnabled(false);
    targetListEdit->setEnabled(false);
    clockPortEdit->setEnabled(false);
    protocolBox->setEnabled(false);
    networkLamp->setColor(Palette::LampOn);
}

void MainWindow::closeNetworkChannel(bool tellOperator)
{
    makeChannelObjects();
    serialGroup->setEnabled(true);
    targetListEdit->setEnabled(true);
    clockPortEdit->setEnabled(true);
    protocolBox->setEnabled(true);
    outputChannel = OutputChannelCode::None;
    m_tcpServer->close();
    m_tcpClient->close();
    m_udpToAll->close();
    m_udpToFirst->close();
    if (tellOperator)
        prompter().information(QStringLiteral("已关闭协议端口，不再进行传输数据。"));
    networkChannelButton->setText(kNetOpenCaption);
    networkLamp->setColor(Palette::LampOff);
}

void MainWindow::onNetworkChannelClicked()
{
    makeChannelObjects();
    if (networkChannelButton->text() != kNetOpenCaption) {
        closeNetworkChannel(true);
        return;
    }

    // The entries are recorded on every attempt, before anything is checked.
    const QString protocol = protocolBox->currentText().trimmed();
    storeSettings({{SettingName::TargetList, targetListEdit->text()},
                   {SettingName::ClockPort, clockPortEdit->text()},
                   {SettingName::Protocol, protocol}});

    const QStringList items = ParseAddressText(targetListEdit->text());
    if (!StoreTargets(items, targets)) {
        prompter().information(QStringLiteral("子钟数量超出范围请检查"));
        return;
    }
    const QString firstTarget = targets.addresses[0];

    if (protocol == QLatin1String("TCP_Server")) {
        const PortOrError port = ParseTcpPort(clockPortEdit->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        if (const auto failed = m_tcpServer->open(firstTarget, port.port)) {
            prompter().information(QStringLiteral("TCP服务端口打开失败，协议端口未打开：%1").arg(*failed));
            return;
        }
        outputChannel = OutputChannelCode::TcpServer;
        markNetworkChannelOpen();
    } else if (protocol == QLatin1String("TCP_Client")) {
        const PortOrError port = ParseTcpPort(clockPortEdit->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        // Holds the window while the clock answers, as a blocking connect does.
        if (!m_tcpClient->connectTo(firstTarget, port.port)) {
            m_tcpClient->close();
            prompter().information(QStringLiteral("连接失败。。。。"));
            return;
        }
        addOrModifyButton->setEnabled(false); // for good: nothing enables it again
        prompter().information(QStringLiteral("连接成功可以传输了。"));
        outputChannel = OutputChannelCode::TcpClient;
        markNetworkChannelOpen();
    } else if (protocol == QLatin1String("UDP_Server")) {
        const PortOrError port = ParseClockPort(clockPortEdit->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        if (const auto failed = m_udpToAll->open()) {
            prompter().error(*failed);
            return;
        }
        // The names are looked up while the operator reads the message, and never by a tick.
        m_udpToAll->resolveAhead(items);
        prompter().information(QStringLiteral("连接成功可以传输了。向以下IP地址发送数据") +
                               TargetListText(items));
        markNetworkChannelOpen();
        // Only now: no frame leaves while the operator reads the message.
        outputChannel = OutputChannelCode::UdpServer;
    } else if (protocol == QLatin1String("UDP_Client")) {
        const PortOrError port = ParseClockPort(clockPortEdit->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        if (const auto failed = m_udpToFirst->open()) {
            prompter().error(*failed);
            return;
        }
        m_udpToFirst->resolveAhead({firstTarget});
        outputChannel = OutputChannelCode::UdpClient;
        prompter().information(QStringLiteral("连接成功可以传输了。"));
        markNetworkChannelOpen();
    }
}

void MainWindow::onRemoteShutdownClicked()
{
    // 1. No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);

    // 2.
    clockFrame = ShutdownFrame();
    const QByteArray datagram = frameBytes(clockFrame);

    // 3. Four datagrams to each clock, in list order, from the UDP server socket (sending
    //    opens it again). An error ends the sends; what went out stays sent.
    for (qint32 i = 0; i < targets.count; ++i) {
        for (int copy = 0; copy < 4; ++copy) {
            const PortOrError port = ParseClockPort(clockPortEdit->text());
            if (!port.ok()) {
                prompter().error(port.error);
                return;
            }
            // The operator's own step: a name not looked up yet is looked up here and now.
            if (const auto failed = m_udpToAll->sendResolvingNow(
                    datagram, targets.addresses[static_cast<size_t>(i)], port.port)) {
                prompter().error(*failed);
                return;
            }
        }
    }
}

void MainWindow::onSerialChannelClicked()
{
    makeChannelObjects();
    if (serialChannelButton->text() != kSerialOpenCaption) {
        // Closing leaves the port open: frames stop because the code is 0.
        networkGroup->setEnabled(true);
        outputChannel = OutputChannelCode::None;
        serialChannelButton->setText(kSerialOpenCaption);
        serialLamp->setColor(Palette::LampOff);
        return;
    }

    const QString entry = serialPortBox->currentText().trimmed();
    if (entry.isEmpty()) {
        prompter().information(QStringLiteral("选择相应的端口。"));
        return;
    }
    const int number = SerialPortNumber(entry);
    std::optional<QString> configured;
#ifndef Q_OS_WIN
    configured = settings().readString(SerialDeviceSettingName(number));
#endif
    if (!m_serialPort->open(SerialDeviceName(number, configured))) {
        prompter().information(QStringLiteral("串口不存在或被占用。"));
        serialLamp->setColor(Palette::LampOff);
        return;
    }
    prompter().information(QStringLiteral("串口打开成功。"));
    serialLamp->setColor(Palette::LampOn);
    outputChannel = OutputChannelCode::Serial;
    serialChannelButton->setText(kSerialCloseCaption);
    networkGroup->setEnabled(false);
    storeSettings({{SettingName::SerialPort, number}});
}

std::optional<QString> MainWindow::sendClockFrame()
{
    if (outputChannel == OutputChannelCode::None)
        return std::nullopt;
    makeChannelObjects();
    const QByteArray frame = frameBytes(clockFrame);
    switch (outputChannel) {
    case OutputChannelCode::Serial:
        // The line carries the decimal text of the frame, never the raw bytes.
        m_serialPort->write(serialFrameText.toLatin1());
        break;
    case OutputChannelCode::TcpServer:
        m_tcpServer->send(frame);
        break;
    case OutputChannelCode::TcpClient:
        m_tcpClient->send(frame);
        break;
    case OutputChannelCode::UdpServer: {
        // A target whose name did not resolve gets nothing; the others get their frames all the
        // same, and the first such error is the tick's.
        std::optional<QString> unresolved;
        for (qint32 i = 0; i < targets.count; ++i) {
            // The port box is read again for every datagram.
            const PortOrError port = ParseClockPort(clockPortEdit->text());
            if (!port.ok())
                return port.error;
            auto failed = m_udpToAll->send(frame, targets.addresses[static_cast<size_t>(i)], port.port);
            if (failed && !unresolved)
                unresolved = std::move(failed);
        }
        return unresolved;
    }
    case OutputChannelCode::UdpClient: {
        const PortOrError port = ParseClockPort(clockPortEdit->text());
        if (!port.ok())
            return port.error;
        if (auto failed = m_udpToFirst->send(frame, targets.addresses[0], port.port))
            return failed;
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

void MainWindow::closeUdpSockets()
{
    if (!m_udpToAll)
        return;
    m_udpToAll->close();
    m_udpToFirst->close();
}
