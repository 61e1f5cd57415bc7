// The TCP server in a large installation and under a host that squats it: many clocks, each
// from a loopback address of its own (127.1.x.y), connecting all at once as after a power cut;
// and one host holding connection after connection, from one address or from hundreds of IPv6
// addresses of its /64; clocks behind one NAT address; the operator's list of the clocks'
// networks. Every clock is served, none is left half-open, and the squatter keeps no more than
// a few. Loopback only, and the IPv6 host in a network namespace the test makes.
#include "channels/tcpserverchannel.h"
#include "loglines.h"
#include "platform/descriptors.h"
#include "privatenetwork.h"
#include "unixfixture.h"

#include <QCoreApplication>
#include <QTest>

#include <QScopeGuard>

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace faults;

namespace {

constexpr int kWait = 20000;

// 127.1.x.y for clock n (n from 0), an address of its own for each.
quint32 clockAddress(int n)
{
    return (127u << 24) | (1u << 16) | quint32(n / 250) << 8 | quint32(n % 250 + 1);
}

// A clock that connects from the address given (a blocking connect: the server's queue takes
// it without the server's help) and reads only when asked.
struct RawClock {
    int fd = -1;
    RawClock(quint32 from, quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        a.sin_addr.s_addr = htonl(from);
        const sockaddr_in to = loopback(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawClock(const RawClock&) = delete;
    RawClock& operator=(const RawClock&) = delete;

    // Bytes waiting, without taking them; -1 when the server closed the connection.
    int waiting() const
    {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return -1;
        return n < 0 ? 0 : int(n);
    }
    void take()
    {
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
};

using Clocks = std::vector<std::unique_ptr<RawClock>>;

int countWaiting(const Clocks& clocks, int atLeast)
{
    int n = 0;
    for (const auto& c : clocks)
        n += c->waiting() >= atLeast;
    return n;
}

int countClosed(const Clocks& clocks)
{
    int n = 0;
    for (const auto& c : clocks)
        n += c->waiting() < 0;
    return n;
}

// Frame after frame, as the ticks send them (a clock whose frame before has not been acknowledged
// yet skips one, so the sends go on), until `count` of the clocks have each of `frames` frames.
void framesReach(TcpServerChannel& server, const Clocks& clocks, int frames, int count)
{
    for (int frame = 1; frame <= frames; ++frame)
        QTRY_COMPARE_WITH_TIMEOUT((server.send(QByteArray(36, 'x')), countWaiting(clocks, 36 * frame)), count,
                                  kWait);
}

// Ten clocks connect after a squatter that the server lets keep kMaxPerAddress: each is let in,
// gets three seconds of frames and stays connected.
void tenClocksAreServed(TcpServerChannel& server, quint16 port, Clocks& clocks)
{
    for (int i = 0; i < 10; ++i)
        clocks.push_back(std::make_unique<RawClock>(clockAddress(i), port));
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), TcpServerChannel::kMaxPerAddress + 10, kWait);
    framesReach(server, clocks, 3, 10);
    QCOMPARE(countClosed(clocks), 0);
}

} // namespace

class TestTcpServerFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyClockIsServed_data();
    void everyClockIsServed();
    void oneHostCannotSquatTheServer();
    void clocksBehindOneAddress_data();
    void clocksBehindOneAddress();
    void onlyTheClocksNetworksGetIn();
    void ipv6HostCannotSquatFromManyAddresses();
};

void TestTcpServerFaults::initTestCase()
{
    Descriptors::RaiseSoftLimit();
}

// The clocks all connect while the program is busy elsewhere (the event loop does not run):
// the listen queue holds them all, and from the next turn each gets every frame.
void TestTcpServerFaults::everyClockIsServed_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("100 clocks") << 100;
    QTest::newRow("200 clocks") << 200;
    QTest::newRow("1000 clocks after a power cut") << 1000;
}

