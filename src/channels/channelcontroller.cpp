#include "channels/channelcontroller.h"

#include "channels/addresstext.h"
#include "channels/clocktransport.h"
#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/serialchannel.h"
#include "channels/serialnames.h"
#include "clock/clockframe.h"
#include "platform/intervaltimer.h"
#include "platform/logcategories.h"
#include "platform/prompter.h"
#include "platform/qttimerfactory.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"

#include <QHostAddress>

#include <memory>
#include <utility>

const QString ChannelController::kNetworkOpenCaption = QStringLiteral("打开协议端口");
const QString ChannelController::kNetworkCloseCaption = QStringLiteral("关闭协议端口");
const QString ChannelController::kSerialOpenCaption = QStringLiteral("打开端口");
const QString ChannelController::kSerialCloseCaption = QStringLiteral("关闭端口");
const QString ChannelController::kLastChannelNetwork = QStringLiteral("network");
const QString ChannelController::kLastChannelSerial = QStringLiteral("serial");

namespace {

QByteArray frameBytes(const ClockFrameBytes& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     TimerFactory* timers, QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_resolver(resolver), m_timers(timers)
{
    if (!m_timers) {
        m_ownTimers = std::make_unique<QtTimerFactory>();
        m_timers = m_ownTimers.get();
    }
}

ChannelController::ChannelController(SettingsStore& settings, Prompter& prompter, HostResolver* resolver,
                                     QObject* parent)
    : ChannelController(settings, prompter, resolver, nullptr, parent)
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
    // Queued: the box is shown from the event loop, not from within the port's signal.
    connect(m_serial->channel(), &SerialChannel::lost, this, &ChannelController::onSerialLost,
            Qt::QueuedConnection);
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

PortOrError ChannelController::clockPort(PortRule rule) const
{
    return rule == PortRule::Tcp ? ParseTcpPort(m_clockPortText) : ParseClockPort(m_clockPortText);
}

std::optional<quint16> ChannelController::clockPortOrTell(PortRule rule)
{
    const PortOrError port = clockPort(rule);
    if (!port.ok()) {
        m_prompter.error(port.error);
        return std::nullopt;
    }
    return port.port;
}

void ChannelController::choose(qint32 channel, ClockTransport* transport)
{
    if (transport != m_sending)
        endSendErrorRun();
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
    const bool wasOpen = m_networkOpen;
    setSerialGroupEnabled(true);
    setAddressEntryEnabled(true);
    setProtocolEntryEnabled(true);
    choose(OutputChannelCode::None, nullptr);
    m_tcpServer->close();
    m_tcpClient->close();
    m_udpToAll->close();
    m_udpToFirst->close();
    if (wasOpen)
        qCInfo(lcChannels) << "network channel closed";
    if (tellOperator)
        m_prompter.information(QStringLiteral("已关闭协议端口，不再进行传输数据。"));
    setNetworkOpen(false);
    setNetworkLampOn(false);
}

void ChannelController::tellOpened(Opening how, const QString& box, const QString& logText)
{
    qCInfo(lcChannels).noquote() << (how == Opening::Click ? logText
                                                           : logText + QStringLiteral(" (without a click)"));
    if (how == Opening::Click && !box.isEmpty())
        m_prompter.information(box);
}

void ChannelController::showFailure(const OpenFailure& failure)
{
    if (failure.text.isEmpty())
        return;
    if (failure.box == OpenFailure::Box::Error)
        m_prompter.error(failure.text);
    else
        m_prompter.information(failure.text);
}

void ChannelController::rememberLastChannel(const QString& channel)
{
    // The entries of this click were just written, and the operator told if they could not be:
    // this one is only logged.
    if (!m_settings.writeString(SettingName::LastChannel, channel))
        qCWarning(lcChannels).noquote() << "the last channel" << channel << "could not be stored";
}

void ChannelController::toggleNetworkChannel()
{
    cancelRetry("the network channel button");
    makeTransports();
    if (m_networkOpen) {
        closeNetworkChannel(true);
        return;
    }

    // The entries are recorded on every attempt, before anything is checked.
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::TargetList, m_targetListText},
                   {SettingName::ClockPort, m_clockPortText},
                   {SettingName::Protocol, m_protocolText.trimmed()}});
    ++m_networkStep; // an opening still waiting for an address opens nothing now
    m_lookupPending = false;
    if (const OpenResult failed = openNetworkChannel(Opening::Click)) {
        if (!failed->text.isEmpty())
            qCWarning(lcChannels).noquote() << "network channel not opened:" << failed->text;
        showFailure(*failed);
        return;
    }
    if (!m_lookupPending) // otherwise once the answer has opened it
        rememberLastChannel(kLastChannelNetwork);
}

