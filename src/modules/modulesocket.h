#pragma once

#include <QHostAddress>
#include <QObject>

#include "platform/result.h"

class QUdpSocket;

// Where the module requests go and where the replies are taken. Tests aim these at loopback.
struct ModuleSocketConfig {
    quint16 localPort = 60000;                                             // 0: any free port
    QHostAddress broadcastAddress = QHostAddress(QHostAddress::Broadcast); // 255.255.255.255
    quint16 destinationPort = 50000;
    qint64 receiveLimit = 60000; // longer datagrams are cut to this
};

// The module window's UDP socket: bound on every IPv4 interface, broadcast allowed, every
// request sent to the broadcast address. Each received datagram comes out of datagramReceived,
// one at a time, in order of arrival; a few at a time per turn of the event loop, so that a
// flood of datagrams cannot hold up the timers and the operator.
class ModuleSocket : public QObject {
    Q_OBJECT
public:
    explicit ModuleSocket(const ModuleSocketConfig& config, QObject* parent = nullptr);

    const ModuleSocketConfig& config() const { return m_config; }
    bool isOpen() const;
    // Binds the local port unless already bound; a failure with the platform's text.
    Result<> open();
    // The port actually bound (differs from the configured one only when that is 0).
    quint16 boundPort() const;
    // One datagram to the broadcast address and destination port; a failure with the
    // platform's text when it could not be sent.
    Result<> send(const QByteArray& datagram);

signals:
    void datagramReceived(const QByteArray& datagram);

private:
    void readPending();

    ModuleSocketConfig m_config;
    QUdpSocket* m_socket = nullptr;
};
