// The output channels: the network channel (UDP to every or to the first target, TCP server,
// TCP client), the RS485 serial channel, the send of one clock frame on whichever is open, and
// the remote shutdown.
#include "app/tform1.h"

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
#include "platform/settingsstore.h"
#include "platform/shape.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kNetOpenCaption = QStringLiteral("打开协议端口");
const QString kNetCloseCaption = QStringLiteral("关闭协议端口");
const QString kSerialOpenCaption = QStringLiteral("打开端口");
const QString kSerialCloseCaption = QStringLiteral("关闭端口");
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

QByteArray frameBytes(const ClockFrameBytes& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace

void TForm1::makeChannelObjects()
{
    if (TcpServer1)
        return;
    HostResolver* resolver = m_services.resolver;
    if (!resolver) {
        m_ownResolver = std::make_unique<SystemHostResolver>();
        resolver = m_ownResolver.get();
    }
    TcpServer1 = new TcpServerChannel(this);
    TcpClient1 = new TcpClientChannel(this);
    IdUDPServer1 = new UdpChannel(this, resolver);
    IdUDPClient1 = new UdpChannel(this, resolver);
    ApdComPort1 = new SerialChannel(this);
}

void TForm1::markNetworkChannelOpen()
{
    BitBtn1->setText(kNetCloseCaption);
    GroupBox5->setEnabled(false);
    Edit1->setEnabled(false);
    Edit2->setEnabled(false);
    ComboBox2->setEnabled(false);
    Shape2->setColor(kGreen);
}

void TForm1::closeNetworkChannel(bool tellOperator)
{
    makeChannelObjects();
    GroupBox5->setEnabled(true);
    Edit1->setEnabled(true);
    Edit2->setEnabled(true);
    ComboBox2->setEnabled(true);
    OutputChannel = OutputChannelCode::None;
    TcpServer1->close();
    TcpClient1->close();
    IdUDPServer1->close();
    IdUDPClient1->close();
    if (tellOperator)
        prompter().information(QStringLiteral("已关闭协议端口，不再进行传输数据。"));
    BitBtn1->setText(kNetOpenCaption);
    Shape2->setColor(kRed);
}

void TForm1::BitBtn1Click()
{
    makeChannelObjects();
    if (BitBtn1->text() != kNetOpenCaption) {
        closeNetworkChannel(true);
        return;
    }

    // The entries are recorded on every attempt, before anything is checked.
    const QString protocol = ComboBox2->currentText().trimmed();
    storeSettings({{QStringLiteral("mbip"), Edit1->text()},
                   {QStringLiteral("mbdkh"), Edit2->text()},
                   {QStringLiteral("RJ45xylx"), protocol}});

    const QStringList items = ParseAddressText(Edit1->text());
    if (!StoreTargets(items, Targets)) {
        prompter().information(QStringLiteral("子钟数量超出范围请检查"));
        return;
    }
    const QString firstTarget = Targets.addresses[0];

    if (protocol == QLatin1String("TCP_Server")) {
        const PortOrError port = ParseTcpPort(Edit2->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        if (const auto failed = TcpServer1->open(firstTarget, port.port)) {
            prompter().information(QStringLiteral("TCP服务端口打开失败，协议端口未打开：%1").arg(*failed));
            return;
        }
        OutputChannel = OutputChannelCode::TcpServer;
        markNetworkChannelOpen();
    } else if (protocol == QLatin1String("TCP_Client")) {
        const PortOrError port = ParseTcpPort(Edit2->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        // Holds the window while the clock answers, as a blocking connect does.
        if (!TcpClient1->connectTo(firstTarget, port.port)) {
            TcpClient1->close();
            prompter().information(QStringLiteral("连接失败。。。。"));
            return;
        }
        Button1->setEnabled(false); // for good: nothing enables it again
        prompter().information(QStringLiteral("连接成功可以传输了。"));
        OutputChannel = OutputChannelCode::TcpClient;
        markNetworkChannelOpen();
    } else if (protocol == QLatin1String("UDP_Server")) {
        const PortOrError port = ParseClockPort(Edit2->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        if (const auto failed = IdUDPServer1->open()) {
            prompter().error(*failed);
            return;
        }
        // The names are looked up while the operator reads the message, and never by a tick.
        IdUDPServer1->resolveAhead(items);
        prompter().information(QStringLiteral("连接成功可以传输了。向以下IP地址发送数据") +
                               TargetListText(items));
        markNetworkChannelOpen();
        // Only now: no frame leaves while the operator reads the message.
        OutputChannel = OutputChannelCode::UdpServer;
    } else if (protocol == QLatin1String("UDP_Client")) {
        const PortOrError port = ParseClockPort(Edit2->text());
        if (!port.ok()) {
            prompter().error(port.error);
            return;
        }
        if (const auto failed = IdUDPClient1->open()) {
            prompter().error(*failed);
            return;
        }
        IdUDPClient1->resolveAhead({firstTarget});
        OutputChannel = OutputChannelCode::UdpClient;
        prompter().information(QStringLiteral("连接成功可以传输了。"));
        markNetworkChannelOpen();
    }
}

void TForm1::Button6Click()
{
    // 1. No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);

    // 2.
    ClockFrame = ShutdownFrame();
    const QByteArray datagram = frameBytes(ClockFrame);

    // 3. Four datagrams to each clock, in list order, from the UDP server socket (sending
    //    opens it again). An error ends the sends; what went out stays sent.
    for (qint32 i = 0; i < Targets.count; ++i) {
        for (int copy = 0; copy < 4; ++copy) {
            const PortOrError port = ParseClockPort(Edit2->text());
            if (!port.ok()) {
                prompter().error(port.error);
                return;
            }
            // The operator's own step: a name not looked up yet is looked up here and now.
            if (const auto failed = IdUDPServer1->sendResolvingNow(
                    datagram, Targets.addresses[static_cast<size_t>(i)], port.port)) {
                prompter().error(*failed);
                return;
            }
        }
    }
}

void TForm1::BitBtn17Click()
{
    makeChannelObjects();
    if (BitBtn17->text() != kSerialOpenCaption) {
        // Closing leaves the port open: frames stop because the code is 0.
        GroupBox6->setEnabled(true);
        OutputChannel = OutputChannelCode::None;
        BitBtn17->setText(kSerialOpenCaption);
        Shape1->setColor(kRed);
        return;
    }

    const QString entry = ComboBox1->currentText().trimmed();
    if (entry.isEmpty()) {
        prompter().information(QStringLiteral("选择相应的端口。"));
        return;
    }
    const int number = SerialPortNumber(entry);
    std::optional<QString> configured;
#ifndef Q_OS_WIN
    configured = settings().readString(SerialDeviceSettingName(number));
#endif
    if (!ApdComPort1->open(SerialDeviceName(number, configured))) {
        prompter().information(QStringLiteral("串口不存在或被占用。"));
        Shape1->setColor(kRed);
        return;
    }
    prompter().information(QStringLiteral("串口打开成功。"));
    Shape1->setColor(kGreen);
    OutputChannel = OutputChannelCode::Serial;
    BitBtn17->setText(kSerialCloseCaption);
    GroupBox6->setEnabled(false);
    storeSettings({{QStringLiteral("485dkh"), number}});
}

std::optional<QString> TForm1::SendClockFrame()
{
    if (OutputChannel == OutputChannelCode::None)
        return std::nullopt;
    makeChannelObjects();
    const QByteArray frame = frameBytes(ClockFrame);
    switch (OutputChannel) {
    case OutputChannelCode::Serial:
        // The line carries the decimal text of the frame, never the raw bytes.
        ApdComPort1->write(SerialFrameText.toLatin1());
        break;
    case OutputChannelCode::TcpServer:
        TcpServer1->send(frame);
        break;
    case OutputChannelCode::TcpClient:
        TcpClient1->send(frame);
        break;
    case OutputChannelCode::UdpServer: {
        // A target whose name did not resolve gets nothing; the others get their frames all the
        // same, and the first such error is the tick's.
        std::optional<QString> unresolved;
        for (qint32 i = 0; i < Targets.count; ++i) {
            // The port box is read again for every datagram.
            const PortOrError port = ParseClockPort(Edit2->text());
            if (!port.ok())
                return port.error;
            auto failed = IdUDPServer1->send(frame, Targets.addresses[static_cast<size_t>(i)], port.port);
            if (failed && !unresolved)
                unresolved = std::move(failed);
        }
        return unresolved;
    }
    case OutputChannelCode::UdpClient: {
        const PortOrError port = ParseClockPort(Edit2->text());
        if (!port.ok())
            return port.error;
        if (auto failed = IdUDPClient1->send(frame, Targets.addresses[0], port.port))
            return failed;
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

void TForm1::closeUdpSockets()
{
    if (!IdUDPServer1)
        return;
    IdUDPServer1->close();
    IdUDPClient1->close();
}