ChannelController::OpenResult ChannelController::openNetworkChannel(Opening how)
{
    using Box = OpenFailure::Box;
    const QString protocol = m_protocolText.trimmed();
    const QStringList items = ParseAddressText(m_targetListText);
    if (!StoreTargets(items, m_targets))
        return OpenFailure{Box::Information, QStringLiteral("子钟数量超出范围请检查"), false};
    const QString firstTarget = m_targets.addresses[0];
    const auto opened = [&](quint16 port) {
        return QStringLiteral("network channel opened: %1, port %2, clocks \"%3\"")
            .arg(protocol)
            .arg(port)
            .arg(m_targets.count == 0 ? QString() : items.join(';'));
    };
    const auto badPort = [](const PortOrError& port) { return OpenFailure{Box::Error, port.error, false}; };

    if (protocol == ProtocolName::TcpServer) {
        const PortOrError port = clockPort(PortRule::Tcp);
        if (!port.ok())
            return badPort(port);
        // Every local address, an address as typed, or a name looked up off the window's thread.
        QHostAddress address = QHostAddress::Any;
        if (!firstTarget.isEmpty() && !address.setAddress(firstTarget)) {
            openWithAddress(
                how, firstTarget,
                [this, how, port = port.port, logText = opened(port.port)](const QHostAddress& a) {
                    return openTcpServer(how, a, port, logText);
                },
                [](const QString& why) {
                    return OpenFailure{Box::Information,
                                       QStringLiteral("TCP服务端口打开失败，协议端口未打开：%1").arg(why)};
                });
            return std::nullopt;
        }
        return openTcpServer(how, address, port.port, opened(port.port));
    } else if (protocol == ProtocolName::TcpClient) {
        const PortOrError port = clockPort(PortRule::Tcp);
        if (!port.ok())
            return badPort(port);
        const auto connected = [this, how, logText = opened(port.port)] {
            emit clientConnected();
            tellOpened(how, QStringLiteral("连接成功可以传输了。"), logText);
            choose(OutputChannelCode::TcpClient, m_tcpClient.get());
            markNetworkChannelOpen();
        };
        if (how == Opening::Unattended) {
            // Nobody waits for this one: the window and the signals go on while a name is looked
            // up and while the clock answers.
            m_attemptPending = true;
            const auto connectInBackground = [this, connected, tcpPort = port.port](const QHostAddress& a) {
                m_tcpClient->connectInBackground(a.toString(), tcpPort, [this, connected](bool ok) {
                    m_attemptPending = false;
                    if (ok)
                        connected();
                    finishReopenAttempt(
                        ok ? OpenResult()
                           : OpenFailure{Box::Information, QStringLiteral("连接失败。。。。")});
                });
            };
            QHostAddress address;
            if (address.setAddress(firstTarget)) {
                connectInBackground(address);
                return std::nullopt;
            }
            const int step = ++m_networkStep;
            m_resolver->lookup(
                firstTarget, this, [this, step, connectInBackground](const AddressOrError& answer) {
                    if (step != m_networkStep || !m_attemptPending)
                        return; // the attempt was given up meanwhile
                    if (answer.ok()) {
                        connectInBackground(answer.address);
                        return;
                    }
                    m_attemptPending = false;
                    finishReopenAttempt(OpenFailure{Box::Information, QStringLiteral("连接失败。。。。")});
                });
            return std::nullopt;
        }
        // Holds the window while the clock answers, as a blocking connect does; but a name is
        // looked up off the window's thread first.
        const auto connectTo = [this, connected](const QHostAddress& address, quint16 tcpPort) -> OpenResult {
            if (!m_tcpClient->connectTo(address, tcpPort)) {
                m_tcpClient->close();
                return OpenFailure{Box::Information, QStringLiteral("连接失败。。。。")};
            }
            connected();
            return std::nullopt;
        };
        QHostAddress address;
        if (!address.setAddress(firstTarget)) {
            openWithAddress(
                how, firstTarget,
                [connectTo, port = port.port](const QHostAddress& a) { return connectTo(a, port); },
                [this](const QString&) {
                    m_tcpClient->close();
                    return OpenFailure{Box::Information, QStringLiteral("连接失败。。。。")};
                });
            return std::nullopt;
        }
        return connectTo(address, port.port);
    } else if (protocol == ProtocolName::UdpServer) {
        const PortOrError port = clockPort(PortRule::Udp);
        if (!port.ok())
            return badPort(port);
        // The names are looked up while the operator reads the message, and never by a tick.
        if (const auto failed = m_udpToAll->open(items))
            return OpenFailure{Box::Error, *failed};
        tellOpened(how, QStringLiteral("连接成功可以传输了。向以下IP地址发送数据") + TargetListText(items),
                   opened(port.port));
        markNetworkChannelOpen();
        // Only now: no frame leaves while the operator reads the message.
        choose(OutputChannelCode::UdpServer, m_udpToAll.get());
    } else if (protocol == ProtocolName::UdpClient) {
        const PortOrError port = clockPort(PortRule::Udp);
        if (!port.ok())
            return badPort(port);
        if (const auto failed = m_udpToFirst->open({firstTarget}))
            return OpenFailure{Box::Error, *failed};
        choose(OutputChannelCode::UdpClient, m_udpToFirst.get());
        tellOpened(how, QStringLiteral("连接成功可以传输了。"), opened(port.port));
        markNetworkChannelOpen();
    } else {
        // A protocol the box does not list opens nothing, without a word.
        qCWarning(lcChannels).noquote()
            << QStringLiteral("network channel not opened: no protocol \"%1\"").arg(protocol);
        return OpenFailure{Box::Information, QString(), false};
    }
    return std::nullopt;
}

