#pragma once

#include "platform/result.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class QUdpSocket;
class StandbyWatch;

// The standby's ear: a UDP socket on the clock port that hands every datagram to the watch with
// its sender's address. A few datagrams per turn of the event loop, each read into a buffer of
// a frame's size and one byte more: a flood at the port costs no memory of ours (what the
// receive buffer cannot hold the system drops) and cannot hold the ticks (what a full turn
// leaves waits for a turn posted behind the timers, on every platform's event loop).
//
// A flood from other addresses must not crowd the chain's frames out of the receive queue. On
// Linux a socket filter lets the system drop every datagram whose source is not in the chain
// before it is queued; elsewhere (Windows) the queue is made large and drained in bounded
// batches, and what it holds is logged at the start.
class ClockPortListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadPerTurn = 64;
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024; // asked for; the system may give less

    explicit ClockPortListener(StandbyWatch& watch, QObject* parent = nullptr);
    ~ClockPortListener() override;

    // Binds address:port (the program: every IPv4 address at the port of the port box) and, with
    // a chain given, lets only datagrams from its addresses in where the system can filter; the
    // system's reason when it cannot bind.
    Result<> listen(const QHostAddress& address, quint16 port, const QStringList& chain = {});
    // For the start's log line: the receive buffer and how other senders are kept out.
    QString describe() const { return m_description; }
    // Whether the system drops the datagrams of other senders (Linux, with a chain).
    bool filtered() const { return m_filtered; }
    void close();
    quint16 localPort() const;
    quint64 datagramsRead() const { return m_read; }

private:
    void read();

    StandbyWatch& m_watch;
    QUdpSocket* m_socket = nullptr;
    quint64 m_read = 0;
    bool m_filtered = false;
    QString m_description;
    bool m_turnQueued = false;
};

// An address as the watch compares it: IPv4 in dotted form, also when it came IPv4-mapped.
QString SenderText(const QHostAddress& address);
