// The output channels when the far side fails or attacks: a UDP target whose name cannot be
// resolved, a TCP clock that resets its connection, a serial adapter pulled out, a thousand
// clocks connecting to the TCP server and going away, a datagram flood at the channel socket,
// and clocks that stop reading. The window keeps ticking, tells the operator once at most, its
// memory stays bounded, and the frames go out again once the cause is gone.
//
// When it may, this test runs in a network namespace of its own holding only loopback, with
// its own hosts file, so that names resolve (or not) without asking any name server.
#include "../channels/pty.h"
#include "channels/channelcontroller.h"
#include "channels/sendqueue.h"
#include "channels/serialnames.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"
#include "clock/countdownoutput.h"
#include "expectedtexts.h"
#include "faultfixture.h"
#include "loglines.h"
#include "unixfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace faults;

namespace {

constexpr int kWait = 10000;
const QString kClockName = QStringLiteral("second-clock.test");
QString g_hostsFile;  // bind-mounted over /etc/hosts in our own namespace; empty without one
QString g_resolvConf; // bind-mounted over /etc/resolv.conf likewise
QString g_noNamespace;

const QByteArray kHosts = "127.0.0.1 localhost\n";

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        ::close(fd);
    return up;
}

// Whether a new network namespace with loopback up can be had here; tried in a child so that
// a failure leaves us where we were.
bool privateNetworkPossible()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 && loopbackUp() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Loopback up, our own hosts file and no name server but loopback: nothing can leave.
void enterPrivateNetwork(const QString& folder)
{
    if (::geteuid() != 0) {
        g_noNamespace = QStringLiteral("not root");
        return;
    }
    if (!privateNetworkPossible() || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || !loopbackUp()) {
        g_noNamespace = QStringLiteral("no network namespace can be made here");
        return;
    }
    // Our mounts must stay in our namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_noNamespace = QStringLiteral("mounts cannot be made private");
        return;
    }
    const QString hosts = folder + QStringLiteral("/hosts");
    const QString resolv = folder + QStringLiteral("/resolv.conf");
    if (!writeBytes(hosts, kHosts) || !writeBytes(resolv, "nameserver 127.0.0.1\n") ||
        ::mount(QFile::encodeName(hosts).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(QFile::encodeName(resolv).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        g_noNamespace = QStringLiteral("cannot put our own hosts file in place");
        return;
    }
    g_hostsFile = hosts;
    g_resolvConf = resolv;
}

// The main window with one slot on its schedule, so that the panels change every second, and
// its ticks driven by hand over the fake clock.
struct DataFolder {
    QTemporaryDir dir;
    QString dataPath() const
    {
        const QString p = dir.filePath(QStringLiteral("schedule.ini"));
        writeBytes(p, dataFile({QStringLiteral("19:00:00|00:30:00|19:30:00")}));
        return p;
    }
};
struct TickingWindow : DataFolder, Window {
    TickingWindow() : Window(dataPath()) {}

    // ms of ticks, both timers every 20 ms, events handled in between as the loop would.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += 20) {
            clock.advanceMs(20);
            form->countdownOutput().onDisplayTick();
            form->countdownOutput().onEngineTick();
            QCoreApplication::processEvents();
        }
    }
};