void ChannelController::openWithAddress(Opening how, const QString& host,
                                        std::function<OpenResult(const QHostAddress&)> then,
                                        std::function<OpenFailure(const QString&)> failed)
{
    const int step = ++m_networkStep;
    m_lookupPending = true;
    if (how == Opening::Unattended)
        m_attemptPending = true;
    m_resolver->lookup(
        host, this,
        [this, how, step, then = std::move(then), failed = std::move(failed)](const AddressOrError& answer) {
            // Another click, a shutdown or the serial channel came first: the
            // answer is for nothing.
            if (step != m_networkStep || m_networkOpen || m_serialOpen)
                return;
            m_lookupPending = false;
            const OpenResult result = answer.ok() ? then(answer.address) : failed(answer.error);
            if (how == Opening::Unattended) {
                m_attemptPending = false;
                finishReopenAttempt(result);
                return;
            }
            if (result) {
                if (!result->text.isEmpty())
                    qCWarning(lcChannels).noquote() << "network channel not opened:" << result->text;
                showFailure(*result);
                return;
            }
            rememberLastChannel(kLastChannelNetwork);
        });
}

ChannelController::OpenResult ChannelController::openTcpServer(Opening how, const QHostAddress& address,
                                                               quint16 port, const QString& logText)
{
    if (const auto failed = m_tcpServer->open(address, port))
        return OpenFailure{OpenFailure::Box::Information,
                           QStringLiteral("TCP服务端口打开失败，协议端口未打开：%1").arg(*failed)};
    choose(OutputChannelCode::TcpServer, m_tcpServer.get());
    markNetworkChannelOpen();
    tellOpened(how, QString(), logText);
    return std::nullopt;
}

void ChannelController::remoteShutdown()
{
    cancelRetry("the remote shutdown");
    // No more time frames: the network channel closes, without its message.
    closeNetworkChannel(false);
    ++m_networkStep; // an opening waiting for its address opens nothing now

    // Four datagrams to each clock, from the socket of the frames to every clock (sending opens
    // it again): at once, in list order, to every clock whose address is known; to a name not
    // looked up yet once the resolver answers, off the window's thread. A name that does not
    // resolve is told (the first one of this shutdown), and the others get theirs all the same.
    if (m_targets.count == 0)
        return;
    const auto port = clockPortOrTell(PortRule::Udp);
    if (!port)
        return;
    const QByteArray datagram = frameBytes(ShutdownFrame());
    const auto told = std::make_shared<bool>(false);
    const auto tell = [this, told](const QString& text) {
        if (!std::exchange(*told, true))
            m_prompter.error(text);
    };
    const auto sendFour = [this, datagram, port = *port, tell](const QHostAddress& address) {
        for (int copy = 0; copy < 4; ++copy)
            if (const auto failed = m_udpToAll->sendTo(datagram, address, port)) {
                tell(*failed);
                return;
            }
    };
    for (qint32 i = 0; i < m_targets.count; ++i) {
        const QString host = m_targets.addresses[static_cast<size_t>(i)];
        if (const auto known = m_udpToAll->knownAddress(host)) {
            sendFour(*known);
            continue;
        }
        m_resolver->lookup(host, this, [sendFour, tell](const AddressOrError& answer) {
            if (answer.ok())
                sendFour(answer.address);
            else
                tell(answer.error);
        });
    }
}

