// The standby's socket at the clock port, on loopback: what reaches the watch and with which
// sender, a flood that must neither hold the event loop (nor its timers) nor grow our memory, a
// port taken.
#include "fakes.h"
#include "framesupport.h"
#include "standby/clockportlistener.h"
#include "standby/standbychannel.h"
#include "standby/standbywatch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <thread>

namespace {

constexpr int kWaitMs = 20000;

class NoChannel final : public StandbyChannel {
public:
    Result<> open() override { return Done(); }
    void close() override {}
};

// A watch that hears 127.0.0.1 (in the program our own address: here the rule says not) and a
// listener on a free loopback port.
struct Ear {
    explicit Ear(const QString& primary = QStringLiteral("127.0.0.1"), bool filter = false)
        : watch(clock, timers, channel, &schedule,
                ListeningRule{{primary}, [](const QString&) { return false; }}, 2500),
          listener(watch)
    {
        PutSchedule(schedule, {{"19:00:00", "00:30:00"}});
        watch.start();
        const Result<> listening =
            listener.listen(QHostAddress::LocalHost, 0, filter ? QStringList{primary} : QStringList());
        if (!listening)
            qFatal("cannot listen: %s", qPrintable(listening.error()));
    }
    QByteArray frame() const { return FrameFor(schedule, clock.now()); }

    FakeClock clock{QDateTime::currentDateTime()};
    FakeTimerFactory timers;
    NoChannel channel;
    ScheduleTable schedule;
    StandbyWatch watch;
    ClockPortListener listener;
};

// The event loop until the listener has read count datagrams in all, or the deadline.
bool readUntil(const ClockPortListener& listener, quint64 count)
{
    QDeadlineTimer deadline(kWaitMs);
    while (listener.datagramsRead() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return listener.datagramsRead() >= count;
}

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

class TestClockPortListener : public QObject {
    Q_OBJECT
private slots:
    void framesReachTheWatchWithTheirSender();
    void aFloodIsReadAFewAtATurn();
    void aSustainedFloodLeavesTheTicks();
    void aFloodLeavesOurMemoryAlone();
    void aFloodFromOthersCannotCrowdOutThePrimary();
    void aPortTakenIsSaid();
};

void TestClockPortListener::framesReachTheWatchWithTheirSender()
{
    // The watch hears 127.0.0.1 only; which senders count is the rule's (test_primaryframe).
    Ear ear;
    QUdpSocket primary;
    QVERIFY(primary.bind(QHostAddress::LocalHost, 0));
    const QHostAddress to = QHostAddress::LocalHost;
    const quint16 port = ear.listener.localPort();

    primary.writeDatagram(ear.frame().left(35), to, port);
    primary.writeDatagram(ear.frame(), to, port);
    QVERIFY(readUntil(ear.listener, 2));
    QCOMPARE(ear.watch.framesCounted(), quint64(1));
    QCOMPARE(ear.watch.lastSender(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ear.watch.datagramsIgnored(), quint64(1));

    // A datagram longer than the buffer still reads as one datagram of the wrong length.
    primary.writeDatagram(ear.frame() + QByteArray(3000, '\0'), to, port);
    QVERIFY(readUntil(ear.listener, 3));
    QCOMPARE(ear.watch.framesCounted(), quint64(1));
    QCOMPARE(ear.watch.datagramsIgnored(), quint64(2));
}

void TestClockPortListener::aFloodIsReadAFewAtATurn()
{
    // More datagrams waiting than one turn reads: every one is read in the end, and the event
    // loop runs between the turns (a zero timer sees at most one turn's worth at a time, from
    // before the first turn to after the last, so all of them were seen).
    Ear ear;
    QUdpSocket junk;
    QVERIFY(junk.bind(QHostAddress::LocalHost, 0));
    const int count = 4 * ClockPortListener::kReadPerTurn;
    for (int i = 0; i < count; ++i)
        QCOMPARE(
            junk.writeDatagram(QByteArray(8, char(i)), QHostAddress::LocalHost, ear.listener.localPort()), 8);
    QList<quint64> seen{ear.listener.datagramsRead()};
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, this, [&] { seen << ear.listener.datagramsRead(); });
    turn.start();
    QVERIFY(readUntil(ear.listener, count));
    QTRY_COMPARE_WITH_TIMEOUT(seen.last(), quint64(count), kWaitMs);
    turn.stop();
    QCOMPARE(ear.listener.datagramsRead(), quint64(count));
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i] - seen[i - 1] <= quint64(ClockPortListener::kReadPerTurn),
                 qPrintable(QStringLiteral("%1 datagrams in one turn").arg(seen[i] - seen[i - 1])));
    QCOMPARE(ear.watch.datagramsIgnored(), quint64(count));
}