// Our end's send buffer as small as the system allows, so that a clock that does not read
// fills it within a few hundred frames.
void smallSendBuffer(QTcpSocket* s)
{
    const int size = 2048;
    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// A clock that connects and never reads, its receive buffer as small as the system allows.
struct DeafClock {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    explicit DeafClock(quint16 port)
    {
        const int size = 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        const sockaddr_in to = loopback(port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ~DeafClock() { ::close(fd); }
    DeafClock(const DeafClock&) = delete;
    DeafClock& operator=(const DeafClock&) = delete;
};

// A listening clock whose connections never read, with receive buffers as small as can be.
struct DeafListener {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 port = 0;
    DeafListener()
    {
        const int size = 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in at = loopback(0);
        socklen_t len = sizeof at;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) == 0)
            port = ntohs(at.sin_port);
    }
    int accept() const { return ::accept(fd, nullptr, nullptr); }
    ~DeafListener() { ::close(fd); }
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;
};

// One-byte datagrams at a loopback port from two threads, as fast as they go, until stopped,
// for kFloodMs or kFloodCount datagrams at most.
class DatagramFlood {
public:
    static constexpr int kFloodMs = 20000;
    static constexpr int kFloodCount = 20'000'000;
    explicit DatagramFlood(quint16 port) : m_port(port) {}
    ~DatagramFlood() { stop(); }
    void start()
    {
        for (auto& t : m_threads)
            t = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
    }
    bool done() const { return m_running == 0 && m_sent > 0; }
    int sent() const { return m_sent; }

private:
    void run()
    {
        ++m_running;
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in to = loopback(m_port);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFloodMs);
        const char byte = 'x';
        while (!m_stop && m_sent < kFloodCount) {
            for (int i = 0; i < 1000; ++i)
                ::sendto(fd, &byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            m_sent += 1000;
            if (std::chrono::steady_clock::now() > end)
                break;
        }
        ::close(fd);
        --m_running;
    }

    quint16 m_port;
    std::thread m_threads[2];
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_running{0};
    std::atomic<int> m_sent{0};
};

// Whole 36-byte frames waiting on a TCP connection.
qint64 frames(QTcpSocket& s)
{
    s.waitForReadyRead(10);
    return s.bytesAvailable() / 36;
}

} // namespace

class TestChannelFaults : public QObject {
    Q_OBJECT
private slots:
    void unresolvableUdpTarget();
    void udpRouteAppearsLate();
    void nameServerThatNeverAnswers();
    void operatorStepsDoNotWaitForAMuteNameServer();
    void tcpClockResets();
    void tcpServerClockResets();
    void serialAdapterPulledOut();
    void thousandTcpConnections();
    void datagramFloodAtTheChannelSocket_data();
    void datagramFloodAtTheChannelSocket();
    void tcpServerDropsClocksThatNeverRead();
    void tcpClientClosesAClockThatNeverReads();
};

void TestChannelFaults::unresolvableUdpTarget()
{
    if (g_hostsFile.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private network for its names: ") + g_noNamespace));
    QUdpSocket clocks;
    QVERIFY(clocks.bind(QHostAddress::AnyIPv4, 0));
    TickingWindow w;
    w.openNetwork(QStringLiteral("UDP_Server"), kClockName + QStringLiteral(";127.0.0.1"),
                  clocks.localPort());
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::UdpServer);

    // Once the look-up has failed, every send fails at the first target, the operator is told
    // once, and the second target gets its frames all the same.
    QTRY_COMPARE_WITH_TIMEOUT((w.run(1000), w.errors().size()), qsizetype(1), kWait);
    w.run(10000);
    QCOMPARE(w.errors().size(), 1);
    QVERIFY2(w.errors().first().contains(kClockName), qPrintable(w.errors().first()));
    QMap<QString, int> received;
    const auto drain = [&] {
        while (clocks.hasPendingDatagrams())
            received[clocks.receiveDatagram().destinationAddress().toString()]++;
    };
    QTRY_VERIFY_WITH_TIMEOUT((drain(), received.value("127.0.0.1") >= 10), kWait);
    QCOMPARE(received.value("127.0.0.2"), 0);

    // The name becomes known: the look-up that the failing sends keep asking for finds it, and
    // both clocks get every frame; no further box opens.
    QVERIFY(writeBytes(g_hostsFile, kHosts + "127.0.0.2 " + kClockName.toLatin1() + "\n"));
    QTRY_VERIFY_WITH_TIMEOUT((w.run(1000), drain(), received.value("127.0.0.2") >= 4), kWait);
    QCOMPARE(w.errors().size(), 1);
}

