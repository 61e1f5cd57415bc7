#pragma once

// An SNTP server on 127.0.0.1 that answers as a test tells it, including the answers a real
// server never sends. It runs on a thread of its own, since a query holds the test's thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <thread>

class ScriptedSntpServer {
public:
    enum class Fault {
        None,
        Short,          // one byte short of a packet
        Unsynchronised, // leap indicator 3
        Stratum0,
        Stratum16,
        ClientMode,     // mode 3
        BroadcastMode,  // mode 5
        WrongOriginate, // not our transmit timestamp
        ZeroTransmit,
        FromOtherPort,    // from 127.0.0.1, another port
        FromOtherAddress, // from 127.0.0.2, the server's port number
    };
    struct Reply {
        qint64 offsetUs = 0; // the server's clock ahead of the request's transmit timestamp
        Fault fault = Fault::None;
    };

    ScriptedSntpServer();
    ~ScriptedSntpServer();

    quint16 port() const { return m_port; }
    // Whether Fault::FromOtherAddress can be sent here: Wine binds a UDP socket asked for 127.0.0.2
    // to the wildcard address, which the server's port number on 127.0.0.1 already blocks.
    bool canSendFromOtherAddress() const { return m_otherAddressBound; }

    // The datagrams sent back for each request, in order: entry n for the n-th request, the last
    // entry for every later one. No entry: the server stays silent.
    void setScript(const QList<QList<Reply>>& perRequest);
    void setReplies(const QList<Reply>& forEveryRequest) { setScript({forEveryRequest}); }

    // Received requests wait with their answers until release().
    void holdReplies();
    void release();

    QList<QByteArray> requests() const;
    int requestCount() const { return requests().size(); }

    static QByteArray replyTo(const QByteArray& request, const Reply& reply);

private:
    void run();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
    bool m_otherAddressBound = false;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_ready = false;
    bool m_hold = false;
    QList<QList<Reply>> m_script;
    QList<QByteArray> m_requests;
};