void ChannelController::closeUdpSockets()
{
    if (!m_udpToAll)
        return;
    m_udpToAll->close();
    m_udpToFirst->close();
}

void ChannelController::closeChannelQuietly()
{
    cancelRetry("the channel is given back");
    makeTransports();
    if (m_networkOpen)
        closeNetworkChannel(false);
    if (m_serialOpen) {
        setNetworkGroupEnabled(true);
        choose(OutputChannelCode::None, nullptr);
        setSerialOpen(false);
        setSerialLampOn(false);
        m_serial->close();
        qCInfo(lcChannels) << "serial channel closed, its port let go";
    }
}

// ---- the serial channel

void ChannelController::toggleSerialChannel()
{
    cancelRetry("the serial channel button");
    ++m_networkStep; // a network channel waiting for its address opens nothing now
    makeTransports();
    if (m_serialOpen) {
        // Closing leaves the port open: the frames stop because no channel is chosen.
        setNetworkGroupEnabled(true);
        choose(OutputChannelCode::None, nullptr);
        setSerialOpen(false);
        setSerialLampOn(false);
        qCInfo(lcChannels) << "serial channel closed";
        return;
    }

    if (const OpenResult failed = openSerialChannel(Opening::Click)) {
        qCWarning(lcChannels).noquote() << "serial channel not opened:" << failed->text;
        showFailure(*failed);
        setSerialLampOn(false);
        return;
    }
    StoreSettings(m_settings, m_prompter,
                  {{SettingName::SerialPort, SerialPortNumber(m_serialPortText.trimmed())},
                   {SettingName::LastChannel, kLastChannelSerial}});
}

ChannelController::OpenResult ChannelController::openSerialChannel(Opening how)
{
    const QString entry = m_serialPortText.trimmed();
    if (entry.isEmpty())
        return OpenFailure{OpenFailure::Box::Information, QStringLiteral("选择相应的端口。"), false};
    const int number = SerialPortNumber(entry);
    std::optional<QString> configured;
#ifndef Q_OS_WIN
    configured = m_settings.readString(SerialDeviceSettingName(number));
#endif
    const QString device = SerialDeviceName(number, configured);
    m_serialDevice = device;
    if (!m_serial->open(device))
        return OpenFailure{OpenFailure::Box::Information, QStringLiteral("串口不存在或被占用。")};
    tellOpened(how, QStringLiteral("串口打开成功。"),
               QStringLiteral("serial channel opened: %1 on %2").arg(entry, device));
    setSerialLampOn(true);
    choose(OutputChannelCode::Serial, m_serial.get());
    setSerialOpen(true);
    setNetworkGroupEnabled(false);
    return std::nullopt;
}

// ---- without a click

void ChannelController::reopenLastChannel()
{
    std::optional<QString> last;
    if (m_settings.exists(SettingName::LastChannel))
        last = m_settings.readString(SettingName::LastChannel);
    if (!last || (*last != kLastChannelNetwork && *last != kLastChannelSerial)) {
        qCWarning(lcChannels).noquote()
            << QStringLiteral("no channel opened at start: the settings name no last channel%1")
                   .arg(last ? QStringLiteral(" (\"%1\")").arg(*last) : QString());
        return;
    }
    if (m_networkOpen || m_serialOpen || m_retry != Retry::None) {
        qCInfo(lcChannels).noquote() << "the" << *last
                                     << "channel is not reopened: a channel is open or being reopened";
        return;
    }
    makeTransports();
    m_retry = Retry::LastChannel;
    m_retryChannel = *last;
    m_retryAttempts = 0;
    attemptReopen();
}

void ChannelController::attemptReopen()
{
    m_attemptPending = false;
    const OpenResult failed = m_retryChannel == kLastChannelNetwork ? openNetworkChannel(Opening::Unattended)
                                                                    : openSerialChannel(Opening::Unattended);
    if (!m_attemptPending)
        finishReopenAttempt(failed);
}