// A clock whose network comes up late (an interface, a route still missing): the system refuses
// its datagrams. One log line with the system's reason and the clock's address at the first, one
// with the count once its frames go out again; the other clock gets every frame meanwhile, and
// no box opens. The late network is an address put on our namespace's loopback.
void TestChannelFaults::udpRouteAppearsLate()
{
    if (!g_noNamespace.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private network to add a route to: ") + g_noNamespace));
    const QString lateClock = QStringLiteral("10.99.0.2");
    QUdpSocket clocks;
    QVERIFY(clocks.bind(QHostAddress::AnyIPv4, 0));
    const quint16 port = clocks.localPort();
    CapturedLog log("subclock.channels");
    TickingWindow w;
    w.openNetwork(QStringLiteral("UDP_Server"), lateClock + QStringLiteral(";127.0.0.1"), port);
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::UdpServer);
    const quint64 before = w.form->countdownOutput().clockFrameSends();
    w.run(8000);
    const quint64 failed = w.form->countdownOutput().clockFrameSends() - before;
    QVERIFY2(failed >= 7, qPrintable(QString::number(failed)));
    const QString to = QStringLiteral("%1 port %2").arg(lateClock).arg(port);
    const QStringList first = log.matching(QStringLiteral("frames to ") + to);
    QCOMPARE(first.size(), 1);
    QVERIFY2(first[0].startsWith(QStringLiteral("warning: frames to %1 not sent: ").arg(to)) &&
                 first[0].endsWith(QStringLiteral(" (counted until one goes out)")),
             qPrintable(first[0]));
    QVERIFY2(first[0].contains(QStringLiteral("unreachable"), Qt::CaseInsensitive), qPrintable(first[0]));
    QMap<QString, int> received;
    const auto drain = [&] {
        while (clocks.hasPendingDatagrams())
            received[clocks.receiveDatagram().destinationAddress().toString()]++;
    };
    QTRY_VERIFY_WITH_TIMEOUT((drain(), received.value("127.0.0.1") >= 7), kWait);
    QCOMPARE(received.value(lateClock), 0);

    // The network comes up.
    QProcess ip;
    ip.start(QStringLiteral("ip"), {"addr", "add", lateClock + "/32", "dev", "lo"});
    QVERIFY(ip.waitForFinished(kWait));
    QCOMPARE(ip.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT((w.run(1000), drain(), received.value(lateClock) >= 2), kWait);
    const QStringList lines = log.matching(QStringLiteral("frames to ") + to);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1],
             QStringLiteral("info: frames to %1 go out again: %2 frames not sent").arg(to).arg(failed));
    w.run(3000);
    QCOMPARE(log.matching(QStringLiteral("frames to ")).size(), 2);
    QVERIFY2(w.errors().isEmpty(), qPrintable(w.errors().join(" / ")));
}

