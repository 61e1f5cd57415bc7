#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QTcpSocket;

// Many connected sockets that seldom have anything to read (the clocks of the TCP server), kept
// out of the event loop's own list of descriptors: each socket's read notifier is paused, and
// one kernel watch (epoll) over all of them wakes the loop when one has something to read, data,
// its end or a reset; that socket's notifier is then resumed for Qt to read it as it always
// does, and paused again once it has. So a turn of the event loop looks at one descriptor for
// all of them, not at one per socket, and the frame of the second edge leaves sooner.
//
// Linux only; elsewhere (and when the watch cannot be made) add() leaves the socket as it is.
// A socket whose notifiers this cannot find is left as it is too: it only costs the loop more.
class QuietSockets : public QObject {
    Q_OBJECT
public:
    explicit QuietSockets(QObject* parent = nullptr);
    ~QuietSockets() override;

    bool isWatching() const { return m_watch >= 0; }
    // A connected socket, from now on until remove() or its end.
    void add(QTcpSocket* socket);
    // Before the socket is closed or deleted (its descriptor may already be closed).
    void remove(QTcpSocket* socket);
    qsizetype count() const { return m_descriptors.size(); }

private:
    void watch(int descriptor, bool again);
    void woken();

    int m_watch = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QPointer<QTcpSocket>> m_sockets;
    QHash<QTcpSocket*, int> m_descriptors;
};
