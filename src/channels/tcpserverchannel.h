#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A listening TCP socket that the clocks connect to. Every connection is kept and gets each
// frame; a clock that disconnects or resets is dropped, and so is one that stops reading.
// The connections kept are bounded: further ones are closed as soon as they are accepted.
class TcpServerChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kBacklog = 5;
    // Connections kept at most: far more than the ten clocks, far fewer than the descriptors.
    static constexpr int kMaxClients = 64;
    // Bytes a clock may leave unread in our buffer, beyond what the system buffers for it:
    // about a hundred frames. A clock further behind is dropped (it may connect again).
    static constexpr qint64 kMaxPendingBytes = 4096;
    // After the system refused to accept (no descriptor left), accepting resumes after this.
    static constexpr int kAcceptRetryMs = 1000;

    explicit TcpServerChannel(QObject* parent = nullptr);
    ~TcpServerChannel() override;

    // Binds localHost (empty: every local address; a name is looked up) and listens.
    // The reason, with the system's text, when it cannot; the channel then stays closed.
    std::optional<QString> open(const QString& localHost, quint16 port);
    void close(); // stops listening and ends every connection; nothing when not open
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;

    // One write of the frame to every connected clock. Failures are not reported; a clock with
    // more than kMaxPendingBytes still waiting is dropped instead.
    void send(const QByteArray& frame);

signals:
    void clientCountChanged(int count);

private:
    void accept();
    void drop(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_clients;
};
