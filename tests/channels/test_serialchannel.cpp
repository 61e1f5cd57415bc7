// The serial port of the RS485 line over a pseudo-terminal: the line settings the far end sees,
// the text written, reopening, a missing device, and a port that goes away while open.
#include "channels/serialchannel.h"
#include "pty.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
constexpr int kWait = 10000;
const QByteArray kText = "1700164723250017001647232489481700164723004817001647230480";
} // namespace

class TestSerialChannel : public QObject {
    Q_OBJECT
private slots:
    void lineSettings();
    void writesTheTextAsItIs();
    void reopensTheSamePort();
    void missingDevice();
    void portThatGoesAway();
};

void TestSerialChannel::lineSettings()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    // Start the line from other settings, so the open has something to change.
    termios before = pty.line();
    cfsetispeed(&before, B19200);
    cfsetospeed(&before, B19200);
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    before.c_iflag |= IXON | IXOFF;
    QCOMPARE(::tcsetattr(pty.slave, TCSANOW, &before), 0);

    SerialChannel channel;
    const Result<> opened = channel.open(pty.slaveName);
    QVERIFY2(opened, qPrintable(opened.error()));
    QVERIFY(channel.isOpen());
    const termios t = pty.line();
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(cfgetispeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(t.c_cflag & PARENB));
    QVERIFY(!(t.c_cflag & CSTOPB));
    QVERIFY(!(t.c_cflag & CRTSCTS));
    QVERIFY(!(t.c_iflag & (IXON | IXOFF)));
}

void TestSerialChannel::writesTheTextAsItIs()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    SerialChannel channel;
    QVERIFY(channel.open(pty.slaveName));
    channel.write(kText);
    channel.write(kText);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), kText + kText, kWait);
}

void TestSerialChannel::reopensTheSamePort()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    SerialChannel channel;
    QVERIFY(channel.open(pty.slaveName));
    const Result<> again = channel.open(pty.slaveName);
    QVERIFY2(again, qPrintable(again.error()));
    QVERIFY(channel.isOpen());
    channel.write(kText);
    QTRY_COMPARE_WITH_TIMEOUT(pty.read(), kText, kWait);
}

void TestSerialChannel::missingDevice()
{
    SerialChannel channel;
    const Result<> opened = channel.open(QStringLiteral("/nonexistent/ttyNone"));
    QVERIFY(!opened);
    QVERIFY(!channel.isOpen());
    QVERIFY(!opened.error().isEmpty()); // the system's reason
    channel.write(kText);               // closed: takes nothing
}

void TestSerialChannel::portThatGoesAway()
{
    auto pty = std::make_unique<PseudoTerminal>();
    QVERIFY(pty->ok());
    SerialChannel channel;
    QSignalSpy lost(&channel, &SerialChannel::lost);
    QVERIFY(channel.open(pty->slaveName));
    const QString name = pty->slaveName;
    pty.reset(); // both ends gone, as when an adapter is pulled out

    channel.write(kText);
    QTRY_VERIFY_WITH_TIMEOUT(!channel.isOpen(), kWait); // closed on its own once the loss is seen
    channel.write(kText);                               // lost until opened again; neither crashes nor waits
    QCoreApplication::processEvents();
    // Said once, with the system's reason.
    QCOMPARE(lost.size(), 1);
    QVERIFY(!lost.first().first().toString().isEmpty());

    PseudoTerminal next;
    QVERIFY(next.ok());
    QVERIFY(channel.open(next.slaveName));
    channel.write(kText);
    QTRY_COMPARE_WITH_TIMEOUT(next.read(), kText, kWait);
}

QTEST_GUILESS_MAIN(TestSerialChannel)
#include "test_serialchannel.moc"
