#pragma once

// The transports the time frames go out on, one class each, behind one interface with the
// whole life of a channel: open, send, close, and the loss of the line. The channel controller
// asks MakeClockTransport for the one of the protocol chosen and drives it through this
// interface alone; what tells the transports apart for the controller is in their Traits.
#include "channels/channeltexts.h"
#include "channels/channeltypes.h"
#include "channels/tcpadmission.h"
#include "platform/result.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class UdpChannel;

// Where an opening goes, as the controller read it from the entries: all a transport needs,
// handed over once, at the opening (the entries cannot change while the channel is open).
struct ChannelEndpoint {
    QStringList hosts;      // every clock of the address box, in list order
    QString firstHost;      // the first place of the clocks' list (TargetList::addresses[0])
    QHostAddress address;   // the first clock's address, or the local one a server listens on
    quint16 port = 0;       // the port box, read by the transport's PortRule
    QString device;         // the serial line's device
    TcpAdmission admission; // the clocks a server lets in

    // firstHost: an earlier opening's first clock when the box is empty now, as the list keeps
    // it (TargetList).
    static ChannelEndpoint Clocks(const QStringList& hosts, const QString& firstHost, quint16 port)
    {
        ChannelEndpoint at;
        at.hosts = hosts;
        at.firstHost = firstHost;
        at.port = port;
        return at;
    }
    static ChannelEndpoint Device(const QString& device)
    {
        ChannelEndpoint at;
        at.device = device;
        return at;
    }
};

class ClockTransport : public QObject {
    Q_OBJECT
public:
    // How the port box is read: as the UDP sends read it, or as the TCP sockets do (a service
    // name allowed).
    enum class PortRule { Udp, Tcp };
    // What the first clock's entry is to the transport.
    enum class AddressUse {
        None,            // nothing: the datagrams look the names up themselves
        FirstClock,      // the address to connect to (a name looked up first)
        FirstClockOrAny, // the local address to listen on; empty: every local address
    };

    struct Traits {
        OutputChannelCode code = OutputChannelCode::None;
        PortRule portRule = PortRule::Udp;
        AddressUse address = AddressUse::None;
        // The operator's message once it is open, and when it cannot open (from the reason).
        ChannelText::Opened opened = ChannelText::Opened::None;
        ChannelText::Failed failure = ChannelText::Failed::TcpConnect;
        // The frames go out from the moment it opens, while the operator reads the message;
        // otherwise only once the message is closed.
        bool sendsWhileTold = false;
        // Opening it connects to the clock itself (the schedule may no longer be edited).
        bool connectsToClock = false;
    };

    using QObject::QObject;
    ~ClockTransport() override = default;

    virtual const Traits& traits() const = 0;

    // Opens on the endpoint, holding the caller until it is open or has failed; the failure
    // carries the system's reason. An open transport is closed first.
    virtual Result<> open(const ChannelEndpoint& at) = 0;
    // The same without holding the caller where the transport would wait (a TCP connection):
    // done is called once, now or from the event loop; close() before then abandons the
    // attempt and done is not called. The others open at once.
    virtual void openInBackground(const ChannelEndpoint& at, std::function<void(Result<>)> done);
    // The port box read again while the transport is the one the frames go out on (the UDP
    // client sends during its opening's message, before the box is disabled): the datagram
    // transports send to it from then on; the connections keep the port they opened on.
    virtual void setPort(const Result<quint16>& port) { (void)port; }
    // Nothing when not open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // One time frame: its bytes on the network, their decimal text on the serial line. A
    // failure abandons the rest of the tick; a transport that does not look at what became of
    // a write reports none.
    virtual Result<> send(const QByteArray& frame, const QString& serialText) = 0;

signals:
    // The line went away while open, and the transport closed itself; reason: the system's
    // text. Emitted from within the line's own signal: a receiver that opens boxes should queue.
    void lost(const QString& reason);
};

// What a transport is made with.
struct TransportContext {
    QObject* parent = nullptr;
    // The UDP socket both datagram transports send from (and the remote shutdown), with the
    // names it has looked up.
    UdpChannel* udp = nullptr;
};

// The transport of a name of NetworkTransportNames(), or of the serial line
// (kSerialTransportName); none for a name it does not know.
std::unique_ptr<ClockTransport> MakeClockTransport(const QString& name, const TransportContext& context);
// The names of the network transports MakeClockTransport makes, in the order of the protocol
// box: the items of the box, and the names a stored protocol may have.
QStringList NetworkTransportNames();
inline const QString kSerialTransportName = QStringLiteral("RS485");

// The datagram transports: the shared socket, and the clocks' names looked up when it opens.
// The clocks and the port are the endpoint's of the opening.
class UdpTransport : public ClockTransport {
    Q_OBJECT
public:
    explicit UdpTransport(const TransportContext& context);
    // Binds the socket (its reason when the system refuses it), keeps the endpoint's clocks and
    // port, and looks the clocks' names up ahead (the first alone for the transport to the first
    // clock).
    Result<> open(const ChannelEndpoint& at) override;
    void setPort(const Result<quint16>& port) override { m_port = port; }
    void close() override;
    bool isOpen() const override;

protected:
    virtual QStringList hostsToResolve(const ChannelEndpoint& at) const { return at.hosts; }
    UdpChannel& m_channel;
    QStringList m_hosts; // the endpoint's, as of the opening
    QString m_firstHost;
    Result<quint16> m_port = quint16(0); // the endpoint's, or the box as retyped since
};

// A datagram to every clock of the list, in list order. A clock whose name did not resolve
// gets nothing; the others get their frames all the same, and the first such error is the
// tick's. A port box retyped to no number ends the sends with its error.
// A failed tick is sent again at the next one (the countdown keeps its texts old): the same
// frame then goes only to the clocks that did not get it, so one failing name does not give
// the others a copy at every tick.
class UdpToAllTransport final : public UdpTransport {
    Q_OBJECT
public:
    using UdpTransport::UdpTransport;
    const Traits& traits() const override;
    Result<> open(const ChannelEndpoint& at) override;
    Result<> send(const QByteArray& frame, const QString& serialText) override;

private:
    // The frame of the last tick that failed, and the port each clock of the list got it on
    // (0: not yet).
    QByteArray m_failedFrame;
    QList<quint16> m_gotFailedFrame;
};

// A datagram to the first clock of the list.
class UdpToFirstTransport final : public UdpTransport {
    Q_OBJECT
public:
    using UdpTransport::UdpTransport;
    const Traits& traits() const override;
    Result<> send(const QByteArray& frame, const QString& serialText) override;

protected:
    // The first place of the list, as the sends read it.
    QStringList hostsToResolve(const ChannelEndpoint& at) const override { return {at.firstHost}; }
};