void TestChannelFaults::nameServerThatNeverAnswers()
{
    if (g_hostsFile.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private network for its name server: ") + g_noNamespace));
    // The name server of our namespace takes the queries and never answers; the system's
    // resolver waits 30 s for each.
    QUdpSocket nameServer;
    QVERIFY(nameServer.bind(QHostAddress::LocalHost, 53));
    QVERIFY(writeBytes(g_resolvConf, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"));
    QUdpSocket clocks;
    QVERIFY(clocks.bind(QHostAddress::AnyIPv4, 0));
    TickingWindow w;
    w.openNetwork(QStringLiteral("UDP_Server"), QStringLiteral("mute.clock.test;127.0.0.1"),
                  clocks.localPort());
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::UdpServer);

    // Ten seconds of ticks go by well before one look-up has given up; the address gets its
    // frames meanwhile and nothing is reported.
    QElapsedTimer elapsed;
    elapsed.start();
    w.run(10000);
    const qint64 ms = elapsed.elapsed();
    QVERIFY2(ms < 20000, qPrintable(QStringLiteral("ten seconds of ticks took %1 ms").arg(ms)));
    int frames = 0;
    QTRY_VERIFY_WITH_TIMEOUT((
                                 frames +=
                                 [&] {
                                     int n = 0;
                                     while (clocks.hasPendingDatagrams())
                                         n += clocks.receiveDatagram().data().size() == 36;
                                     return n;
                                 }(),
                                 frames >= 10),
                             kWait);
    QVERIFY2(nameServer.hasPendingDatagrams() || nameServer.waitForReadyRead(kWait), "no query was asked");
    QVERIFY(w.errors().isEmpty());
    QVERIFY(writeBytes(g_resolvConf, "nameserver 127.0.0.1\n"));
}

// With a name server that never answers, no step the operator takes waits for a look-up: the
// SNTP server, the TCP server's address and the shutdown's targets given as names. Each step
// returns at once (the window's thread would otherwise hold the frames of every clock), the
// frames go on, the boxes come once the look-ups give up, and the shutdown reaches the clock
// given as an address.
void TestChannelFaults::operatorStepsDoNotWaitForAMuteNameServer()
{
    if (g_hostsFile.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a private network for its name server: ") + g_noNamespace));
    QUdpSocket nameServer;
    QVERIFY(nameServer.bind(QHostAddress::LocalHost, 53));
    QVERIFY(writeBytes(g_resolvConf, "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n"));
    QUdpSocket clocks;
    QVERIFY(clocks.bind(QHostAddress::AnyIPv4, 0));
    TickingWindow w;
    w.openNetwork(QStringLiteral("UDP_Server"), QStringLiteral("127.0.0.1"), clocks.localPort());
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::UdpServer);

    // The longest any one step holds the window's thread.
    qint64 longest = 0;
    const auto step = [&](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        f();
        longest = qMax(longest, t.elapsed());
    };
    Control<QLineEdit>(*w.form, "Edit5")->setText(QStringLiteral("ntp.mute.test"));
    Control<QLineEdit>(*w.form, "Edit4")->setText(QStringLiteral("123"));
    step([&] { Control<QPushButton>(*w.form, "Button4")->click(); });
    Control<QLineEdit>(*w.form, "Edit6")->setText(QStringLiteral("1"));
    step([&] { Control<QPushButton>(*w.form, "Button7")->click(); });
    step([&] { w.calibrationTimer()->fire(); });
    step([&] { w.run(1000); });

    // The TCP server on a name, then the shutdown to a name and an address.
    Control<QPushButton>(*w.form, "BitBtn1")->click(); // closes the UDP channel
    step([&] {
        w.openNetwork(QStringLiteral("TCP_Server"), QStringLiteral("bind.mute.test"), clocks.localPort());
    });
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::None);
    const auto told = [&](const QString& part) { return w.prompter.texts().join('\n').count(part); };
    QElapsedTimer waited;
    waited.start();
    while (!told(ExpectedText::kTcpServerFailed) && waited.elapsed() < 60000)
        step([&] { w.run(200); });
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::None);
    Control<QLineEdit>(*w.form, "Edit1")->setText(QStringLiteral("mute.clock.test;127.0.0.1"));
    Control<QComboBox>(*w.form, "ComboBox2")->setCurrentText(QStringLiteral("UDP_Server"));
    Control<QPushButton>(*w.form, "BitBtn1")->click();
    step([&] { Control<QPushButton>(*w.form, "Button6")->click(); });
    QVERIFY2(nameServer.hasPendingDatagrams() || nameServer.waitForReadyRead(kWait), "no query was asked");
    qInfo("the longest step so far held the window %lld ms", longest);

    // The shutdown reached the address at once; the boxes come once the look-ups give up.
    const QByteArray shutdown = (QByteArray::fromHex("AA00") + QByteArray(7, char(0xFF))).repeated(4);
    int shutdowns = 0;
    const auto allTold = [&] {
        return told(ExpectedText::kCalibrationErrorPrefix) >= 2 &&
               told(ExpectedText::kTcpServerFailed) == 1 &&
               told(ExpectedText::kNameNotResolved.arg("mute.clock.test", QString())) == 1;
    };
    waited.restart();
    while (!(shutdowns >= 4 && allTold()) && waited.elapsed() < 60000) {
        step([&] { w.run(200); });
        while (clocks.hasPendingDatagrams())
            shutdowns += clocks.receiveDatagram().data() == shutdown;
    }
    qInfo("the longest step held the window %lld ms; boxes: %s", longest,
          qPrintable(w.prompter.texts().join(" / ")));
    QVERIFY2(longest < 1500, qPrintable(QStringLiteral("a step held the window %1 ms").arg(longest)));
    QCOMPARE(shutdowns, 4);
    QVERIFY(allTold());
    QVERIFY(writeBytes(g_resolvConf, "nameserver 127.0.0.1\n"));
}

