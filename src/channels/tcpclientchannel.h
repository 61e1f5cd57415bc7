#pragma once

#include "channels/clocktransport.h"
#include "channels/senderrors.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QHostAddress;
class QTcpSocket;

// A TCP connection to one clock. Connecting holds the caller until the connection is made,
// refused, or the wait runs out; openInBackground holds nobody. The transport of
// ProtocolName::TcpClient.
class TcpClientChannel final : public ClockTransport {
    Q_OBJECT
public:
    static constexpr int kDefaultConnectWaitMs = 5000;
    // The send buffer asked of the system (it may round it up).
    static constexpr int kSendBufferBytes = 2048;
    // A connection that has not ended this long after close() is aborted.
    static constexpr int kCloseWaitMs = 3000;

    explicit TcpClientChannel(QObject* parent = nullptr);
    ~TcpClientChannel() override;

    // Closes any earlier connection first. True when connected within waitMs; a null address
    // connects nowhere. A name is looked up by the caller.
    bool connectTo(const QHostAddress& address, quint16 port, int waitMs = kDefaultConnectWaitMs);
    // The same without holding the caller: closes any earlier connection, and calls done from
    // the event loop, true once connected, false when refused or after waitMs. connectTo,
    // connectInBackground or close before then abandon the attempt, and done is not called.
    void connectInBackground(const QHostAddress& address, quint16 port,
                             std::function<void(bool connected)> done, int waitMs = kDefaultConnectWaitMs);
    // Lets the frames already written go out, for kCloseWaitMs at most; nothing when not connected.
    void close() override;
    bool isConnected() const;

    // The transport: connected to at.address:at.port, or why not.
    const Traits& traits() const override;
    Result<> open(const ChannelEndpoint& at) override;
    void openInBackground(const ChannelEndpoint& at, std::function<void(Result<>)> done) override;
    bool isOpen() const override { return isConnected(); }
    Result<> send(const QByteArray& frame, const QString&) override
    {
        send(frame);
        return Done();
    }

    // One frame in one write. A connection the clock has closed or reset takes nothing (lost()
    // says so), nor one whose frame before has not left yet (in our buffer or the system's): the
    // clock then gets the current second when it reads again, not a backlog. Such a frame is not
    // failed but logged (SendErrorLog).
    void send(const QByteArray& frame);

private:
    static void keepOneFrame(QTcpSocket* socket);
    QTcpSocket* newSocket();
    void abandonAttempt();
    // The connection made: kept, and watched for the clock closing or resetting it (lost()).
    void take(QTcpSocket* socket, const QString& peer);
    QPointer<QTcpSocket> m_socket;
    QString m_peer; // "address port N" of the connection, for the log
    SendErrorLog m_sendErrors;
    QPointer<QTcpSocket> m_attempt; // a connection of connectInBackground not made yet
};