void TestClockPortListener::aSustainedFloodLeavesTheTicks()
{
    // Frames sent from a thread as fast as it can, so the socket is hardly ever empty: a timer
    // of the event loop still fires while they are read (on Windows the socket's notifier alone,
    // coming back within the same pass of the loop, held the timers for as long as they came).
    Ear ear;
    const quint16 port = ear.listener.localPort();
    const QByteArray frame = ear.frame();
    std::atomic<bool> stop{false}, flooding{true};
    std::thread primary([&] {
        QUdpSocket socket;
        if (socket.bind(QHostAddress::LocalHost, 0)) {
            const QDeadlineTimer deadline(kWaitMs);
            while (!stop && !deadline.hasExpired())
                socket.writeDatagram(frame, QHostAddress::LocalHost, port);
        }
        flooding = false;
    });
    const auto stopSending = qScopeGuard([&] {
        stop = true;
        primary.join();
    });
    QVERIFY(readUntil(ear.listener, 2 * ClockPortListener::kReadPerTurn));

    constexpr int kTicks = 20;
    int ticks = 0;
    quint64 readAtFirst = 0, readAtLast = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (!flooding || ticks == kTicks)
            return;
        (++ticks == 1 ? readAtFirst : readAtLast) = ear.listener.datagramsRead();
    });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks == kTicks || !flooding, 2 * kWaitMs);
    QVERIFY2(ticks == kTicks, qPrintable(QStringLiteral("%1 ticks while the flood lasted").arg(ticks)));
    QVERIFY2(readAtLast > readAtFirst, "nothing read between the ticks");
}

void TestClockPortListener::aFloodLeavesOurMemoryAlone()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the resident size from /proc");
#endif
    // 100 MB of junk with a frame of the primary in every batch: each frame is heard, and what
    // we hold does not grow with what arrived.
    Ear ear;
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    const QByteArray big(1400, 'j');
    const int batches = 1500, perBatch = 48;
    const qint64 before = residentKiB();
    quint64 sent = 0;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < perBatch - 1; ++i)
            sender.writeDatagram(big, QHostAddress::LocalHost, ear.listener.localPort());
        sender.writeDatagram(ear.frame(), QHostAddress::LocalHost, ear.listener.localPort());
        sent += perBatch;
        // Read before the next batch, so the system's buffer never drops one.
        QVERIFY(readUntil(ear.listener, sent));
    }
    const qint64 after = residentKiB();
    QCOMPARE(ear.watch.framesCounted(), quint64(batches));
    QCOMPARE(ear.watch.state(), StandbyWatch::State::Listening);
#if defined(__SANITIZE_ADDRESS__)
    // Freed memory waits in the sanitizer's quarantine, so the resident size grows with every
    // allocation; its leak check at the end speaks for the memory here.
    Q_UNUSED(before);
    Q_UNUSED(after);
    return;
#endif
    QVERIFY2(after - before < 16 * 1024,
             qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(after)));
}

void TestClockPortListener::aFloodFromOthersCannotCrowdOutThePrimary()
{
#ifndef Q_OS_LINUX
    QSKIP("the socket filter is Linux's; elsewhere the queue is drained in bounded batches");
#endif
    // Far more junk from another address (127.0.0.2, loopback as well) than the receive buffer
    // holds, all sent before a single read, then one frame of the primary: the system dropped
    // the junk before the queue, so the frame is there and the junk never reached us.
    Ear ear(QStringLiteral("127.0.0.1"), true);
    QVERIFY(ear.listener.filtered());
    QVERIFY2(ear.listener.describe().contains("dropped by the system"), qPrintable(ear.listener.describe()));
    QUdpSocket junk, primary;
    QVERIFY(junk.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QVERIFY(primary.bind(QHostAddress::LocalHost, 0));
    const quint16 port = ear.listener.localPort();
    const QByteArray big(1400, 'j');
    for (int i = 0; i < 20000; ++i)
        junk.writeDatagram(i % 2 ? big : ear.frame(), QHostAddress::LocalHost, port);
    primary.writeDatagram(ear.frame(), QHostAddress::LocalHost, port);
    QVERIFY(readUntil(ear.listener, 1));
    QCOMPARE(ear.watch.framesCounted(), quint64(1));
    QCOMPARE(ear.watch.lastSender(), QStringLiteral("127.0.0.1"));
    // Had the junk been queued, a turn would have read it before the frame (64 a turn).
    QCOMPARE(ear.listener.datagramsRead(), quint64(1));
    primary.writeDatagram(ear.frame(), QHostAddress::LocalHost, port);
    QVERIFY(readUntil(ear.listener, 2));
    QCOMPARE(ear.listener.datagramsRead(), quint64(2));
    QCOMPARE(ear.watch.framesCounted(), quint64(2));
}

void TestClockPortListener::aPortTakenIsSaid()
{
    Ear ear;
    FakeClock clock;
    FakeTimerFactory timers;
    NoChannel channel;
    StandbyWatch watch(clock, timers, channel, nullptr, ListeningRule{}, 2500);
    ClockPortListener second(watch);
    const Result<> listening = second.listen(QHostAddress::LocalHost, ear.listener.localPort());
    QVERIFY(!listening);
    QVERIFY(!listening.error().isEmpty());
}

QTEST_GUILESS_MAIN(TestClockPortListener)
#include "test_clockportlistener.moc"
