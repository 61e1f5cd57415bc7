// A virtual wall clock: takes the frames the controller sends and prints what a clock would
// show, one line per frame, so a set-up can be tried without the hardware.
#include "clock/framedecoder.h"
#include "platform/usageerror.h"

#include "subclock_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUdpSocket>

namespace {

// The unit in which attach cuts a TCP stream. UDP datagrams are not checked against it; they go to
// the decoder at whatever length they came.
constexpr int kFrameSize = 36;
// Above the 65507 bytes a UDP datagram can carry over IPv4, so an oversized one reaches the
// decoder at its real length.
constexpr qint64 kMaxDatagram = 65536; // longer ones are cut

// Year byte example: 2024 is decade 202, and 202 modulo 16 is 10 (A), followed by the digit 4.
// Sixteen decades of ten years give the 160 years that can be told apart.
const char kDescription[] =
    "Virtual wall clock: receives the controller's 36-byte clock frames and prints one line per\n"
    "frame:\n"
    "  start HH:MM:SS  now HH:MM:SS  countdown HH:MM:SS  duration HH:MM:SS  date YYYY-MM-DD Ddd (year byte "
    "XX)\n"
    "'start' is the start of the next slot, or the time elapsed while a slot is on air.\n"
    "The year byte keeps only the last digit of the year and the decade modulo 16 (2024 is sent\n"
    "as A4), so the year shown is the one in 2000..2159 that gives that byte; the byte itself is\n"
    "printed beside it.\n"
    "A remote-shutdown frame prints SHUTDOWN. A frame of the wrong length, with wrong group\n"
    "markers or with bytes that are no decimal digits prints MALFORMED with the reason and the bytes.\n"
    "UDP: every datagram is one frame. TCP: the byte stream is cut into 36-byte frames; bytes left\n"
    "over when a connection closes are reported as a malformed frame.";

// Whichever way bytes arrive, they end in frame(), which prints them and counts down to the exit.
// The socket handlers capture this but are bound to qApp, so the object must stay alive for as
// long as the event loop runs.
class WallClock {
public:
    // Both streams are held by reference and must outlive the clock. A count of 0 means no limit.
    WallClock(QTextStream& out, QTextStream& err, int count, bool quiet, bool raw)
        : m_out(out), m_err(err), m_remaining(count), m_quiet(quiet), m_raw(raw)
    {
    }

    // Returns false after printing the reason, and leaves it to the caller to end the program.
    bool listenUdp(const QHostAddress& address, quint16 port)
    {
        m_udp = new QUdpSocket(qApp);
        if (!m_udp->bind(address, port)) {
            m_err << "subclock-wallclock: cannot bind UDP " << address.toString() << ':' << port << ": "
                  << m_udp->errorString() << Qt::endl;
            return false;
        }
        QObject::connect(m_udp, &QUdpSocket::readyRead, qApp, [this] {
            // At least one read per notification, even when nothing seems pending: only a
            // read turns the socket's notifier back on.
            do {
                const QNetworkDatagram d = m_udp->receiveDatagram(kMaxDatagram);
                // An empty datagram still counts as valid, since validity depends on the addresses
                // and not the payload, so it gets its line too.
                if (!d.isValid())
                    break;
                frame(d.data(), sender(d.senderAddress(), d.senderPort()));
            } while (m_udp->hasPendingDatagrams());
        });
        // The port is read back from the socket because a requested port of 0 is replaced by one
        // the system picks.
        status(QStringLiteral("listening on UDP %1:%2")
                   .arg(m_udp->localAddress().toString())
                   .arg(m_udp->localPort()));
        return true;
    }

    bool listenTcp(const QHostAddress& address, quint16 port)
    {
        m_server = new QTcpServer(qApp);
        if (!m_server->listen(address, port)) {
            m_err << "subclock-wallclock: cannot listen on TCP " << address.toString() << ':' << port << ": "
                  << m_server->errorString() << Qt::endl;
            return false;
        }
        QObject::connect(m_server, &QTcpServer::newConnection, qApp, [this] {
            // One notification may stand for several waiting connections, so the queue is emptied
            // each time.
            while (QTcpSocket* s = m_server->nextPendingConnection()) {
                status(QStringLiteral("connection from %1:%2")
                           .arg(s->peerAddress().toString())
                           .arg(s->peerPort()));
                // A client that leaves does not end the program; the server goes on accepting
                // others.
                attach(s, false);
            }
        });
        status(QStringLiteral("listening on TCP %1:%2")
                   .arg(m_server->serverAddress().toString())
                   .arg(m_server->serverPort()));
        return true;
    }

