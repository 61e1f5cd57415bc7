#pragma once

#include "channels/clocktransport.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QuietSockets;
class QTimer;

// A listening TCP socket that the clocks connect to. Every connection is kept and gets each
// frame; a clock that disconnects or resets is dropped.
//
// Built for a building full of clocks, and for bad luck on its LAN:
// - as many connections as the descriptors allow with room to spare (maxClients()); one beyond
//   that is accepted and closed at once, never left waiting in the queue;
// - the listen queue as long as the system allows, so that the clocks that all connect at once
//   after a power cut are taken, not lost;
// - a few connections per source address (a clock has one; clocks behind one NAT address share
//   it; an IPv6 /64 is one address, as a host may take any address of it): a new one closes the
//   oldest of its address, so that one host cannot hold the server; the bound is the operator's
//   (TcpAdmission::perAddress);
// - when the operator names the clocks' networks (TcpAdmission::allowed), every other peer is
//   closed at once, so that nothing else on the LAN can take the clocks' places;
// - one log line when a clock connects and one when it leaves or is dropped (with why), at most
//   one per address every kLogQuietMs, the rest counted in one line after;
// - at most about one frame per clock in our buffers and the system's: a small send buffer, and
//   a frame is skipped while the one before has not left; a clock whose frame has not left for
//   kStuckMs is closed rather than shown an old time later (it connects again and gets the
//   current second).
//
// The transport of ProtocolName::TcpServer.
class TcpServerChannel final : public ClockTransport {
    Q_OBJECT
public:
    // Connections kept at most; fewer when the descriptor limit is lower (see maxClients()).
    static constexpr int kMaxClients = 3072;
    // Descriptors left to the rest of the program (windows, files, the other sockets).
    static constexpr int kSparedDescriptors = 512;
    // Connections kept per source address, unless the opening says otherwise.
    static constexpr int kMaxPerAddress = TcpAdmission::kDefaultPerAddress;
    // The log of clocks coming and going tells of one address at most once this often.
    static constexpr qint64 kLogQuietMs = 5000;
    // ... and of all addresses together at most this many lines in kLogQuietMs (a scan, a
    // squatter of many addresses); the rest is counted in one line after.
    static constexpr int kLogLinesPerQuiet = 20;
    // The send buffer asked of the system for each clock (it may round it up).
    static constexpr int kSendBufferBytes = 2048;
    // A frame that has not left this long after it was written closes its connection.
    static constexpr qint64 kStuckMs = 2000;
    // After the system refused to accept (no descriptor left), accepting resumes after this.
    static constexpr int kAcceptRetryMs = 1000;

    explicit TcpServerChannel(QObject* parent = nullptr);
    ~TcpServerChannel() override;

    // The bound on the connections with the descriptor limit of now.
    static int maxClients();
    // The listen queue asked for: the system's maximum.
    static int listenBacklog();

    const Traits& traits() const override;

    // Binds the address (QHostAddress::Any: every local address; a name is looked up by the
    // caller) and listens. The reason, with the system's text, when it cannot; the channel then
    // stays closed.
    Result<> open(const QHostAddress& address, quint16 port, const TcpAdmission& admission = {});
    Result<> open(const ChannelEndpoint& at) override { return open(at.address, at.port, at.admission); }
    void close() override; // stops listening and ends every connection; nothing when not open
    bool isOpen() const override { return isListening(); }
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;
    int bound() const { return m_bound; } // maxClients() as of the last open()

    // One write of the frame to every connected clock whose last frame has left, straight to its
    // socket (a write notifier only for a socket that cannot take it at once); a clock whose
    // connection failed is dropped, as one that left (its line in the log).
    void send(const QByteArray& frame);
    Result<> send(const QByteArray& frame, const QString&) override
    {
        send(frame);
        return Done();
    }

    // Milliseconds of a steady clock; tests move it by hand.
    void setSteadyClock(std::function<qint64()> now) { m_now = std::move(now); }

signals:
    void clientCountChanged(int count);

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        QHostAddress peer;
        qint64 lastWriteMs = 0;
        bool written = false; // a frame went out to it
        QString name;         // "address port N", for the log
    };
    // What a line of the log of the clocks tells.
    enum class Event { Connect, Leave, Refuse };
    // The log of one address: when it last had a line, and the events left out since.
    struct AddressLog {
        qint64 lastMs = 0;
        int left[3] = {0, 0, 0}; // by Event
        int unlogged() const { return left[0] + left[1] + left[2]; }
    };
    void accept();
    // Whether a connection from peer may stay (room made among its address's); refused, it is
    // closed and its line logged.
    bool admit(QTcpSocket* socket, const QHostAddress& peer, const QString& name);
    bool admitted(const QHostAddress& host) const;
    void refuse(QTcpSocket* socket, const QHostAddress& peer, const QString& line);
    // At most m_admission.perAddress from one address: the oldest of peer's goes.
    void makeRoomFor(const QHostAddress& peer);
    // One of the clocks from now on: its socket set up, watched and counted, its line logged.
    void keep(QTcpSocket* socket, const QHostAddress& peer, const QString& name);
    // What ends its connection drops it.
    void watch(QTcpSocket* socket);
    // why: for the log ("closed or reset by the clock", "stuck for 2 s", ...).
    void drop(QTcpSocket* socket, const QString& why);
    // One the program ends itself: aborted without the signals of its end, then dropped.
    void abortAndDrop(QTcpSocket* socket, const QString& why);
    // A line about a clock of this address, unless the address had one in the last kLogQuietMs.
    void logClock(const QHostAddress& host, Event event, const QString& line);
    void logSummary(const QHostAddress& host, const AddressLog& left, qint64 now);
    // The count of the lines left out, for each address whose quiet time is over.
    void logLeftOut(bool all);

    QTcpServer* m_server = nullptr;
    QuietSockets* m_quiet = nullptr; // the clocks' sockets, read through one watch
    QList<Client> m_clients;         // in order of arrival
    int m_bound = kMaxClients;
    TcpAdmission m_admission;
    QHash<QHostAddress, AddressLog> m_log;
    qint64 m_logWindowMs = 0; // the lines of all addresses since then
    int m_logWindowLines = 0;
    int m_logOverflow = 0; // lines left out beyond kLogLinesPerQuiet
    // A line within the bound of all addresses, or counted beyond it.
    bool logWithinBound(qint64 now, const QString& line, int events);
    QTimer* m_logTimer = nullptr; // tells of the lines left out once their quiet time is over
    std::function<qint64()> m_now;
};
