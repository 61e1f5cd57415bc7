#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

// A TCP connection to one clock. Connecting holds the caller until the connection is made,
// refused, or the wait runs out.
class TcpClientChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultConnectWaitMs = 5000;

    explicit TcpClientChannel(QObject* parent = nullptr);
    ~TcpClientChannel() override;

    // Closes any earlier connection first. True when connected within waitMs.
    bool connectTo(const QString& host, quint16 port, int waitMs = kDefaultConnectWaitMs);
    void close(); // nothing when not connected
    bool isConnected() const;

    // One frame in one write. A connection the clock has closed or reset takes nothing;
    // the failure is not reported.
    void send(const QByteArray& frame);

private:
    QPointer<QTcpSocket> m_socket;
};
