#pragma once

#include "platform/result.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;
class StandbyWatch;

// The standby's ear: a UDP socket on the clock port that hands every datagram to the watch with
// its sender's address. A few datagrams per turn of the event loop, each read into a buffer of
// a frame's size and one byte more: a flood at the port costs no memory of ours (what the
// receive buffer cannot hold the system drops) and cannot hold the ticks (what a full turn
// leaves waits for a turn posted behind the timers, on every platform's event loop).
class ClockPortListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadPerTurn = 64;

    explicit ClockPortListener(StandbyWatch& watch, QObject* parent = nullptr);
    ~ClockPortListener() override;

    // Binds address:port (the program: every IPv4 address at the port of the port box); the
    // system's reason when it cannot.
    Result<> listen(const QHostAddress& address, quint16 port);
    void close();
    quint16 localPort() const;
    quint64 datagramsRead() const { return m_read; }

private:
    void read();

    StandbyWatch& m_watch;
    QUdpSocket* m_socket = nullptr;
    quint64 m_read = 0;
    bool m_turnQueued = false;
};

// An address as the watch compares it: IPv4 in dotted form, also when it came IPv4-mapped.
QString SenderText(const QHostAddress& address);
