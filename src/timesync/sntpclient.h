#pragma once

// An SNTP client (RFC 4330, version 3) on a UDP socket. Each exchange holds the calling thread
// until the answer or the time-out, as the calibration expects.

#include "timesync/sntpcodec.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>

#include "platform/localclock.h"
#include "platform/result.h"

class QUdpSocket;

// How one exchange ended. More than done or failed: no answer is no failure (the wait ran out,
// perhaps after dropping datagrams that were no answer), and the calibration tells the operator
// each of the three its own way.
struct [[nodiscard]] SntpExchange {
    enum class Outcome { Answered, NoAnswer, Failed };
    Outcome outcome = Outcome::NoAnswer;
    QString error; // Failed: the socket's or the lookup's text

    // Answered:
    qint64 serverUnixUs = 0; // the answer's transmit timestamp, microseconds since 1970 UTC
    QDateTime serverTime;    // the same as local time, with the clock's current UTC offset
    qint64 offsetUs = 0;     // ((T2 - T1) + (T3 - T4)) / 2
    qint64 delayUs = 0;

    // Every datagram dropped while waiting, and why.
    QList<ReplyVerdict> discarded;

    bool answered() const { return outcome == Outcome::Answered; }
    bool failed() const { return outcome == Outcome::Failed; }
};

// What a sync came to: no answer to its exchange, or the clock set or refused.
struct [[nodiscard]] SyncResult {
    bool answered = false; // its exchange was answered
    ClockSetResult clock;  // answered: what the system said to the setting
    bool set() const { return answered && clock.set; }
    explicit operator bool() const { return set(); }
};

// The server's address: a literal as it stands, a name through the system's resolver (IPv4 first,
// as the servers on the clocks' LAN are); this holds the caller. A failure with the resolver's
// text when the name does not resolve.
Result<QHostAddress> ResolveSntpServer(const QString& host);

class SntpClient {
public:
    explicit SntpClient(LocalClock& clock);

    void setHost(const QString& host) { m_host = host; }
    // The host's address when it has been looked up already: the query then looks up nothing.
    void setServerAddress(const QHostAddress& address) { m_address = address; }
    void setPort(qint32 port) { m_port = port; }
    void setReceiveTimeout(int ms) { m_timeoutMs = ms; }

    // One exchange. An answer counts only when it comes from the server's address and port,
    // answers our request (originate timestamp), is a server reply with a transmit timestamp,
    // and the server is synchronised at a usable stratum. Anything else is dropped and the wait
    // goes on until the time-out.
    SntpExchange query();

    // A new exchange of its own; when it is answered, sets the system clock to the local time
    // plus that exchange's offset. False when there was no answer, the exchange failed or the
    // system refused to set the clock (and why). The exchange is handed back when asked for.
    SyncResult sync(SntpExchange* exchange = nullptr);

private:
    struct Request;
    // The server's address and port, or why the exchange cannot start.
    Result<QHostAddress> serverAddress() const;
    // The request sent from socket (bound here) to the server, stamped T1 by the local clock.
    Result<Request> sendRequest(QUdpSocket& socket, const QHostAddress& server) const;
    // Reads what comes to socket until the server's answer to request, or the time-out.
    SntpExchange awaitAnswer(QUdpSocket& socket, const QHostAddress& server, const Request& request) const;

    LocalClock& m_clock;
    QString m_host;
    QHostAddress m_address;
    qint32 m_port = Sntp::kDefaultPort;
    int m_timeoutMs = Sntp::kDefaultTimeoutMs;
};
