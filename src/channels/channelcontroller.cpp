#include "channels/channelcontroller.h"

#include "channels/addresstext.h"
#include "channels/clocktransport.h"
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/serialnames.h"
#include "clock/clockframe.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"

const QString ChannelController::kNetworkOpenCaption = QStringLiteral("打开协议端口");
const QString ChannelController::kNetworkCloseCaption = QStringLiteral("关闭协议端口");
const QString ChannelController::kSerialOpenCaption = QStringLiteral("打开端口");
const QString ChannelController::kSerialCloseCaption = QStringLiteral("关闭端口");

namespace {

QByteArray frameBytes(const ClockFrameBytes& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_resolver(resolver)
{
}

ChannelController::~ChannelController() = default;

void ChannelController::makeTransports()
{
    if (m_tcpServer)
        return;
    if (!m_resolver) {
        m_ownResolver = std::make_unique<SystemHostResolver>();
        m_resolver = m_ownResolver.get();
    }
    const ClockPortSource port = [this] { return ParseClockPort(m_clockPortText); };
    m_tcpServer = std::make_unique<TcpServerTransport>(this);
    m_tcpClient = std::make_unique<TcpClientTransport>(this);
    m_udpToAll = std::make_unique<UdpToAllTransport>(this, m_resolver, m_targets, port);
    m_udpToFirst = std::make_unique<UdpToFirstTransport>(this, m_resolver, m_targets, port);
    m_serial = std::make_unique<SerialTransport>(this);
}

// ---- the entries kept from the last run

void ChannelController::restoreAddressEntries()
{
    const auto restore = [this](const QString& name, QString& text,
                                void (ChannelController::*restored)(const QString&)) {
        if (m_settings.exists(name))
            if (const auto v = m_settings.readString(name)) {
                text = *v;
                emit(this->*restored)(text);
            }
    };
    restore(SettingName::TargetList, m_targetListText, &ChannelController::targetListRestored);
    restore(SettingName::ClockPort, m_clockPortText, &ChannelController::clockPortRestored);
}

void ChannelController::restoreChannelChoices()
{
    if (m_settings.exists(SettingName::Protocol))
        if (const auto v = m_settings.readString(SettingName::Protocol)) {
            const QStringList names = ProtocolNames();
            const int i = static_cast<int>(names.indexOf(v->trimmed()));
            if (i >= 0) {
                m_protocolText = names[i];
                emit protocolRestored(m_protocolText);
            }
        }
    if (m_settings.exists(SettingName::SerialPort))
        if (const auto n = m_settings.readInteger(SettingName::SerialPort);
            n && *n >= 1 && *n <= kSerialPortCount) {
            m_serialPortText = SerialPortEntry(*n);
            emit serialPortRestored(m_serialPortText);
        }
}

// ---- the network channel

std::optional<quint16> ChannelController::clockPortOrTell(PortRule rule)
{
    const PortOrError port =
        rule == PortRule::Tcp ? ParseTcpPort(m_clockPortText) : ParseClockPort(m_clockPortText);
    if (!port.ok()) {
        m_prompter.error(port.error);
        return std::nullopt;
    }
    return port.port;
}

void ChannelController::choose(qint32 channel, ClockTransport* transport)
{
    m_outputChannel = channel;
    m_sending = transport;
}

void ChannelController::markNetworkChannelOpen()
{
    setNetworkOpen(true);
    setSerialGroupEnabled(false);
    setAddressEntryEnabled(false);
    setProtocolEntryEnabled(false);
    setNetworkLampOn(true);
}

void ChannelController::closeNetworkChannel(bool tellOperator)
{
    makeTransports();
    setSerialGroupEnabled(true);
    setAddressEntryEnabled(true);
    setProtocolEntryEnabled(true);
    choose(OutputChannelCode::None, nullptr);
    m_tcpServer->close();
    m_tcpClient->close();
    m_udpToAll->close();
    m_udpToFirst->close();
    if (tellOperator)
        m_prompter.information(QStringLiteral("已关闭协议端口，不再进行传输数据。"));
    setNetworkOpen(false);
    setNetworkLampOn(false);
}

void ChannelController::toggleNetworkChannel()
{
    makeTransports();
    if (m_networkOpen) {
        closeNetworkChannel(true);
        return;
    }

    // The entries are recorded on every attempt, before anything is checked.
    const QString protocol = m_protocolText.trimmed();
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::TargetList, m_targetListText},
                   {SettingName::ClockPort, m_clockPortText},
                   {SettingName::Protocol, protocol}});

    const QStringList items = ParseAddressText(m_targetListText);
    if (!StoreTargets(items, m_targets)) {
        m_prompter.information(QStringLiteral("子钟数量超出范围请检查"));
        return;
    }
    const QString firstTarget = m_targets.addresses[0];

    if (protocol == ProtocolName::TcpServer) {
        const auto port = clockPortOrTell(PortRule::Tcp);
        if (!port)
            return;
        if (const auto failed = m_tcpServer->open(firstTarget, *port)) {
            m_prompter.information(QStringLiteral("TCP服务端口打开失败，协议端口未打开：%1").arg(*failed));
            return;
        }
        choose(OutputChannelCode::TcpServer, m_tcpServer.get());
        markNetworkChannelOpen();
    } else if (protocol == ProtocolName::TcpClient) {
        const auto port = clockPortOrTell(PortRule::Tcp);
        if (!port)
            return;
        // Holds the window while the clock answers, as a blocking connect does.
        if (!m_tcpClient->connectTo(firstTarget, *port)) {
            m_tcpClient->close();
            m_prompter.information(QStringLiteral("连接失败。。。。"));
            return;
        }
        emit clientConnected();
        m_prompter.information(QStringLiteral("连接成功可以传输了。"));
        choose(OutputChannelCode::TcpClient, m_tcpClient.get());
        markNetworkChannelOpen();
    } else if (protocol == ProtocolName::UdpServer) {
        const auto port = clockPortOrTell(PortRule::Udp);
        if (!port)
            return;
        // The names are looked up while the operator reads the message, and never by a tick.
        if (const auto failed = m_udpToAll->open(items)) {
            m_prompter.error(*failed);
            return;
        }
        m_prompter.information(QStringLiteral("连接成功可以传输了。向以下IP地址发送数据") +
                               TargetListText(items));
        markNetworkChannelOpen();
        // Only now: no frame leaves while the operator reads the message.
        choose(OutputChannelCode::UdpServer, m_udpToAll.get());
    } else if (protocol == ProtocolName::UdpClient) {
        const auto port = clockPortOrTell(PortRule::Udp);
        if (!port)
            return;
        if (const auto failed = m_udpToFirst->open({firstTarget})) {
            m_prompter.error(*failed);
            return;
        }
        choose(OutputChannelCode::UdpClient, m_udpToFirst.get());
        m_prompter.information(QStringLiteral("连接成功可以传输了。"));
        markNetworkChannelOpen();
    }
}

