// The program when descriptors run short: a storm of TCP connections at the server, and every
// socket the program makes (SNTP, the channels, the module window) made with no descriptor
// left. Nothing aborts: the server keeps a bounded number of connections and accepts again once
// descriptors are back, the rest fails with the system's error text, and all works again after.
// Connections come from loopback only; the limits are lowered in this process and restored.
#include "app/modulewindow.h"
#include "channels/channelcontroller.h"
#include "channels/tcpclientchannel.h"
#include "channels/tcpserverchannel.h"
#include "channels/udpchannel.h"
#include "expectedtexts.h"
#include "faultfixture.h"
#include "modules/modulesocket.h"
#include "platform/descriptors.h"
#include "timesync/calibrationrun.h"
#include "timesync/sntpclient.h"
#include "unixfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace faults;

namespace {

constexpr int kWait = 10000;
// Set in the child that runs the program out of descriptors: the SNTP and TCP clock ports.
constexpr char kChildVariable[] = "SUBCLOCK_TEST_NO_DESCRIPTOR_LEFT";

// The soft limit lowered for the life of the object.
class LowerLimit {
public:
    explicit LowerLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lower = m_saved;
        lower.rlim_cur = soft;
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~LowerLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

// Takes every descriptor left, until given back.
class Exhaustion {
public:
    Exhaustion()
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fds.push_back(fd);
    }
    ~Exhaustion() { giveBack(); }
    void giveBack()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }
    int taken() const { return int(m_fds.size()); }

private:
    std::vector<int> m_fds;
};

bool peerClosed(int fd)
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

class TestDescriptorFaults : public QObject {
    Q_OBJECT
private slots:
    void softLimitRaised();
    void reserveMakesRoomForAWindow();
    void tcpServerKeepsABoundedNumberOfConnections();
    void tcpServerAcceptsAgainAfterAShortage();
    void noDescriptorLeft();
};

void TestDescriptorFaults::softLimitRaised()
{
    rlimit hard{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &hard), 0);
    if (hard.rlim_max != RLIM_INFINITY && hard.rlim_max <= 256)
        QSKIP("the hard limit leaves nothing to raise");
    LowerLimit lowered(256);
    QVERIFY(lowered.ok());
    Descriptors::RaiseSoftLimit();
    rlimit now{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
    const rlim_t expected = hard.rlim_max == RLIM_INFINITY
                                ? rlim_t(Descriptors::kSoftLimitCap)
                                : qMin(hard.rlim_max, rlim_t(Descriptors::kSoftLimitCap));
    QCOMPARE(now.rlim_cur, expected);
    QCOMPARE(now.rlim_max, hard.rlim_max);
}

void TestDescriptorFaults::reserveMakesRoomForAWindow()
{
    LowerLimit lowered(rlim_t(openDescriptors() + 64));
    QVERIFY(lowered.ok());
    DescriptorReserve reserve;
    reserve.fill();
    QCOMPARE(reserve.held(), DescriptorReserve::kHeld);
    reserve.makeRoom(); // plenty free: nothing changes
    QCOMPARE(reserve.held(), DescriptorReserve::kHeld);

    Exhaustion all;
    QVERIFY(!Descriptors::Available(1));
    reserve.makeRoom();
    QCOMPARE(reserve.held(), 0);
    QVERIFY(Descriptors::Available(DescriptorReserve::kNeeded));

    // Once the descriptors are back, the reserve is taken again.
    all.giveBack();
    reserve.makeRoom();
    QCOMPARE(reserve.held(), DescriptorReserve::kHeld);
}

