// The log file: its line, its rotation by size, lines that cannot be written, and Qt's messages
// through it, categories and rules included.
#include "platform/logcategories.h"
#include "platform/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestLogFile : public QObject {
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void rotatesBySize();
    void linesLostAreSaidOnceTheFileIsBack();
    void fullDiskDoesNotStopTheCaller();
    void qtMessagesByCategory();
    void noRegularFileHoldsNothing_data();
    void noRegularFileHoldsNothing();
    void floodOfOneMessage();
    void floodThroughTheHandler();
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }
};

namespace {

// Gives an empty list both for a file that cannot be opened and for one that holds nothing. Just
// one newline is taken off the end, so "a\n\n" still shows its blank last line as {"a", ""}.
QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith('\n'))
        text.chop(1);
    // Splitting an empty text would give a list of one empty string, which a count of lines would
    // take for a line.
    return text.isEmpty() ? QStringList{} : text.split('\n');
}

} // namespace

void TestLogFile::line_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("info") << QByteArray("subclock.channels") << int(QtInfoMsg) << "opened"
                          << "2026-12-21 03:04:05.067 subclock.channels info opened";
    QTest::newRow("warning, Chinese")
        << QByteArray("subclock.app") << int(QtWarningMsg) << "error box: 连接失败"
        << "2026-12-21 03:04:05.067 subclock.app warning error box: 连接失败";
    QTest::newRow("Qt's own, no category") << QByteArray() << int(QtCriticalMsg) << "x"
                                           << "2026-12-21 03:04:05.067 default critical x";
    // A \r\n pair counts as one break and becomes one blank, the same as a lone \n or \r.
    QTest::newRow("line breaks stay on the line")
        << QByteArray("subclock.schedule") << int(QtDebugMsg) << "a\nb\r\nc\rd"
        << "2026-12-21 03:04:05.067 subclock.schedule debug a b c d";
}

void TestLogFile::line()
{
    QFETCH(QByteArray, category);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A fixed time lets the expected lines be written out in full; its 67 milliseconds must be
    // padded to .067.
    const QDateTime when(QDate(2026, 12, 21), QTime(3, 4, 5, 67));
    // The row without a category passes a null pointer, not an empty text, and the line must then
    // say "default".
    QCOMPARE(FormatLogLine(when, category.isEmpty() ? nullptr : category.constData(), QtMsgType(type), text),
             expected);
}

void TestLogFile::rotatesBySize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state/subclock/subclock.log"); // folders made as needed
    // 3 files of at most 100 bytes; each line is 10 bytes with its newline.
    {
        // The block ends this object's life, so the second LogFile below starts from the files on
        // disk alone, as a new run would.
        LogFile log(path, 100, 3);
        for (int n = 0; n < 45; ++n)
            log.writeLine(QStringLiteral("line %1").arg(n, 4, 10, QLatin1Char('0')));
    }
    // Ten lines a file: the newest 5 in the file, the 10 before in .1, the 10 before those in .2;
    // none older.
    QStringList expected;
    for (int n = 20; n < 45; ++n)
        expected << QStringLiteral("line %1").arg(n, 4, 10, QLatin1Char('0'));
    // Joined from the oldest file to the newest, so one comparison finds a line that is lost,
    // doubled or out of order.
    QCOMPARE(linesOf(path + ".2") + linesOf(path + ".1") + linesOf(path), expected);
    QVERIFY(!QFile::exists(path + ".3"));
    for (const QString& f : {path, path + ".1", path + ".2"})
        QVERIFY2(QFileInfo(f).size() <= 100, qPrintable(f));

    // A program started again appends, and rotates as it goes on.
    LogFile again(path, 100, 3);
    for (int n = 45; n < 51; ++n)
        again.writeLine(QStringLiteral("line %1").arg(n, 4, 10, QLatin1Char('0')));
    QCOMPARE(linesOf(path), QStringList{"line 0050"});
    QCOMPARE(linesOf(path + ".1").first(), QStringLiteral("line 0040"));
    QCOMPARE(linesOf(path + ".1").last(), QStringLiteral("line 0049"));
}

void TestLogFile::linesLostAreSaidOnceTheFileIsBack()
{
    QTemporaryDir dir;
    // A file where the log's folder should be: the folder cannot be made.
    const QString blocker = dir.filePath("state");
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString path = blocker + "/subclock/subclock.log";
    LogFile log(path);
    log.writeLine("one");
    log.writeLine("two");
    QCOMPARE(log.linesLost(), 2);

    QVERIFY(QFile::remove(blocker));
    // This write makes the folder and the file that the earlier ones could not. The notice goes in
    // ahead of "three", and the texts "one" and "two" are not kept for later.
    log.writeLine("three");
    QCOMPARE(log.linesLost(), 0);
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(" subclock.app warning 2 lines of the log were lost"), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("three"));
}

void TestLogFile::fullDiskDoesNotStopTheCaller()
{
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    // On Linux this device opens normally and fails each write as a full disk does. A line left in
    // a buffer would pass for written, so the count of 1000 needs the failure to be seen line by
    // line.
    LogFile log("/dev/full");
    for (int n = 0; n < 1000; ++n)
        log.writeLine("frame");
    QCOMPARE(log.linesLost(), 1000);
}