void ChannelController::remoteShutdown()
{
    // No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);

    // Four datagrams to each clock, in list order, from the socket of the frames to every clock
    // (sending opens it again). An error ends the sends; what went out stays sent.
    const QByteArray datagram = frameBytes(ShutdownFrame());
    for (qint32 i = 0; i < m_targets.count; ++i) {
        for (int copy = 0; copy < 4; ++copy) {
            const auto port = clockPortOrTell(PortRule::Udp);
            if (!port)
                return;
            // The operator's own step: a name not looked up yet is looked up here and now.
            if (const auto failed = m_udpToAll->sendResolvingNow(
                    datagram, m_targets.addresses[static_cast<size_t>(i)], *port)) {
                m_prompter.error(*failed);
                return;
            }
        }
    }
}

void ChannelController::closeUdpSockets()
{
    if (!m_udpToAll)
        return;
    m_udpToAll->close();
    m_udpToFirst->close();
}

// ---- the serial channel

void ChannelController::toggleSerialChannel()
{
    makeTransports();
    if (m_serialOpen) {
        // Closing leaves the port open: the frames stop because no channel is chosen.
        setNetworkGroupEnabled(true);
        choose(OutputChannelCode::None, nullptr);
        setSerialOpen(false);
        setSerialLampOn(false);
        return;
    }

    const QString entry = m_serialPortText.trimmed();
    if (entry.isEmpty()) {
        m_prompter.information(QStringLiteral("选择相应的端口。"));
        return;
    }
    const int number = SerialPortNumber(entry);
    std::optional<QString> configured;
#ifndef Q_OS_WIN
    configured = m_settings.readString(SerialDeviceSettingName(number));
#endif
    if (!m_serial->open(SerialDeviceName(number, configured))) {
        m_prompter.information(QStringLiteral("串口不存在或被占用。"));
        setSerialLampOn(false);
        return;
    }
    m_prompter.information(QStringLiteral("串口打开成功。"));
    setSerialLampOn(true);
    choose(OutputChannelCode::Serial, m_serial.get());
    setSerialOpen(true);
    setNetworkGroupEnabled(false);
    StoreSettings(m_settings, m_prompter, {{SettingName::SerialPort, number}});
}

// ---- the frames

std::optional<QString> ChannelController::sendClockFrame(const ClockFrameBytes& frame,
                                                         const QString& serialText)
{
    if (!m_sending)
        return std::nullopt;
    return m_sending->send(frameBytes(frame), serialText);
}

// ---- the state, told when it changes

void ChannelController::setNetworkOpen(bool open)
{
    if (m_networkOpen == open)
        return;
    m_networkOpen = open;
    emit networkButtonCaptionChanged(networkButtonCaption());
}

void ChannelController::setSerialOpen(bool open)
{
    if (m_serialOpen == open)
        return;
    m_serialOpen = open;
    emit serialButtonCaptionChanged(serialButtonCaption());
}

void ChannelController::setNetworkLampOn(bool on)
{
    if (m_networkLampOn == on)
        return;
    m_networkLampOn = on;
    emit networkLampChanged(on);
}

void ChannelController::setSerialLampOn(bool on)
{
    if (m_serialLampOn == on)
        return;
    m_serialLampOn = on;
    emit serialLampChanged(on);
}

void ChannelController::setAddressEntryEnabled(bool enabled)
{
    if (m_addressEntryEnabled == enabled)
        return;
    m_addressEntryEnabled = enabled;
    emit addressEntryEnabledChanged(enabled);
}

void ChannelController::setProtocolEntryEnabled(bool enabled)
{
    if (m_protocolEntryEnabled == enabled)
        return;
    m_protocolEntryEnabled = enabled;
    emit protocolEntryEnabledChanged(enabled);
}

void ChannelController::setNetworkGroupEnabled(bool enabled)
{
    if (m_networkGroupEnabled == enabled)
        return;
    m_networkGroupEnabled = enabled;
    emit networkGroupEnabledChanged(enabled);
}

void ChannelController::setSerialGroupEnabled(bool enabled)
{
    if (m_serialGroupEnabled == enabled)
        return;
    m_serialGroupEnabled = enabled;
    emit serialGroupEnabledChanged(enabled);
}
