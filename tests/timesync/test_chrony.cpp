// The SNTP client and the manual calibration against chronyd, a server this project did not
// write, started by the test on loopback. chronyd runs with -x and never touches the clock;
// the client reads the real clock and is never allowed to set it.
#include "app/mainwindow.h"
#include "expectedtexts.h"
#include "mainwindowfixture.h"
#include "platform/localclock.h"
#include "timesync/calibrationrun.h"
#include "timesync/sntpclient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

// The machine's clock to read, with a setter that only records.
class ReadOnlySystemClock final : public LocalClock {
public:
    QDateTime now() const override { return m_real.now(); }
    qint64 steadyMicroseconds() const override { return m_real.steadyMicroseconds(); }
    ClockSetResult setSystemTime(const QDateTime& when) override
    {
        setRequests << when;
        return ClockSetResult::refused(false, QStringLiteral("only recorded"));
    }
    QList<QDateTime> setRequests;

private:
    SystemClock m_real;
};

// scripts/setup unpacks Debian's chrony package into the project's cache folder rather than
// installing it (the package would replace the machine's own time service); an installed
// chronyd is taken when there is none there.
QString chronydPath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/subclock/chrony/usr/sbin");
    QString p = QStandardPaths::findExecutable(QStringLiteral("chronyd"), {cache});
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(QStringLiteral("chronyd"));
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(
            QStringLiteral("chronyd"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
    return p;
}

quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// chronyd serving 127.0.0.1 from a configuration of its own, in the foreground, with no
// command socket, so nothing outside its folder is used.
class Chronyd {
public:
    explicit Chronyd(bool localReference)
    {
        QByteArray conf;
        m_port = freeLoopbackPort();
        conf += "port " + QByteArray::number(m_port) + "\n";
        conf += "bindaddress 127.0.0.1\n"
                "allow 127.0.0.1\n";
        if (localReference)
            conf += "local stratum 10\n";
        conf += "cmdport 0\n"
                "bindcmdaddress /\n"
                "pidfile " +
                m_dir.filePath(QStringLiteral("chronyd.pid")).toUtf8() + "\n";
        QFile f(m_dir.filePath(QStringLiteral("server.conf")));
        if (f.open(QIODevice::WriteOnly))
            f.write(conf);
        f.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -U: runs without the root check; -u nobody: as root, drops to that user (an unpacked
        // chronyd has no user "_chrony" of its own; ignored when not root);
        // -x: never adjusts the clock; -d: stays in the foreground, logging to us.
        m_process.start(chronydPath(),
                        {QStringLiteral("-U"), QStringLiteral("-u"), QStringLiteral("nobody"),
                         QStringLiteral("-x"), QStringLiteral("-d"), QStringLiteral("-f"), f.fileName()});
        m_process.waitForStarted(10000);
    }
    ~Chronyd()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString log() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

SntpClient clientFor(LocalClock& clock, quint16 port, int timeoutMs)
{
    SntpClient c(clock);
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    c.setReceiveTimeout(timeoutMs);
    return c;
}

// chronyd answers within a fraction of a second of starting on an idle machine, many seconds
// later on a busy one; ask until then.
std::optional<SntpExchange> firstReply(Chronyd& server, LocalClock& clock,
                                       const std::function<bool(const SntpExchange&)>& done)
{
    SntpClient client = clientFor(clock, server.port(), 250);
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && server.running()) {
        SntpExchange e = client.query();
        if (done(e))
            return e;
    }
    return std::nullopt;
}

} // namespace

class TestChrony : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void offsetAgreesWithTheServer();
    void unsynchronisedServerGivesNoAnswer();
    void manualCalibration();
};

void TestChrony::initTestCase()
{
    if (chronydPath().isEmpty())
        QSKIP(
            "chronyd not found (scripts/setup unpacks it into ~/.cache/subclock/chrony): the tests against a "
            "real SNTP server are skipped");
}