void ChannelController::finishReopenAttempt(const OpenResult& failed)
{
    if (m_retry != Retry::LastChannel)
        return;
    if (!failed) {
        if (m_retryAttempts > 0)
            qCInfo(lcChannels).noquote() << "the" << m_retryChannel << "channel opened at last, after"
                                         << m_retryAttempts << "failed attempts";
        m_retry = Retry::None;
        if (m_retryTimer)
            m_retryTimer->stop();
        return;
    }
    if (++m_retryAttempts > 1) {
        retryTimer()->start(); // no word: the first failure was told
        return;
    }
    if (!failed->retryable) {
        qCWarning(lcChannels).noquote()
            << QStringLiteral("the %1 channel cannot be opened from its settings, not retried%2")
                   .arg(m_retryChannel,
                        failed->text.isEmpty() ? QString() : QStringLiteral(": ") + failed->text);
        m_retry = Retry::None;
        showFailure(*failed);
        return;
    }
    qCWarning(lcChannels).noquote()
        << "the" << m_retryChannel << "channel did not open:" << failed->text
        << QStringLiteral("(trying again every %1 s)").arg(kRetryIntervalMs / 1000);
    // The retry runs from now on, also while the box is open: nobody may be there to close it.
    retryTimer()->start();
    showFailure(*failed);
}

bool ChannelController::retrying() const
{
    return m_retry != Retry::None;
}

IntervalTimer* ChannelController::retryTimer()
{
    if (!m_retryTimer) {
        m_retryTimer = m_timers->create(Qt::CoarseTimer, this);
        m_retryTimer->setInterval(kRetryIntervalMs);
        connect(m_retryTimer, &IntervalTimer::timeout, this, &ChannelController::onRetryTick);
    }
    return m_retryTimer;
}

void ChannelController::startRetry(Retry what, const QString& channel)
{
    m_retry = what;
    m_retryChannel = channel;
    m_retryAttempts = 0;
    retryTimer()->start();
}

void ChannelController::cancelRetry(const char* why)
{
    if (m_retry == Retry::None)
        return;
    if (m_attemptPending) {
        m_attemptPending = false;
        ++m_networkStep;      // an address looked up for it opens nothing
        m_tcpClient->close(); // the connection under way is abandoned
    }
    qCInfo(lcChannels).noquote() << "the" << m_retryChannel << "channel is no longer retried after"
                                 << m_retryAttempts << "failed attempts:" << why;
    m_retry = Retry::None;
    if (m_retryTimer)
        m_retryTimer->stop();
}

void ChannelController::onSerialLost(const QString& reason)
{
    if (!m_serialOpen || m_retry == Retry::LostSerial) {
        // Closed by the operator, the port left open as always: nothing is sent on it anyway.
        qCInfo(lcChannels).noquote() << QStringLiteral(
                                            "serial port %1 went away while the channel was closed: %2")
                                            .arg(m_serialDevice, reason);
        return;
    }
    qCWarning(lcChannels).noquote() << QStringLiteral(
                                           "serial channel lost on %1: %2 (opening it again every %3 s)")
                                           .arg(m_serialDevice, reason)
                                           .arg(kRetryIntervalMs / 1000);
    setSerialLampOn(false);
    // As for the reopening at start: the retry runs while the box is open.
    startRetry(Retry::LostSerial, kLastChannelSerial);
    m_prompter.information(QStringLiteral("串口连接中断，设备恢复后自动重新打开：%1").arg(reason));
}

void ChannelController::onRetryTick()
{
    if (m_retry == Retry::None) {
        m_retryTimer->stop();
        return;
    }
    // The next attempt is timed from the end of this one, which for a TCP client comes later.
    m_retryTimer->stop();
    if (m_retry == Retry::LostSerial) {
        if (!m_serial->open(m_serialDevice)) {
            ++m_retryAttempts;
            m_retryTimer->start();
            return;
        }
        qCInfo(lcChannels).noquote() << QStringLiteral(
                                            "serial channel reopened on %1 after %2 failed attempts")
                                            .arg(m_serialDevice)
                                            .arg(m_retryAttempts);
        m_retry = Retry::None;
        setSerialLampOn(true);
        return;
    }
    attemptReopen();
}

// ---- the frames

std::optional<QString> ChannelController::sendClockFrame(const ClockFrameBytes& frame,
                                                         const QString& serialText)
{
    if (!m_sending)
        return std::nullopt;
    auto failed = m_sending->send(frameBytes(frame), serialText);
    noteSendResult(failed);
    return failed;
}

void ChannelController::noteSendResult(const std::optional<QString>& failed)
{
    if (!failed) {
        endSendErrorRun();
        return;
    }
    // The first of a run, then only the count when it ends: the ticks repeat the error.
    if (m_sendErrorRun++ == 0)
        qCWarning(lcChannels).noquote() << "frame not sent:" << *failed;
}

void ChannelController::endSendErrorRun()
{
    if (m_sendErrorRun == 0)
        return;
    qCInfo(lcChannels) << "send errors ended after" << m_sendErrorRun << "failed frames";
    m_sendErrorRun = 0;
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