void TestDescriptorFaults::tcpServerKeepsABoundedNumberOfConnections()
{
    // The bound follows the descriptor limit of the moment the server opens, with room to spare.
    TcpServerChannel server;
    {
        const rlim_t limit = rlim_t(openDescriptors() + 300);
        LowerLimit lowered(limit);
        QVERIFY(lowered.ok());
        QVERIFY(server.open(QHostAddress::LocalHost, 0));
        QCOMPARE(server.bound(), TcpServerChannel::maxClients());
        QVERIFY(server.bound() < int(limit) - openDescriptors());
    }
    const int bound = server.bound();
    QVERIFY(bound >= 100);
    const quint16 port = server.serverPort();

    // Half as many again connect from a thread of the test, each from an address of its own,
    // and stay.
    const int storm = bound + bound / 2;
    std::vector<int> fds(size_t(storm), -1);
    std::atomic<int> connected{0};
    std::thread clocks([&] {
        const sockaddr_in to = loopback(port);
        for (int i = 0; i < storm; ++i) {
            fds[size_t(i)] = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from = loopback(0);
            from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | quint32(i + 1)); // 127.1.x.y
            if (::bind(fds[size_t(i)], reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                ::connect(fds[size_t(i)], reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
                ++connected;
        }
    });
    const auto closedByServer = [&] {
        int n = 0;
        for (int i = 0; i < connected; ++i)
            n += peerClosed(fds[size_t(i)]);
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(connected + 0 == storm && server.clientCount() + closedByServer() == storm,
                             60000);
    clocks.join();

    // The connections beyond the bound were closed by the server at once; the others stay.
    QCOMPARE(closedByServer(), storm - bound);
    QCOMPARE(server.clientCount(), bound);
    QVERIFY(server.isListening());

    // Those kept get the frames.
    server.send(QByteArray(36, '\x5a'));
    const auto withFrame = [&] {
        int n = 0;
        for (int fd : fds) {
            char buffer[36];
            n += ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK) == 36;
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(withFrame(), bound, kWait);
    for (int fd : fds)
        ::close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 0, kWait);
}

void TestDescriptorFaults::tcpServerAcceptsAgainAfterAShortage()
{
    LowerLimit lowered(rlim_t(openDescriptors() + 64));
    QVERIFY(lowered.ok());
    TcpServerChannel server;
    QVERIFY(server.open(QHostAddress::LocalHost, 0));
    const sockaddr_in to = loopback(server.serverPort());

    auto* listener = server.findChild<QTcpServer*>();
    QVERIFY(listener);
    // A counter rather than a QSignalSpy: the sanitizers' type checks of a spy met for the first
    // time need a descriptor.
    int refused = 0;
    connect(listener, &QTcpServer::acceptError, this, [&refused] { ++refused; });

    // A clock connects while the process has no descriptor for its connection.
    const int clock = ::socket(AF_INET, SOCK_STREAM, 0);
    Exhaustion all;
    QVERIFY(all.taken() > 0);
    QCOMPARE(::connect(clock, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    QTRY_VERIFY_WITH_TIMEOUT(refused >= 1, kWait); // the server tried, and failed
    QCOMPARE(server.clientCount(), 0);

    // Descriptors are back: the connection waiting is accepted.
    all.giveBack();
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 1, kWait);
    ::close(clock);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 0, kWait);
}

void TestDescriptorFaults::noDescriptorLeft()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' type check reads a vtable through a pipe whenever it misses its small
    // cache, and reports a bad object when no descriptor is left for the pipe: which checks miss
    // changes with every change of the code's layout. The normal build runs this test.
    QSKIP("the sanitizer's own type check needs descriptors");
#endif
    // The peers live here; the program runs in a child of its own that has made no socket yet
    // when its descriptors run out, as a program under a storm of connections would.
    QUdpSocket sntpServer; // never answers; only there to be aimed at
    QVERIFY(sntpServer.bind(QHostAddress::LocalHost, 0));
    QTcpServer tcpClock;
    QVERIFY(tcpClock.listen(QHostAddress::LocalHost, 0));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable),
               QStringLiteral("%1:%2").arg(sntpServer.localPort()).arg(tcpClock.serverPort()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(kWait));
    // The TCP client's connection attempt is accepted here, and the child ends its own.
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
}

// The program in a child process, its descriptors used up before its first socket.
class NoDescriptorLeft : public QObject {
    Q_OBJECT
public:
    NoDescriptorLeft(quint16 sntpPort, quint16 tcpPort) : m_sntpPort(sntpPort), m_tcpPort(tcpPort) {}
private slots:
    void everySocketFailsWithAnError();

private:
    quint16 m_sntpPort;
    quint16 m_tcpPort;
};

// The module window beside the main window, its broadcasts aimed at a port on loopback.
ModuleWindowServices moduleWindowServices(Window& w, quint16 destinationPort)
{
    ModuleWindowServices s;
    s.prompter = &w.prompter;
    s.timers = &w.timers;
    s.socket.localPort = 0;
    s.socket.broadcastAddress = QHostAddress::LocalHost;
    s.socket.destinationPort = destinationPort;
    return s;
}

// The same steps with descriptors to spare. The sanitizers' runtime needs descriptors of its
// own the first time it checks the type of an object; after this it has met every type.
void warmUp(quint16 closedUdpPort, quint16 tcpPort)
{
    Window w;
    Control<QLineEdit>(*w.form, "Edit5")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>(*w.form, "Edit4")->setText(QString::number(closedUdpPort)); // refused at once
    Control<QLineEdit>(*w.form, "Edit6")->setText(QStringLiteral("1"));
    Control<QPushButton>(*w.form, "Button7")->click();
    Control<QPushButton>(*w.form, "Button4")->click();
    w.form->calibrationRun().onTimerTick(); // the automatic run
    for (const char* protocol : {"UDP_Server", "UDP_Client", "TCP_Server", "TCP_Client"}) {
        w.openNetwork(QString::fromLatin1(protocol), QStringLiteral("127.0.0.1"), tcpPort);
        if (w.form->channels().state().outputChannel != OutputChannelCode::None)
            Control<QPushButton>(*w.form, "BitBtn1")->click();
    }
    ModuleWindow moduleWindow(moduleWindowServices(w, closedUdpPort));
    Control<QPushButton>(moduleWindow, "Button1")->click();
}

void NoDescriptorLeft::everySocketFailsWithAnError()
{
#ifdef __SANITIZE_ADDRESS__
    warmUp(m_tcpPort, m_tcpPort);
#endif
    Window w;
    Control<QLineEdit>(*w.form, "Edit5")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>(*w.form, "Edit4")->setText(QString::number(m_sntpPort));
    Control<QLineEdit>(*w.form, "Edit6")->setText(QStringLiteral("1"));
    Control<QPushButton>(*w.form, "Button7")->click(); // automatic calibration on
    ModuleWindow moduleWindow(moduleWindowServices(w, m_sntpPort));
    w.prompter.clear();

    LowerLimit lowered(rlim_t(openDescriptors() + 64));
    QVERIFY(lowered.ok());
    Exhaustion all;
    QVERIFY(all.taken() > 0);

    // "立即校时" and the automatic run: the error of the socket, no abort.
    Control<QPushButton>(*w.form, "Button4")->click();
    w.form->calibrationRun().onTimerTick(); // the automatic run
    const QStringList calibration = w.prompter.texts(ScriptedPrompter::Kind::Information);
    QCOMPARE(calibration.size(), 2);
    for (const QString& text : calibration)
        QVERIFY2(text.startsWith(ExpectedText::kCalibrationErrorPrefix) && text.size() > 3, qPrintable(text));
    w.prompter.clear();

    // Every kind of channel: refused with a message, the channel stays closed.
    struct Case {
        QString protocol;
        quint16 port;
    };
    const Case cases[] = {{QStringLiteral("UDP_Server"), 5000},
                          {QStringLiteral("UDP_Client"), 5000},
                          {QStringLiteral("TCP_Server"), 0},
                          {QStringLiteral("TCP_Client"), m_tcpPort}};
    for (const Case& c : cases) {
        w.openNetwork(c.protocol, QStringLiteral("127.0.0.1"), c.port);
        QVERIFY2(w.prompter.shown.size() == 1, qPrintable(c.protocol));
        QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::None);
        QCOMPARE(Control<QPushButton>(*w.form, "BitBtn1")->text(), ExpectedText::kNetworkOpenCaption);
        w.prompter.clear();
    }

    // The module window's search: the socket's error in a box.
    Control<QPushButton>(moduleWindow, "Button1")->click();
    QCOMPARE(w.prompter.texts(ScriptedPrompter::Kind::Error).size(), 1);
    QCOMPARE(moduleWindow.session().operation(), ModuleOperation::Idle);
    w.prompter.clear();

    // Descriptors back: all of it works again.
    all.giveBack();
    Control<QPushButton>(moduleWindow, "Button1")->click();
    QCOMPARE(moduleWindow.session().operation(), ModuleOperation::Searching);
    Control<QComboBox>(*w.form, "ComboBox2")->setCurrentText(QStringLiteral("UDP_Server"));
    Control<QPushButton>(*w.form, "BitBtn1")->click();
    QCOMPARE(w.form->channels().state().outputChannel, OutputChannelCode::UdpServer);
    QVERIFY(w.errors().isEmpty());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray child = qgetenv(kChildVariable);
    if (!child.isEmpty()) {
        const QList<QByteArray> ports = child.split(':');
        NoDescriptorLeft test(quint16(ports.value(0).toUInt()), quint16(ports.value(1).toUInt()));
        return QTest::qExec(&test, 1, argv);
    }
    TestDescriptorFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults_descriptors.moc"
