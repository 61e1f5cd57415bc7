// Every UDP reader keeps reading after a notification whose first look at the socket is slow, or
// finds nothing although the socket was readable (a datagram with a bad checksum does that). Qt's
// unbuffered UDP socket turns its read notifier back on only when it is read: a reader that
// returns from a notification without a read goes deaf for good at the next one.
//
// The look is recv(MSG_PEEK), which Qt's hasPendingDatagrams() makes; this test defines recv
// itself, so Qt's calls land here first and are handed on to the system's. Only the socket bound
// to the port the test names is touched. Loopback only.
#include "channels/udpchannel.h"
#include "expectedtexts.h"
#include "fakeresolver.h"
#include "fakes.h"
#include "modules/modulesession.h"
#include "scriptedprompter.h"
#include "simulatedmodules.h"
#include "standby/clockportlistener.h"
#include "standby/standbychannel.h"
#include "standby/standbywatch.h"
#include "timesync/sntpclient.h"

#include "scriptedsntpserver.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

enum class Look {
    SlowOnce,   // the first look takes 6 ms, more than a reader's turn of 5 ms
    SlowAlways, // every look does
    EmptyOnce,  // the first look finds nothing, although a datagram is there
};

// The socket whose looks are spoiled: the one bound to targetPort, or, with targetPort 0, any
// socket of the test not bound to sparePort.
std::atomic<int> targetPort{-1}; // -1: none
std::atomic<int> sparePort{0};
std::atomic<int> looksLeft{0}; // looks still to spoil; -1: every one
std::atomic<int> looksSpoiled{0};
Look look = Look::SlowOnce;

int boundPort(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return -1;
}

bool spoils(int fd)
{
    const int target = targetPort.load();
    if (target < 0 || looksLeft.load() == 0)
        return false;
    const int port = boundPort(fd);
    return target == 0 ? port > 0 && port != sparePort.load() : port == target;
}

void spoil(Look how, int port, int spare = 0)
{
    look = how;
    sparePort = spare;
    looksSpoiled = 0;
    looksLeft = how == Look::SlowAlways ? -1 : 1;
    targetPort = port;
}

void stopSpoiling()
{
    targetPort = -1;
    looksLeft = 0;
}

// The descriptor of the test's UDP socket bound to port.
int udpSocketOn(quint16 port)
{
    for (int fd = 3; fd < 4096; ++fd) {
        int type = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM &&
            boundPort(fd) == port)
            return fd;
    }
    return -1;
}

// Bytes of the next datagram waiting on the socket (0: none).
int waiting(int fd)
{
    int n = -1;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

void sendTo(quint16 port, const QByteArray& datagram = QByteArray("x"))
{
    QUdpSocket s;
    QCOMPARE(s.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));
}

} // namespace

extern "C" ssize_t recv(int fd, void* buf, size_t n, int flags)
{
    using Recv = ssize_t (*)(int, void*, size_t, int);
    static const Recv real = reinterpret_cast<Recv>(::dlsym(RTLD_NEXT, "recv"));
    if ((flags & MSG_PEEK) && spoils(fd)) {
        if (looksLeft.load() > 0)
            --looksLeft;
        ++looksSpoiled;
        if (look == Look::EmptyOnce) {
            errno = EAGAIN;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(6));
    }
    return real(fd, buf, n, flags);
}

Q_DECLARE_METATYPE(Look)

class TestFaultsSlowPeek : public QObject {
    Q_OBJECT

    static void looks()
    {
        QTest::addColumn<Look>("how");
        QTest::newRow("first look slow") << Look::SlowOnce;
        QTest::newRow("every look slow") << Look::SlowAlways;
        QTest::newRow("first look finds nothing") << Look::EmptyOnce;
    }

private slots:
    void cleanup() { stopSpoiling(); }