void TestChannelFaults::tcpClockResets()
{
    QTcpServer clock;
    QVERIFY(clock.listen(QHostAddress::LocalHost, 0));
    TickingWindow w;
    w.openNetwork(QStringLiteral("TCP_Client"), QStringLiteral("127.0.0.1"), clock.serverPort());
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::TcpClient);
    QVERIFY(clock.waitForNewConnection(kWait));
    std::unique_ptr<QTcpSocket> peer(clock.nextPendingConnection());
    w.run(2000);
    QTRY_VERIFY_WITH_TIMEOUT(frames(*peer) >= 1, kWait);

    // The clock resets the connection; the window goes on ticking without a box.
    const linger hard{1, 0};
    ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer->abort();
    w.run(10000);
    QVERIFY2(w.errors().isEmpty(), qPrintable(w.errors().join(" / ")));

    // The clock is back; the operator closes and opens the channel and the frames come again.
    Control<QPushButton>(*w.form, "BitBtn1")->click();
    Control<QPushButton>(*w.form, "BitBtn1")->click();
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::TcpClient);
    QVERIFY(clock.waitForNewConnection(kWait));
    peer.reset(clock.nextPendingConnection());
    w.run(3000);
    QTRY_VERIFY_WITH_TIMEOUT(frames(*peer) >= 2, kWait);
    QVERIFY(w.errors().isEmpty());
}

void TestChannelFaults::tcpServerClockResets()
{
    quint16 port = 0;
    {
        QTcpServer probe; // a free port for the window's server
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TickingWindow w;
    w.openNetwork(QStringLiteral("TCP_Server"), QStringLiteral("127.0.0.1"), port);
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::TcpServer);
    auto* server = w.form->findChild<TcpServerChannel*>();
    QVERIFY(server && server->isListening());

    for (int round = 0; round < 3; ++round) {
        QTcpSocket clock;
        clock.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(clock.waitForConnected(kWait));
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, kWait);
        w.run(2000);
        QTRY_VERIFY_WITH_TIMEOUT(frames(clock) >= 1, kWait);
        const linger hard{1, 0};
        ::setsockopt(int(clock.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        clock.abort();
        w.run(1000);
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 0, kWait);
    }
    QVERIFY2(w.errors().isEmpty(), qPrintable(w.errors().join(" / ")));
}

void TestChannelFaults::serialAdapterPulledOut()
{
    PseudoTerminal first;
    QVERIFY(first.ok());
    TickingWindow w;
    w.settings.seed(SerialDeviceSettingName(4), first.slaveName);
    Control<QComboBox>(*w.form, "ComboBox1")->setCurrentIndex(3);
    Control<QPushButton>(*w.form, "BitBtn17")->click();
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::Serial);
    w.run(2000);
    QTRY_VERIFY_WITH_TIMEOUT(!first.read().isEmpty(), kWait);

    // The far end goes away: ten seconds of ticks, no box, no crash.
    first.closeMaster();
    w.run(10000);
    QVERIFY2(w.errors().isEmpty(), qPrintable(w.errors().join(" / ")));

    // Plugged in again (here as another terminal): the operator closes and opens the port.
    PseudoTerminal second;
    QVERIFY(second.ok());
    w.settings.seed(SerialDeviceSettingName(4), second.slaveName);
    Control<QPushButton>(*w.form, "BitBtn17")->click();
    Control<QPushButton>(*w.form, "BitBtn17")->click();
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::Serial);
    w.run(3000);
    QTRY_VERIFY_WITH_TIMEOUT(second.read().size() >= 2 * 36, kWait); // decimal texts, two or more
    QVERIFY(w.errors().isEmpty());
}