    // Only starts the attempt; the outcome arrives later through the signals. The handlers are
    // connected before connectToHost so that none of its signals is missed.
    void connectTcp(const QString& host, quint16 port)
    {
        auto* s = new QTcpSocket(qApp);
        QObject::connect(s, &QTcpSocket::connected, qApp, [this, s] {
            status(QStringLiteral("connected to %1:%2").arg(s->peerName()).arg(s->peerPort()));
        });
        // Covers attempts that fail, such as a refused connection. A close by the peer is left to
        // the disconnected handler in attach, which chooses the exit code by the frames still
        // owed.
        QObject::connect(s, &QTcpSocket::errorOccurred, qApp, [this, s](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError &&
                s->state() != QAbstractSocket::ConnectedState) {
                m_err << "subclock-wallclock: " << s->errorString() << Qt::endl;
                QCoreApplication::exit(1);
            }
        });
        attach(s, true);
        s->connectToHost(host, port);
    }

private:
    // Gives a socket its own reassembly buffer and its clean-up on closing. With endWithIt the
    // program ends together with this connection.
    void attach(QTcpSocket* s, bool endWithIt)
    {
        QObject::connect(s, &QTcpSocket::readyRead, qApp, [this, s] {
            // The reference stays good through the loop because frame() never touches m_streams;
            // inserting another entry there could move the buffers.
            QByteArray& buffer = m_streams[s];
            buffer += s->readAll();
            // A read may hold part of a frame or several: 80 bytes give two frames and leave 8
            // waiting for the next read.
            while (buffer.size() >= kFrameSize && !m_done) {
                frame(buffer.left(kFrameSize), sender(s->peerAddress(), s->peerPort()));
                buffer.remove(0, kFrameSize);
            }
        });
        QObject::connect(s, &QTcpSocket::disconnected, qApp, [this, s, endWithIt] {
            // Taking the entry out also drops the key, which would otherwise outlive the socket. A
            // socket that sent nothing yields an empty array.
            const QByteArray rest = m_streams.take(s);
            if (!rest.isEmpty() && !m_done)
                frame(rest, sender(s->peerAddress(), s->peerPort())); // a frame of the wrong length
            status(QStringLiteral("connection closed"));
            // Deletion is deferred because this runs inside a signal of the same socket.
            s->deleteLater();
            // Closing before the count is reached is a failure: with --count 5 and three frames
            // printed, 2 remain and the exit code is 1. Without a count it is 0.
            if (endWithIt && !m_done)
                QCoreApplication::exit(m_remaining > 0 ? 1 : 0);
        });
    }

    static QString sender(const QHostAddress& address, quint16 port)
    {
        return address.toString() + u':' + QString::number(port);
    }

    void frame(const QByteArray& bytes, const QString& from)
    {
        // exit() only takes effect once control is back in the event loop, so the UDP loop can
        // still deliver frames after the last one wanted.
        if (m_done)
            return;
        // Raw output skips decoding, so malformed frames appear as plain hex as well.
        if (m_raw)
            m_out << from << ' ' << bytes.toHex() << Qt::endl;
        else
            m_out << DescribeFrame(DecodeClockFrame(bytes), bytes) << Qt::endl;
        // With no limit the first test fails and nothing is counted. With a count of 2 the value
        // goes 2, 1, 0, and the second frame ends the program. Malformed frames count too.
        if (m_remaining > 0 && --m_remaining == 0) {
            m_done = true;
            QCoreApplication::exit(0);
        }
    }

    // Goes to the error stream, so standard output carries frame lines alone.
    void status(const QString& text)
    {
        if (!m_quiet)
            m_err << "subclock-wallclock: " << text << Qt::endl;
    }