    void moduleSearchStillFindsTheModules_data() { looks(); }
    void moduleSearchStillFindsTheModules()
    {
        QFETCH(Look, how);
        ScriptedPrompter prompter;
        FakeTimerFactory timers;
        ModuleSimulator sim({module(1, "ONE", {10, 3, 0, 1}), module(2, "TWO", {10, 3, 0, 2})});
        QVERIFY(!sim.listen(QHostAddress::LocalHost, 0));
        QSignalSpy requests(&sim, &ModuleSimulator::requestHandled);
        ModuleSocketConfig config;
        config.localPort = 0;
        config.broadcastAddress = QHostAddress::LocalHost;
        config.destinationPort = sim.port();
        ModuleSession session(prompter, timers, config);
        QSignalSpy received(&session.socket(), &ModuleSocket::datagramReceived);
        auto* tick = qobject_cast<FakeTimer*>(&session.tickTimer());
        QVERIFY(tick);

        // Two searches: the first meets the spoiled look with its first answer, the second shows
        // the socket still reads.
        int sent = 0;
        for (int search = 1; search <= 2; ++search) {
            session.search();
            if (search == 1) {
                QVERIFY(session.socket().isOpen());
                spoil(how, session.socket().boundPort());
            }
            for (int k = 1; k <= 12; ++k) {
                ++sent;
                QVERIFY(settle(requests, received, sent, 2 * sent));
                if (k < 12)
                    tick->fire();
            }
            QCOMPARE(session.operation(), ModuleOperation::Idle);
            QCOMPARE(session.moduleCount(), 2);
            QCOMPARE(session.statusText(),
                     ExpectedText::kModulesFoundPrefix + "2" + ExpectedText::kModulesFoundSuffix);
        }
        QVERIFY(looksSpoiled.load() >= 1);
        QVERIFY(prompter.shown.isEmpty());
    }

    void udpChannelKeepsDropping_data() { looks(); }
    void udpChannelKeepsDropping()
    {
        QFETCH(Look, how);
        FakeHostResolver resolver;
        UdpChannel channel(resolver);
        QVERIFY(channel.open());
        const int fd = udpSocketOn(channel.localPort());
        QVERIFY(fd >= 0);
        spoil(how, channel.localPort());
        sendTo(channel.localPort());
        QTRY_VERIFY_WITH_TIMEOUT(looksSpoiled.load() >= 1, kWait);
        // Whatever comes later is still taken off the socket.
        for (int round = 0; round < 3; ++round) {
            sendTo(channel.localPort());
            QTRY_COMPARE_WITH_TIMEOUT(waiting(fd), 0, kWait);
        }
    }

    // A standby that stopped hearing would take over while the primary sends.
    void standbyKeepsHearing_data() { looks(); }
    void standbyKeepsHearing()
    {
        QFETCH(Look, how);
        struct NoChannel final : StandbyChannel {
            Result<> open() override { return Done(); }
            void close() override {}
        } channel;
        FakeClock clock;
        FakeTimerFactory timers;
        StandbyWatch watch(clock, timers, channel, nullptr, ListeningRule{}, 2500);
        watch.start();
        ClockPortListener listener(watch);
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const int fd = udpSocketOn(listener.localPort());
        QVERIFY(fd >= 0);
        spoil(how, listener.localPort());
        sendTo(listener.localPort());
        QTRY_VERIFY_WITH_TIMEOUT(looksSpoiled.load() >= 1, kWait);
        for (int round = 0; round < 3; ++round) {
            sendTo(listener.localPort());
            QTRY_COMPARE_WITH_TIMEOUT(waiting(fd), 0, kWait);
        }
        QTRY_COMPARE_WITH_TIMEOUT(listener.datagramsRead(), quint64(4), kWait);
    }

    void sntpClientTakesTheAnswer_data() { looks(); }
    void sntpClientTakesTheAnswer()
    {
        QFETCH(Look, how);
        ScriptedSntpServer server;
        server.setReplies({ScriptedSntpServer::Reply{250'000}});
        FakeClock clock(QDateTime(QDate(2024, 7, 2), QTime(18, 59, 30), Qt::UTC));
        SntpClient client(clock);
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(server.port());
        client.setReceiveTimeout(kWait);
        // The client's socket is made by the query: every socket but the server's.
        spoil(how, 0, server.port());
        const SntpExchange e = client.query();
        QVERIFY(e.answered());
        QVERIFY(looksSpoiled.load() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestFaultsSlowPeek)
#include "test_faults_slowpeek.moc"