void TestChannelFaults::thousandTcpConnections()
{
    TcpServerChannel channel;
    QVERIFY(channel.open(QHostAddress::LocalHost, 0));
    const quint16 port = channel.serverPort();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qsizetype before = openDescriptors();

    // In groups no larger than the connections one address may hold, half of them ending with
    // a reset.
    constexpr int kGroup = TcpServerChannel::kMaxPerAddress;
    for (int done = 0; done < 1000; done += kGroup) {
        std::vector<std::unique_ptr<QTcpSocket>> clocks;
        for (int i = 0; i < kGroup; ++i) {
            clocks.push_back(std::make_unique<QTcpSocket>());
            clocks.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        for (auto& c : clocks)
            QVERIFY(c->waitForConnected(kWait));
        QTRY_COMPARE_WITH_TIMEOUT(channel.clientCount(), kGroup, kWait);
        channel.send(QByteArray(36, '\x55'));
        for (int i = 0; i < kGroup; ++i) {
            if ((done + i) % 2) {
                const linger hard{1, 0};
                ::setsockopt(int(clocks[i]->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                clocks[i]->abort();
            } else {
                clocks[i]->disconnectFromHost();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(channel.clientCount(), 0, kWait);
    }
    // The dropped connections are deleted on the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE_WITH_TIMEOUT(channel.findChildren<QTcpSocket*>().size(), qsizetype(0), kWait);
    QCOMPARE(openDescriptors(), before);
    QVERIFY(channel.isListening());
}

void TestChannelFaults::datagramFloodAtTheChannelSocket_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("UDP_Server") << "UDP_Server";
    QTest::newRow("UDP_Client") << "UDP_Client";
}

void TestChannelFaults::datagramFloodAtTheChannelSocket()
{
    QFETCH(QString, protocol);
    QUdpSocket clocks;
    QVERIFY(clocks.bind(QHostAddress::LocalHost, 0));
    TickingWindow w;
    w.openNetwork(protocol, QStringLiteral("127.0.0.1"), clocks.localPort());
    QVERIFY(w.form->channels().state().outputChannel != OutputChannelCode::None);
    UdpChannel* channel = nullptr;
    for (UdpChannel* c : w.form->findChildren<UdpChannel*>())
        if (c->isActive())
            channel = c;
    QVERIFY(channel);

    // The flood is on before the ticks start, and the frames must come while it lasts.
    DatagramFlood flood(channel->localPort());
    flood.start();
    QTRY_VERIFY_WITH_TIMEOUT(flood.sent() >= 10000, kWait);
    int frames = 0;
    while (frames < 3 && !flood.done()) {
        w.run(1000);
        while (clocks.hasPendingDatagrams())
            if (clocks.receiveDatagram().data().size() == 36)
                ++frames;
    }
    const bool flooding = !flood.done();
    flood.stop();
    qInfo("%d datagrams sent, %d frames received during the flood", flood.sent(), frames);
    QVERIFY2(flooding, "no three frames left while the flood lasted");
    QVERIFY(w.errors().isEmpty());
}

void TestChannelFaults::tcpServerDropsClocksThatNeverRead()
{
    TcpServerChannel server;
    qint64 nowMs = 0;
    server.setSteadyClock([&nowMs] { return nowMs; });
    QVERIFY(server.open(QHostAddress::LocalHost, 0));
    CapturedLog log("subclock.channels");
    QTcpSocket reader; // a clock that reads
    QByteArray received;
    connect(&reader, &QTcpSocket::readyRead, &reader, [&] { received += reader.readAll(); });
    reader.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(reader.waitForConnected(kWait));
    std::vector<std::unique_ptr<DeafClock>> deaf;
    for (int i = 0; i < 3; ++i)
        deaf.push_back(std::make_unique<DeafClock>(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 4, kWait);
    // What the system holds for a connection (our buffer, then what the peer has not
    // acknowledged).
    const auto held = [](QTcpSocket* s) {
        return s->bytesToWrite() + UnacknowledgedBytes(s->socketDescriptor());
    };

    // One frame a second. The deaf clocks fill their buffers; what waits for each stays at one
    // frame, and once a frame has not left for a while the clock is dropped. The clock that
    // reads gets every frame.
    int sent = 0;
    nowMs += TcpServerChannel::kLogQuietMs; // the first clock to leave has a line of its own
    for (int second = 0; second < 600 && server.clientCount() > 1; ++second) {
        nowMs += 1000;
        server.send(QByteArray(36, char('a' + second % 26)));
        ++sent;
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
            QVERIFY2(held(s) <= 36, qPrintable(QString::number(held(s))));
        // The reader has it, and its end has acknowledged it.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), qsizetype(sent) * 36, kWait);
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
            if (s->peerPort() == reader.localPort())
                QTRY_COMPARE_WITH_TIMEOUT(held(s), 0, kWait);
    }
    QCOMPARE(server.clientCount(), 1);
    QVERIFY(sent > 2);
    QCOMPARE(received.right(36), QByteArray(36, char('a' + (sent - 1) % 26)));
    // Said, with why (the three deaf clocks share one address: its lines are bounded).
    const QStringList dropped =
        log.matching(QStringLiteral(" left: dropped: its frame has not left for 2 s"));
    QVERIFY2(dropped.size() == 1, qPrintable(log.lines.join(QLatin1Char('\n'))));
    server.close();
    QVERIFY2(log.lines.last().contains(QStringLiteral(" 2 leaves ")), qPrintable(log.lines.last()));
}

void TestChannelFaults::tcpClientClosesAClockThatNeverReads()
{
    DeafListener clock;
    QVERIFY(clock.port != 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qsizetype before = openDescriptors();
    std::vector<int> peers;
    TcpClientChannel client;
    CapturedLog log("subclock.channels");
    // Three rounds of open, frames the clock never reads, close.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(client.connectTo(QHostAddress::LocalHost, clock.port));
        peers.push_back(clock.accept());
        auto* socket = client.findChildren<QTcpSocket*>().last();
        smallSendBuffer(socket);
        const QByteArray frame(36, '\x5a');
        for (int i = 0; i < 3000; ++i) {
            client.send(frame);
            if (i % 10 == 0)
                QCoreApplication::processEvents();
        }
        // Whatever the clock's buffers took, what waits on our side is one frame at most.
        const qint64 held = socket->bytesToWrite() + UnacknowledgedBytes(socket->socketDescriptor());
        QVERIFY2(held <= frame.size(), qPrintable(QString::number(held)));
        client.close();
        QVERIFY(!client.isConnected());
        // The frames it did not take: one line when they begin, their count at the close.
        const QString to = QStringLiteral("frames to 127.0.0.1 port %1").arg(clock.port);
        QCOMPARE(
            log.matching(to + QStringLiteral(" not sent: the clock has not taken the frame before")).size(),
            round + 1);
        const QStringList counted = log.matching(to + QStringLiteral(": "));
        QCOMPARE(counted.size(), round + 1);
        QVERIFY2(counted.last().endsWith(QStringLiteral(" frames not sent until the channel closed")),
                 qPrintable(counted.last()));
    }
    // Each connection is given up a while after its close: sockets and descriptors go.
    QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QTcpSocket*>().isEmpty(), kWait);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int fd : peers)
        ::close(fd);
    QCOMPARE(openDescriptors(), before);
}

int main(int argc, char** argv)
{
    // Before any thread exists: a new namespace can only be entered by a process on its own.
    QTemporaryDir folder;
    enterPrivateNetwork(folder.path());
    QApplication app(argc, argv);
    TestChannelFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults_channels.moc"
