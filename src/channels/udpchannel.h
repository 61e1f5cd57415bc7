#pragma once

#include "channels/pendinganswers.h"
#include "channels/senderrors.h"
#include "platform/result.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

class HostResolver;
class QUdpSocket;

// A UDP socket that sends datagrams to named hosts. It binds every local address on a port the
// system chooses; what arrives on it is read and dropped, since nothing here answers.
// Host names are looked up ahead, when the channel opens, so that a send never waits for the
// resolver: until a name's answer is in, datagrams for it are not sent.
class UdpChannel : public QObject {
    Q_OBJECT
public:
    // Datagrams dropped per turn of the event loop.
    static constexpr int kDropPerTurn = 64;

    explicit UdpChannel(HostResolver& resolver, QObject* parent = nullptr);
    ~UdpChannel() override;

    // Binds the socket; the system's reason when it refuses one.
    Result<> open();
    void close(); // nothing when not open; the addresses looked up are kept
    bool isActive() const;
    quint16 localPort() const;

    // Forgets the earlier answers and starts looking up every host of the list that is not an
    // address already.
    void resolveAhead(const QStringList& hosts);

    // One datagram to host:port, without waiting. A closed socket is opened first (the remote
    // shutdown sends through the socket the closing has just closed). It fails when the socket
    // cannot be opened (ChannelText::UdpSocketRefused) or the host could not be resolved (the
    // resolver's text); a host whose answer
    // is not in yet takes nothing, and one not asked for yet is looked up from now on. A failed
    // name is looked up again, one look-up at a time, and keeps its error until it resolves.
    // A datagram the system refuses is not sent again; it is logged (SendErrorLog), not failed.
    Result<> send(const QByteArray& datagram, const QString& host, quint16 port);
    // One datagram to an address already known, opening the socket first when it is closed.
    Result<> sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port);
    // The host's address without a look-up: an address as typed, or the answer already in.
    std::optional<QHostAddress> knownAddress(const QString& host) const;
    // The same, but a host without an answer yet is looked up at once, holding the caller.
    Result<> sendResolvingNow(const QByteArray& datagram, const QString& host, quint16 port);

private:
    struct Target {
        QHostAddress address; // resolved
        QString error;        // failed: the text for the operator
        bool looking = false; // a look-up is running
    };
    void drop();
    Result<> openForSend();              // open(), its failure worded for the operator
    Target& target(const QString& host); // the entry, made and looked up when new
    void lookUp(const QString& host);
    void write(const QByteArray& datagram, const QHostAddress& address, quint16 port);

    QUdpSocket* m_socket = nullptr;
    HostResolver& m_resolver;
    QHash<QString, Target> m_targets;
    PendingAnswers m_answers; // of an earlier resolveAhead(): dropped
    SendErrorLog m_sendErrors;
};