void TestLogFile::qtMessagesByCategory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("subclock.log");
    LogFile log(path);
    {
        LogHandlerScope scope(&log);
        // Turns off the info level of one category and leaves its warnings on, so "not wanted" is
        // dropped and "failed" is logged.
        QLoggingCategory::setFilterRules("subclock.channels.info=false");
        qCInfo(lcSchedule) << "loaded";
        qCInfo(lcChannels) << "not wanted";
        qCWarning(lcChannels) << "failed";
    }
    qCInfo(lcSchedule) << "after the scope";
    // Read while the log object is still alive, so its lines must have reached the file without
    // waiting for it to be closed. "after the scope" is missing because the handler ended with the
    // block.
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression form(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    QVERIFY2(form.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(" subclock.schedule info loaded"), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(" subclock.channels warning failed"), qPrintable(lines[1]));
}

// A path that is no regular file is not written: a FIFO without a reader would hold the program
// at its first line (before its first frame, deaf to SIGTERM), one with a reader would carry the
// history away, a device or a folder keeps none. The caller goes on; each line counts as lost.
void TestLogFile::noRegularFileHoldsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO nobody reads") << "fifo";
    QTest::newRow("FIFO with a reader") << "fifo read";
    QTest::newRow("device") << "device";
#endif
}

void TestLogFile::noRegularFileHoldsNothing()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("subclock.log");
#ifdef Q_OS_UNIX
    int reader = -1;
    if (kind.startsWith("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "fifo read")
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    }
    if (kind == "device")
        path = "/dev/null";
#endif
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    LogFile log(path);
    for (int n = 0; n < 100; ++n)
        log.writeLine("frame");
    QCOMPARE(log.linesLost(), 100);
#ifdef Q_OS_UNIX
    if (reader >= 0) {
        char byte;
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0)); // nothing came, and no writer is left
        ::close(reader);
    }
#endif
}

// Of one message, a few lines a second; the rest are one line with their count once the
// message's second is over. Another message is not held back by it.
void TestLogFile::floodOfOneMessage()
{
    LogRateLimit limit;
    QList<LogRateLimit::Suppressed> ended;
    int admitted = 0;
    for (int i = 0; i < 1000; ++i) // 1000 in 999 ms
        admitted += limit.admit("subclock.channels", QtWarningMsg, "connection refused", i, &ended);
    QCOMPARE(admitted, LogRateLimit::kLinesPerWindow);
    QVERIFY(ended.isEmpty());
    QVERIFY(limit.admit("subclock.channels", QtInfoMsg, "connection refused", 999, &ended)); // another level
    QVERIFY(limit.admit("subclock.app", QtWarningMsg, "connection refused", 999, &ended)); // another category

    // The next second: the count first, then the message again.
    QVERIFY(limit.admit("subclock.channels", QtWarningMsg, "connection refused", 1000, &ended));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].count, quint64(995));
    QCOMPARE(ended[0].category, QByteArray("subclock.channels"));
    QCOMPARE(ended[0].type, QtWarningMsg);
    QCOMPARE(ended[0].line(), QString("995 similar lines suppressed: connection refused"));

    // A flood that stops: its count comes with the next message of any kind after its second,
    // or at the end.
    ended.clear();
    for (int i = 0; i < 10; ++i)
        limit.admit("subclock.channels", QtWarningMsg, "connection refused", 1500, &ended);
    QVERIFY(ended.isEmpty());
    QVERIFY(limit.admit("subclock.app", QtInfoMsg, "stop requested", 2100, &ended));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].count, quint64(6)); // one went through at 1000, four at 1500
    for (int i = 0; i < 8; ++i)
        limit.admit("subclock.app", QtInfoMsg, "stop requested", 2200, &ended);
    const QList<LogRateLimit::Suppressed> open = limit.drain();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open[0].line(), QString("4 similar lines suppressed: stop requested"));
}

// The program's handler: 15,000 lines of one message leave a few lines a second in the file and
// the count of the rest, and every one of them is accounted for.
void TestLogFile::floodThroughTheHandler()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("subclock.log");
    LogFile log(path);
    constexpr int kFlood = 15000;
    QElapsedTimer took;
    took.start();
    {
        LogHandlerScope scope(&log);
        QLoggingCategory::setFilterRules("subclock.channels.warning=true");
        for (int i = 0; i < kFlood; ++i)
            qCWarning(lcChannels) << "frame not sent";
        qCInfo(lcApp) << "after the flood";
    }
    const qint64 seconds = took.elapsed() / 1000 + 1;
    const QStringList lines = linesOf(path);
    const QStringList frames = lines.filter(" subclock.channels warning frame not sent");
    QVERIFY2(frames.size() <= LogRateLimit::kLinesPerWindow * (seconds + 1),
             qPrintable(QString("%1 lines in %2 s").arg(lines.size()).arg(seconds)));
    qint64 counted = 0;
    for (const QString& l : lines.filter(" similar lines suppressed: ")) {
        QVERIFY2(l.contains(" subclock.channels warning ") &&
                     l.endsWith(" similar lines suppressed: frame not sent"),
                 qPrintable(l));
        counted += l.section(" warning ", 1).section(' ', 0, 0).toLongLong();
    }
    QCOMPARE(frames.size() + counted, qint64(kFlood));
    QVERIFY(lines.filter(" subclock.app info after the flood").size() == 1);
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_logfile.moc"
