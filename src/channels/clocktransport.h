#pragma once

// The transports the time frames go out on, one class each, behind one interface: the channel
// controller chooses one when a channel opens, and every frame goes to the one chosen.
#include "channels/addresstext.h"
#include "channels/channeltypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class HostResolver;
class QHostAddress;
class QObject;
class SerialChannel;
class TcpClientChannel;
class TcpServerChannel;
class UdpChannel;

class ClockTransport {
public:
    virtual ~ClockTransport() = default;
    // One time frame: its bytes on the network, their decimal text on the serial line.
    // nullopt when it went out, or when the failure is not reported; otherwise the error text
    // that abandons the rest of the tick.
    virtual std::optional<QString> send(const QByteArray& frame, const QString& serialText) = 0;
};

// The clocks' port as the UDP sends read it, read again for every datagram.
using ClockPortSource = std::function<PortOrError()>;

// The datagram transports: one UDP socket, and the clocks' names looked up when it opens.
class UdpTransport : public ClockTransport {
public:
    // The socket is a child of parent; without a resolver the system's is used.
    UdpTransport(QObject* parent, HostResolver* resolver, const TargetList& targets, ClockPortSource port);

    // Binds the socket and looks the hosts up ahead; the error text when the socket is refused.
    std::optional<QString> open(const QStringList& hosts);
    void close();
    // One datagram to an address (see UdpChannel::sendTo), and the address of a host when it
    // needs no look-up.
    std::optional<QString> sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port);
    std::optional<QHostAddress> knownAddress(const QString& host) const;

protected:
    UdpChannel* m_channel = nullptr;
    const TargetList& m_targets;
    ClockPortSource m_port;
};

// A datagram to every clock of the list, in list order. A clock whose name did not resolve
// gets nothing; the others get their frames all the same, and the first such error is the
// tick's. A port that is no number ends the sends with its error.
// A failed tick is sent again at the next one (the countdown keeps its texts old): the same
// frame then goes only to the clocks that did not get it, so one failing name does not give
// the others a copy at every tick.
class UdpToAllTransport final : public UdpTransport {
public:
    using UdpTransport::UdpTransport;
    std::optional<QString> open(const QStringList& hosts);
    std::optional<QString> send(const QByteArray& frame, const QString& serialText) override;

private:
    // The frame of the last tick that failed, and the port each clock of the list got it on
    // (0: not yet).
    QByteArray m_failedFrame;
    QList<quint16> m_gotFailedFrame;
};

// A datagram to the first clock of the list.
class UdpToFirstTransport final : public UdpTransport {
public:
    using UdpTransport::UdpTransport;
    std::optional<QString> send(const QByteArray& frame, const QString& serialText) override;
};

// A listening socket that the clocks connect to; every connection gets each frame.
class TcpServerTransport final : public ClockTransport {
public:
    explicit TcpServerTransport(QObject* parent);
    std::optional<QString> open(const QHostAddress& address, quint16 port); // see TcpServerChannel
    void close();
    std::optional<QString> send(const QByteArray& frame, const QString& serialText) override;

private:
    TcpServerChannel* m_channel = nullptr;
};

// One connection to the first clock; connecting holds the caller, as a blocking connect does.
class TcpClientTransport final : public ClockTransport {
public:
    explicit TcpClientTransport(QObject* parent);
    // Without holding the caller; see TcpClientChannel::connectInBackground.
    void connectInBackground(const QString& host, quint16 port, std::function<void(bool connected)> done);
    bool connectTo(const QHostAddress& address, quint16 port);
    void close();
    std::optional<QString> send(const QByteArray& frame, const QString& serialText) override;

private:
    TcpClientChannel* m_channel = nullptr;
};

// The RS485 line: it carries the decimal text of each frame, never the raw bytes.
class SerialTransport final : public ClockTransport {
public:
    explicit SerialTransport(QObject* parent);
    bool open(const QString& portName);
    void close(); // lets the port go
    std::optional<QString> send(const QByteArray& frame, const QString& serialText) override;
    // The port, for its lost() signal.
    SerialChannel* channel() const { return m_channel; }

private:
    SerialChannel* m_channel = nullptr;
};
