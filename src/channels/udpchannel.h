#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QUdpSocket;

// A UDP socket that sends datagrams to named hosts. It binds every local address on a port the
// system chooses; what arrives on it is read and dropped, since nothing here answers.
class UdpChannel : public QObject {
    Q_OBJECT
public:
    // Datagrams dropped per turn of the event loop.
    static constexpr int kDropPerTurn = 64;

    explicit UdpChannel(QObject* parent = nullptr);
    ~UdpChannel() override;

    // Binds the socket; the system's error text when it refuses one.
    std::optional<QString> open();
    void close(); // nothing when not open
    bool isActive() const;
    quint16 localPort() const;

    // One datagram to host:port. A closed socket is opened first (the remote shutdown sends
    // through the socket the closing has just closed). An error text comes back when the
    // socket cannot be opened or the host cannot be resolved; the send result itself is not
    // looked at: a lost datagram is not sent again.
    std::optional<QString> send(const QByteArray& datagram, const QString& host, quint16 port);

private:
    void drop();
    QUdpSocket* m_socket = nullptr;
};
