// The virtual wall clock program, on loopback: UDP datagrams and TCP streams in, one line per
// frame out.
#include "clock/clockframe.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

// In milliseconds, for the steps after the program is up: socket waits, its exit after the last
// frame, and its end after a kill.
constexpr int kWait = 10000;
// For the program to start and say that it listens: a new Wine process on a busy machine can
// take far longer than a frame does.
constexpr int kStartWait = 120000;

QByteArray hexBytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Four groups of nine bytes, which kFrameLine names in order: start, now, countdown, duration. The
// date bytes A4 07 02 03 print as 2024-07-02 Tue, and the digits of the time bytes read as they
// stand, so 18 59 30 is 18:59:30.
const QByteArray kFrame = hexBytes("AA 00 A4 07 02 03 19 00 00 AA 00 A4 07 02 03 18 59 30 "
                                   "AA 00 A4 07 02 03 00 00 30 AA 00 A4 07 02 03 00 30 00");
const QString kFrameLine = QStringLiteral("start 19:00:00  now 18:59:30  countdown 00:00:30  duration "
                                          "00:30:00  date 2024-07-02 Tue (year byte A4)");
// A second year and weekday: B0 prints as 2030 where A4 prints as 2024, which fits two decimal
// digits with the top bit set (30 + 80 hex, 24 + 80 hex). Weekday 07 is Sat and 03 is Tue.
const QByteArray kFrame2030 = hexBytes("AA 00 B0 06 15 07 00 10 05 AA 00 B0 06 15 07 19 10 05 "
                                       "AA 00 B0 06 15 07 00 19 55 AA 00 B0 06 15 07 00 30 00");
const QString kFrame2030Line = QStringLiteral("start 00:10:05  now 19:10:05  countdown 00:19:55  duration "
                                              "00:30:00  date 2030-06-15 Sat (year byte B0)");

QByteArray shutdown()
{
    // The QByteArray copies the 36 bytes, so the result outlives this local frame.
    const ClockFrameBytes f = ShutdownFrame();
    return QByteArray(reinterpret_cast<const char*>(f.data()), 36);
}

// The program, with its standard error watched for the port it listens on.
struct WallClockProcess {
    explicit WallClockProcess(const QStringList& args)
    {
        const QString dir = qEnvironmentVariable("SUBCLOCK_BIN_DIR");
        process.setProgram(dir + QStringLiteral("/subclock-wallclock"));
        process.setArguments(args);
        // Connected before start(), so that no early output is missed. The lambda holds this, so
        // the object has to stay where it was built.
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += QString::fromUtf8(process.readAllStandardError()); });
        process.start();
    }
    ~WallClockProcess()
    {
        // Ended here, while err still exists: members are destroyed in reverse order, err before
        // process, and the lambda appends to err.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWait);
        }
    }
    // The port from "listening on ... 127.0.0.1:<port>"; 0 when it did not come.
    quint16 listeningPort()
    {
        static const QRegularExpression re(QStringLiteral("listening on \\S+ 127\\.0\\.0\\.1:(\\d+)"));
        const QDeadlineTimer deadline(kStartWait);
        QRegularExpressionMatch m;
        // The wait itself runs the process's signals, so err grows without an event loop. It
        // returns true for standard output only; false may just mean 50 ms went by, and the loop
        // gives up only if the program has also ended.
        while (!(m = re.match(err)).hasMatch() && !deadline.hasExpired())
            if (!process.waitForReadyRead(50) && process.state() == QProcess::NotRunning)
                break;
        // Matched again because the loop can break after a last wait that brought the line, when m
        // is still the failed match from before it.
        m = re.match(err);
        return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    }
    QStringList finishAndReadLines()
    {
        // waitForFinished() also returns false for a process that has already ended, hence the
        // state check first. A program that hangs gives a marker line, so the caller's comparison
        // fails and shows why.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(kWait))
            return {QStringLiteral("<still running>")};
        // A console program on Windows ends its lines with CR LF.
        return QString::fromUtf8(process.readAllStandardOutput())
            .remove('\r')
            .split('\n', Qt::SkipEmptyParts);
    }

    QProcess process;
    // All standard error taken so far, from the start on; the tests also print it when no port
    // came.
    QString err;
};

} // namespace

// Each test runs a program of its own and lets it end by itself: after --count frames, when the
// stream closes, or on refusing its options. Listening tests ask for port 0 and read the real one
// from the status line, so they cannot collide on a port.
class TestWallClock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void udpDatagrams();
    void tcpListenCutsTheStream();
    void tcpConnectReportsALeftOver();
    void refusesBadOptions_data();
    void refusesBadOptions();
};

// When this fails, Qt Test runs none of the tests below.
void TestWallClock::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("SUBCLOCK_BIN_DIR").isEmpty(), "SUBCLOCK_BIN_DIR is not set");
}