    QTextStream& m_out;
    QTextStream& m_err;
    int m_remaining; // frames still to print before leaving; 0: no limit
    bool m_quiet;
    bool m_raw;
    bool m_done = false;
    QUdpSocket* m_udp = nullptr;
    QTcpServer* m_server = nullptr;
    // Bytes of each connection that do not yet fill a frame, kept apart so that streams of
    // different clients never mix.
    QHash<QTcpSocket*, QByteArray> m_streams;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("subclock-wallclock"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption bindOpt(QStringLiteral("bind"),
                                     QStringLiteral("Local address to listen on (default: every interface)."),
                                     QStringLiteral("address"));
    const QCommandLineOption portOpt(
        QStringLiteral("port"),
        QStringLiteral("Local port for UDP or --tcp-listen (default 5000; 0 picks a "
                       "free port, printed on standard error)."),
        QStringLiteral("port"), QStringLiteral("5000"));
    const QCommandLineOption listenOpt(QStringLiteral("tcp-listen"),
                                       QStringLiteral("Accept TCP connections instead of UDP datagrams."));
    const QCommandLineOption connectOpt(
        QStringLiteral("tcp-connect"),
        QStringLiteral("Connect to a TCP server (the controller as TCP_Server) "
                       "instead of listening; ends when the connection closes."),
        QStringLiteral("host:port"));
    const QCommandLineOption countOpt(QStringLiteral("count"),
                                      QStringLiteral("Leave after printing N frames."), QStringLiteral("N"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"),
                                      QStringLiteral("Print only the frame lines, no status messages."));
    const QCommandLineOption rawOpt(QStringLiteral("raw"),
                                    QStringLiteral("Print each frame as its sender (address:port) and its "
                                                   "bytes in hex instead of what a clock shows."));
    parser.addOptions({bindOpt, portOpt, listenOpt, connectOpt, countOpt, quietOpt, rawOpt});

    QTextStream out(stdout);
    QTextStream err(stderr);
    // A usage error: one line saying what is wrong and where the help is, on stderr; exit 2.
    const auto fail = [&err](const QString& why) {
        err << Usage::errorText(QCoreApplication::applicationName(), why);
        err.flush();
        return Usage::kExitCode;
    };
    // parse() only reports a bad option, which lets fail() word it and set the exit code;
    // process() would print Qt's own message and exit by itself.
    if (!parser.parse(app.arguments()))
        return fail(parser.errorText());
    // --help, --help-all and --version, as Qt prints them (each ends the program with 0).
    parser.process(app.arguments());
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));

    int count = 0;
    if (parser.isSet(countOpt)) {
        bool ok = false;
        count = parser.value(countOpt).toInt(&ok);
        // An explicit 0 is refused because the clock would take it as no limit.
        if (!ok || count < 1)
            return fail(QStringLiteral("--count needs a whole number of at least 1"));
    }
    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    // Checked before the narrowing to quint16, where 65536 would turn into 0 and silently ask for
    // a free port.
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port needs a number 0..65535"));
    QHostAddress address(QHostAddress::Any);
    if (parser.isSet(bindOpt) && !address.setAddress(parser.value(bindOpt)))
        return fail(QStringLiteral("--bind needs an IP address"));
    if (parser.isSet(listenOpt) && parser.isSet(connectOpt))
        return fail(QStringLiteral("--tcp-listen and --tcp-connect exclude each other"));

    WallClock clock(out, err, count, parser.isSet(quietOpt), parser.isSet(rawOpt));
    if (parser.isSet(connectOpt)) {
        const QString target = parser.value(connectOpt);
        // The last colon separates the port, so an IPv6 host keeps its own: "::1:5000" gives host
        // "::1" and port 5000. A missing colon (-1) or an empty host (0) is refused below.
        const qsizetype colon = target.lastIndexOf(u':');
        const uint remotePort = colon > 0 ? target.mid(colon + 1).toUInt(&ok) : 0;
        if (colon <= 0 || !ok || remotePort < 1 || remotePort > 65535)
            return fail(QStringLiteral("--tcp-connect needs host:port"));
        clock.connectTcp(target.left(colon), quint16(remotePort));
    } else if (parser.isSet(listenOpt)) {
        // Returned directly, since exit() has no effect before the event loop is running.
        if (!clock.listenTcp(address, quint16(port)))
            return 1;
    } else if (!clock.listenUdp(address, quint16(port))) {
        return 1;
    }
    // The result is the code passed to exit() by the clock: 0 when the count is reached, 1 when a
    // connection fails or closes too early.
    return app.exec();
}
