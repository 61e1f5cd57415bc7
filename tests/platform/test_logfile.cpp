// The log file: its line, its rotation by size, lines that cannot be written, and Qt's messages
// through it, categories and rules included.
#include "platform/logcategories.h"
#include "platform/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

class TestLogFile : public QObject {
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void rotatesBySize();
    void linesLostAreSaidOnceTheFileIsBack();
    void fullDiskDoesNotStopTheCaller();
    void qtMessagesByCategory();
    // QtTest runs this after each test function and each data row, failed ones too. Filter rules
    // belong to the whole process, so the rule set in qtMessagesByCategory() would otherwise
    // outlive that test.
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

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_logfile.moc"