void TestWallClock::udpDatagrams()
{
    // Malformed datagrams and the shutdown count too: five are sent, and the program exits after
    // the fifth.
    WallClockProcess wall({"--bind", "127.0.0.1", "--port", "0", "--count", "5"});
    const quint16 port = wall.listeningPort();
    QVERIFY2(port != 0, qPrintable(wall.err));

    QByteArray badMarker = kFrame;
    // Byte 18 is the first of the third group (2 * 9), the countdown's marker.
    badMarker[18] = char(0xAB);
    QUdpSocket sender;
    const QList<QByteArray> datagrams = {kFrame, shutdown(), kFrame.left(35), badMarker, kFrame2030};
    for (const QByteArray& d : datagrams)
        QCOMPARE(sender.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), port), qint64(d.size()));

    const QStringList lines = wall.finishAndReadLines();
    QCOMPARE(wall.process.exitCode(), 0);
    QCOMPARE(lines, (QStringList{
                        kFrameLine,
                        "SHUTDOWN",
                        "MALFORMED: length 35, expected 36: " + kFrame.left(35).toHex(' ').toUpper(),
                        "MALFORMED: byte 18 (countdown marker) is AB, expected AA: " +
                            badMarker.toHex(' ').toUpper(),
                        kFrame2030Line,
                    }));
}

void TestWallClock::tcpListenCutsTheStream()
{
    WallClockProcess wall({"--tcp-listen", "--bind", "127.0.0.1", "--port", "0", "--count", "3"});
    const quint16 port = wall.listeningPort();
    QVERIFY2(port != 0, qPrintable(wall.err));

    QTcpSocket clock;
    clock.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(clock.waitForConnected(kWait));
    // Frame boundaries do not follow the writes.
    const QByteArray stream = kFrame + shutdown() + kFrame2030;
    // The 108 bytes go out as 10, 50 and 48. The first write ends inside frame one; the second
    // completes it at byte 36 and stops 24 bytes into the shutdown frame, whose last 12 bytes come
    // with the third.
    clock.write(stream.left(10));
    QVERIFY(clock.waitForBytesWritten(kWait));
    clock.write(stream.mid(10, 50));
    QVERIFY(clock.waitForBytesWritten(kWait));
    clock.write(stream.mid(60));
    QVERIFY(clock.waitForBytesWritten(kWait));

    const QStringList lines = wall.finishAndReadLines();
    QCOMPARE(wall.process.exitCode(), 0);
    QCOMPARE(lines, (QStringList{kFrameLine, "SHUTDOWN", kFrame2030Line}));
}

void TestWallClock::tcpConnectReportsALeftOver()
{
    QTcpServer controller;
    QVERIFY(controller.listen(QHostAddress(QHostAddress::LocalHost), 0));
    WallClockProcess wall(
        {"--quiet", "--tcp-connect", QStringLiteral("127.0.0.1:%1").arg(controller.serverPort())});
    // The connection comes only once the program has started, so this takes the long wait.
    QVERIFY(controller.waitForNewConnection(kStartWait));
    // Declared after the server, so deleted before it; the server owns its pending sockets and
    // would otherwise delete this one as well.
    std::unique_ptr<QTcpSocket> peer(controller.nextPendingConnection());
    QVERIFY(peer);
    // 46 bytes: one whole frame, and ten bytes that can only be reported once the connection
    // closes. No --count is given, so that close is also what ends the program.
    peer->write(kFrame + kFrame.left(10));
    QVERIFY(peer->waitForBytesWritten(kWait));
    peer->disconnectFromHost();

    const QStringList lines = wall.finishAndReadLines();
    QCOMPARE(wall.process.exitCode(), 0);
    QCOMPARE(lines,
             (QStringList{kFrameLine, "MALFORMED: length 10, expected 36: AA 00 A4 07 02 03 19 00 00 AA"}));
    QCOMPARE(wall.err, QString()); // quiet: no status lines
}

void TestWallClock::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("count zero") << QStringList{"--count", "0"};
    QTest::newRow("port too large") << QStringList{"--port", "70000"};
    QTest::newRow("bind not an address") << QStringList{"--bind", "clocks.example"};
    QTest::newRow("connect without port") << QStringList{"--tcp-connect", "127.0.0.1"};
    QTest::newRow("both tcp modes") << QStringList{"--tcp-listen", "--tcp-connect", "127.0.0.1:5000"};
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("value missing") << QStringList{"--port"};
    QTest::newRow("extra argument") << QStringList{"--port", "0", "5001"};
    // Port 0 is accepted for listening, as the tests above use it, but is no port to connect to.
    QTest::newRow("connect to port 0") << QStringList{"--tcp-connect", "127.0.0.1:0"};
}

void TestWallClock::refusesBadOptions()
{
    QFETCH(QStringList, args);
    WallClockProcess wall(args);
    QVERIFY(wall.process.waitForFinished(kStartWait));
    QCOMPARE(wall.process.exitCode(), 2);
    QVERIFY(wall.finishAndReadLines().isEmpty());
    // Adds whatever the signal has not already moved into err.
    wall.err += QString::fromUtf8(wall.process.readAllStandardError());
    wall.err.remove(QLatin1Char('\r'));
    // what is wrong on one line, then where the help is, and nothing else
    const QStringList lines = wall.err.split('\n');
    // Two lines that each end in a newline split into three parts, the last one empty.
    QVERIFY2(lines.size() == 3 && lines[0].startsWith("subclock-wallclock: ") &&
                 lines[1] == "Try 'subclock-wallclock --help' for more information." && lines[2].isEmpty(),
             qPrintable(wall.err));
}

QTEST_GUILESS_MAIN(TestWallClock)
#include "test_wallclock.moc"
