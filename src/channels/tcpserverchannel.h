#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A listening TCP socket that the clocks connect to. Every connection is kept and gets each
// frame; a clock that disconnects or resets is dropped.
class TcpServerChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kBacklog = 5;

    explicit TcpServerChannel(QObject* parent = nullptr);
    ~TcpServerChannel() override;

    // Binds localHost (empty: every local address; a name is looked up) and listens.
    // The reason, with the system's text, when it cannot; the channel then stays closed.
    std::optional<QString> open(const QString& localHost, quint16 port);
    void close(); // stops listening and ends every connection; nothing when not open
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;

    // One write of the frame to every connected clock. Failures are not reported.
    void send(const QByteArray& frame);

signals:
    void clientCountChanged(int count);

private:
    void accept();
    void drop(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_clients;
};