void TestTcpServerFaults::everyClockIsServed()
{
    QFETCH(int, count);
    if (Descriptors::SoftLimit() >= 0 && Descriptors::SoftLimit() < 2 * count + 600)
        QSKIP("too few descriptors for the clocks and the server in one process");
    TcpServerChannel server;
    QVERIFY(server.open(QHostAddress::LocalHost, 0));
    QVERIFY(server.bound() >= count);
    QVERIFY(TcpServerChannel::listenBacklog() >= count);

    Clocks clocks;
    for (int i = 0; i < count; ++i) {
        clocks.push_back(std::make_unique<RawClock>(clockAddress(i), server.serverPort()));
        QVERIFY2(clocks.back()->fd >= 0,
                 qPrintable(QStringLiteral("clock %1: %2").arg(i).arg(qt_error_string())));
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), count, kWait);

    // Frames as the ticks send them, until each clock has two.
    framesReach(server, clocks, 2, count);
    QCOMPARE(countClosed(clocks), 0);
}

// One host holds 64 connections (reading or not); ten clocks connect after it. The host keeps
// its newest few, the older ones are closed as it makes new ones, and every clock is served.
void TestTcpServerFaults::oneHostCannotSquatTheServer()
{
    TcpServerChannel server;
    QVERIFY(server.open(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    const quint32 squatter = (127u << 24) | (2u << 16) | 1u; // 127.2.0.1
    Clocks squat;
    for (int i = 0; i < 64; ++i) {
        squat.push_back(std::make_unique<RawClock>(squatter, port));
        QVERIFY(squat.back()->fd >= 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(countClosed(squat), 64 - TcpServerChannel::kMaxPerAddress, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), TcpServerChannel::kMaxPerAddress, kWait);
    // The ones kept are the newest.
    for (int i = 64 - TcpServerChannel::kMaxPerAddress; i < 64; ++i)
        QCOMPARE(squat[size_t(i)]->waiting(), 0);

    Clocks clocks;
    tenClocksAreServed(server, port, clocks);
    if (QTest::currentTestFailed())
        return;

    // A clock that connects again (after its own restart) keeps being served.
    clocks[0] = std::make_unique<RawClock>(clockAddress(0), port);
    QTRY_COMPARE_WITH_TIMEOUT((server.send(QByteArray(36, 'y')), clocks[0]->waiting() >= 36), true, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), TcpServerChannel::kMaxPerAddress + 10, kWait);
}

// Six clocks behind one NAT address: with the default bound two of them lose their connection
// to each newer one; with a bound of 8, set by the operator, all six are served.
void TestTcpServerFaults::clocksBehindOneAddress_data()
{
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("kept");
    QTest::newRow("default bound of 4") << TcpAdmission::kDefaultPerAddress << 4;
    QTest::newRow("bound of 8") << 8 << 6;
}

void TestTcpServerFaults::clocksBehindOneAddress()
{
    QFETCH(int, perAddress);
    QFETCH(int, kept);
    TcpServerChannel server;
    TcpAdmission admission;
    admission.perAddress = perAddress;
    QVERIFY(server.open(QHostAddress::LocalHost, 0, admission));
    const quint32 nat = (127u << 24) | (3u << 16) | 1u; // 127.3.0.1
    Clocks clocks;
    for (int i = 0; i < 6; ++i) {
        clocks.push_back(std::make_unique<RawClock>(nat, server.serverPort()));
        QVERIFY(clocks.back()->fd >= 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(countClosed(clocks), 6 - kept, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), kept, kWait);
    framesReach(server, clocks, 3, kept);
}

// The operator names the clocks' network: the squatters of another network (768 addresses,
// four connections each, enough to fill the bound without the list) are closed at once and hold
// nothing; every clock is served.
void TestTcpServerFaults::onlyTheClocksNetworksGetIn()
{
    constexpr int kSquatters = 768 * 4;
    if (Descriptors::SoftLimit() >= 0 && Descriptors::SoftLimit() < kSquatters + 800)
        QSKIP("too few descriptors for the squatters in one process");
    TcpServerChannel server;
    TcpAdmission admission;
    admission.allowed = *ParseAllowedNetworks({QStringLiteral("127.1.0.0/16"), QStringLiteral("127.0.0.1")});
    QVERIFY(server.open(QHostAddress::LocalHost, 0, admission));
    const quint16 port = server.serverPort();
    CapturedLog log("subclock.channels");
    Clocks squat;
    for (int i = 0; i < kSquatters; ++i) {
        const int host = i / 4;
        squat.push_back(std::make_unique<RawClock>(
            (127u << 24) | (2u << 16) | quint32(host / 250) << 8 | quint32(host % 250 + 1), port));
        QVERIFY(squat.back()->fd >= 0);
        if (i % 256 == 0)
            QCoreApplication::processEvents();
    }
    Clocks clocks;
    for (int i = 0; i < 10; ++i)
        clocks.push_back(std::make_unique<RawClock>(clockAddress(i), port));
    clocks.push_back(std::make_unique<RawClock>(INADDR_LOOPBACK, port)); // a single host of the list
    QTRY_COMPARE_WITH_TIMEOUT(countClosed(squat), kSquatters, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 11, kWait);
    framesReach(server, clocks, 3, 11);
    QCOMPARE(countClosed(clocks), 0);
    // The log of so many addresses at once: a few lines, then their count.
    QVERIFY2(log.lines.size() <= TcpServerChannel::kLogLinesPerQuiet,
             qPrintable(QString::number(log.lines.size())));
    server.close();
    QVERIFY2(
        log.lines.last().startsWith(QStringLiteral("info: TCP server: ")) &&
            log.lines.last().endsWith(QStringLiteral(" more connects, leaves and refusals not logged (more "
                                                     "than 20 lines in 5 s)")),
        qPrintable(log.lines.last()));
}

// One host takes 800 IPv6 addresses of its /64 and connects from each; it counts as one address
// and keeps a few connections, and the clocks beside it are served. Run again in a network
// namespace of its own where the /64 is local (nothing leaves), skipped where none can be made.
void TestTcpServerFaults::ipv6HostCannotSquatFromManyAddresses()
{
    if (!InPrivateNetwork()) {
        RunInPrivateNetwork(QStringLiteral("ip link set lo up && ip -6 addr add 2001:db8:5::1/128 dev lo && "
                                           "ip -6 route add local 2001:db8:5::/64 dev lo"),
                            QStringLiteral("ipv6HostCannotSquatFromManyAddresses"), kWait);
        return;
    }
    TcpServerChannel server;
    QVERIFY(server.open(QHostAddress::Any, 0)); // IPv4 and IPv6
    const quint16 port = server.serverPort();
    std::vector<int> squat;
    const auto closeAll = qScopeGuard([&] {
        for (int fd : squat)
            ::close(fd);
    });
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    QVERIFY(::inet_pton(AF_INET6, "2001:db8:5::1", &to.sin6_addr) == 1);
    for (int i = 0; i < 800; ++i) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        squat.push_back(fd);
        const int on = 1;
        // An address of the /64 that no interface holds, as the host takes a new one at will.
        ::setsockopt(fd, SOL_IP, IP_FREEBIND, &on, sizeof on);
        sockaddr_in6 from{};
        from.sin6_family = AF_INET6;
        const QByteArray text =
            QStringLiteral("2001:db8:5::%1:%2").arg(i / 200 + 1).arg(i % 200 + 2, 0, 16).toLatin1();
        QVERIFY(::inet_pton(AF_INET6, text.constData(), &from.sin6_addr) == 1);
        QVERIFY2(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0,
                 qPrintable(qt_error_string()));
        QVERIFY2(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0,
                 qPrintable(qt_error_string()));
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    Clocks clocks;
    tenClocksAreServed(server, port, clocks);
}

QTEST_GUILESS_MAIN(TestTcpServerFaults)
#include "test_faults_tcpserver.moc"