void TestChrony::offsetAgreesWithTheServer()
{
    Chronyd server(true);
    ReadOnlySystemClock clock;
    const auto first = firstReply(server, clock, [](const SntpExchange& e) { return e.answered(); });
    QVERIFY2(first, qPrintable(server.log()));

    // chronyd serves this machine's own clock, so the true offset is 0. Our T1 is the clock's
    // millisecond with random bits below, which can put the offset up to 1 ms off; the round
    // trip adds at most half its delay. The exchange with the least delay is the one to judge,
    // as one that got caught behind other work is only less precise.
    SntpClient client = clientFor(clock, server.port(), 3000);
    SntpExchange best = *first;
    for (int i = 0; i < 8; ++i) {
        const SntpExchange e = client.query();
        QVERIFY2(e.answered(), qPrintable(server.log()));
        QVERIFY(e.discarded.isEmpty());
        if (e.delayUs < best.delayUs)
            best = e;
    }
    const qint64 boundUs = 1000 + best.delayUs / 2 + 50;
    QVERIFY2(qAbs(best.offsetUs) <= boundUs,
             qPrintable(QStringLiteral("offset %1 us, delay %2 us").arg(best.offsetUs).arg(best.delayUs)));
    // The server time is the local clock's, within the same bounds plus the way back.
    const qint64 nowUs = clock.now().toMSecsSinceEpoch() * 1000;
    QVERIFY(best.serverUnixUs <= nowUs + boundUs);
    QVERIFY(clock.setRequests.isEmpty());
}

void TestChrony::unsynchronisedServerGivesNoAnswer()
{
    // Without a reference chronyd answers with leap indicator 3 and stratum 0.
    Chronyd server(false);
    ReadOnlySystemClock clock;
    const auto e = firstReply(server, clock,
                              [](const SntpExchange& e) { return e.answered() || !e.discarded.isEmpty(); });
    QVERIFY2(e, qPrintable(server.log()));
    QCOMPARE(int(e->outcome), int(SntpExchange::Outcome::NoAnswer));
    QCOMPARE(ReplyVerdictName(e->discarded.first()), ReplyVerdictName(ReplyVerdict::Unsynchronised));
    QVERIFY(!clientFor(clock, server.port(), 500).sync());
    QVERIFY(clock.setRequests.isEmpty());
}

void TestChrony::manualCalibration()
{
    Chronyd server(true);
    ReadOnlySystemClock clock;
    QVERIFY2(firstReply(server, clock, [](const SntpExchange& e) { return e.answered(); }),
             qPrintable(server.log()));

    MainWindowFixture f;
    f.localClock = &clock;
    MainWindow& form = f.start();
    f.prompter.strict = false; // a box of the calibration is checked below, when there is one
    Control<QLineEdit>(form, "Edit5")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>(form, "Edit4")->setText(QString::number(server.port()));

    Control<QPushButton>(form, "Button4")->click();
    // The server reads our own clock: nothing to correct. Only a run held up by other work past
    // 10 ms could decide otherwise, and then the refused sync stays silent.
    QVERIFY(f.prompter.verifyDone());
    const QStringList shown = f.prompter.texts();
    QVERIFY2(shown.size() <= 1, qPrintable(shown.join('|')));
    if (!shown.isEmpty())
        QVERIFY2(shown.first().startsWith(ExpectedText::kNoSyncNeededBox.section('%', 0, 0)),
                 qPrintable(shown.first()));
    QCOMPARE(f.settings.readString(QStringLiteral("ntpip")).value_or(QString()), QString("127.0.0.1"));
    QCOMPARE(f.settings.readString(QStringLiteral("ntpdkh")).value_or(QString()),
             QString::number(server.port()));

    form.calibrationRun().onTimerTick();
    const QString line = Control<QPlainTextEdit>(form, "Memo1")->toPlainText();
    QVERIFY2(line.isEmpty() || line.startsWith(ExpectedText::kNoSyncNeededLine.section('%', 0, 0)),
             qPrintable(line));
    QVERIFY(f.prompter.verifyDone());
    QVERIFY(clock.setRequests.size() <= 1);
}

QTEST_MAIN(TestChrony)
#include "test_chrony.moc"
