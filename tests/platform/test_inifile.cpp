/*
 * Checks an INI reader and editor on two levels. The parsing cases hand text to setContent and
 * compare single values or the whole of content(), so they need no file. The load and flush cases
 * each work in a temporary folder of their own, which is removed when the case ends. Where a case
 * has a _data partner, Qt Test runs that first and then the case once for each row. Throughout,
 * lookups ignore case and the first match wins, while edits must leave the other lines byte for
 * byte as they were.
 */
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

// Each case builds its own IniFile, so none depends on what another left behind or on the order
// they run in.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void readsLikeProfileStrings_data();
    void readsLikeProfileStrings();
    void readInteger_data();
    void readInteger();
    void writeKeepsEveryOtherLine();
    void eraseSectionThenWrite();
    void editsAreReadBack();
    void bigFileKeepsEveryLine();
    void loadMissingFileIsEmpty();
    void loadDirectoryFails();
    void flushReplacesTheFile();
    void flushToMissingFolderFails();
    void leftoverCopiesAreRemoved_data();
    void leftoverCopiesAreRemoved();
};

namespace {
// One text with the awkward spots together: a section name twice in different case, a key twice,
// blanks around a name and a value, a comment and an empty line. Two other cases spell out the
// whole text expected after an edit, so a change here must be made there too. The CRLF ends also
// show which line end an added line gets.
const QByteArray kSample = "; a comment the operator wrote\r\n"
                           "[Other]\r\n"
                           "qvrzs=99\r\n"
                           "\r\n"
                           "[QVR2024]\r\n"
                           "  QVRZS =  2  \r\n"
                           "qvrkb1= 19:00:00\r\n"
                           "qvrkb1=20:00:00\r\n"
                           "[qvr2024]\r\n"
                           "qvrkb2=21:00:00\r\n";
}

void TestIniFile::readsLikeProfileStrings_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("names match without regard to case, blanks trimmed") << "qvr2024"
                                                                        << "qvrzs"
                                                                        << "2";
    // The second qvrkb1 line holds 20:00:00 and must stay hidden behind the first.
    QTest::newRow("first key of a name wins") << "QVR2024"
                                              << "QVRKB1"
                                              << "19:00:00";
    // qvrkb2 stands only under the second header, [qvr2024]. Sections of one name are not merged,
    // so the default comes back.
    QTest::newRow("only the first section of a name is read") << "qvr2024"
                                                              << "qvrkb2"
                                                              << "<none>";
    QTest::newRow("other section") << "other"
                                   << "qvrzs"
                                   << "99";
    QTest::newRow("missing section") << "nothing"
                                     << "qvrzs"
                                     << "<none>";
}

void TestIniFile::readsLikeProfileStrings()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    IniFile ini;
    ini.setContent(kSample);
    QCOMPARE(ini.readString(section, key, "<none>"), expected);
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << QByteArray("12") << 12;
    QTest::newRow("hexadecimal") << QByteArray("0x3") << 3;
    QTest::newRow("upper-case hexadecimal") << QByteArray("0X1F") << 31;
    QTest::newRow("negative") << QByteArray("-4") << -4;
    // From here on -7 is the default that readInteger passes in, not a parsed value. The whole
    // value must be a number: "3 slots" gives the default and not 3, and a key with nothing after
    // its equals sign gives the default and not 0.
    QTest::newRow("not a number") << QByteArray("abc") << -7;
    QTest::newRow("trailing text") << QByteArray("3 slots") << -7;
    QTest::newRow("empty") << QByteArray("") << -7;
    // Beyond the largest 32-bit int, 2147483647: the default is given, not a wrapped or clamped
    // number.
    QTest::newRow("too large") << QByteArray("99999999999") << -7;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    IniFile ini;
    ini.setContent("[s]\nk=" + value + "\n");
    QCOMPARE(ini.readInteger("s", "k", -7), expected);
    QCOMPARE(ini.readInteger("s", "missing", -7), -7);
}

void TestIniFile::writeKeepsEveryOtherLine()
{
    IniFile ini;
    ini.setContent(kSample);
    // Changes the line that a read would return, the first qvrkb1. The later one keeps 20:00:00,
    // and the blank that stood before the old value goes with it.
    ini.writeString("qvr2024", "qvrkb1", "07:05:00");
    // A new key joins the end of its section's keys, ahead of the empty line that parts it from
    // the next header.
    ini.writeString("OTHER", "new", "x");
    const QByteArray expected = "; a comment the operator wrote\r\n"
                                "[Other]\r\n"
                                "qvrzs=99\r\n"
                                "new=x\r\n"
                                "\r\n"
                                "[QVR2024]\r\n"
                                "  QVRZS =  2  \r\n"
                                "qvrkb1=07:05:00\r\n"
                                "qvrkb1=20:00:00\r\n"
                                "[qvr2024]\r\n"
                                "qvrkb2=21:00:00\r\n";
    QCOMPARE(ini.content(), expected);
}

void TestIniFile::eraseSectionThenWrite()
{
    IniFile ini;
    ini.setContent(kSample);
    // Both spellings of the section must go. If only the first went, the second would become the
    // first match and its qvrkb2 would suddenly be readable.
    ini.eraseSection("qvr2024");
    QVERIFY(!ini.hasSection("QVR2024"));
    // The section is created anew at the end, with its header spelled as in this call, no longer
    // [QVR2024].
    ini.writeInteger("qvr2024", "qvrzs", 0);
    QCOMPARE(
        ini.content(),
        QByteArray("; a comment the operator wrote\r\n[Other]\r\nqvrzs=99\r\n\r\n[qvr2024]\r\nqvrzs=0\r\n"));
}

// Reads after writes see what a fresh read of the written text would see.
void TestIniFile::editsAreReadBack()
{
    IniFile ini;
    // Lines end in LF here, so added lines must too. The second section, [A], has its own k and
    // new, which the writes below must neither find nor change.
    ini.setContent("[a]\nk=1\n\n  \n[b]\nx=0\n[A]\nk=2\nnew=late\n");
    ini.writeString("A", "new", "first"); // into the first [a], before its blank lines
    ini.writeString("a", "K", "3");       // the first k of the first [a]
    ini.writeString("b", "x", "4");
    ini.writeString("c", "y", "5"); // a new section at the end
    ini.writeString("C", "z", "6"); // found again in any case
    // The key keeps the spelling it has in the text: writing "K" gives k=3. Likewise z=6 goes
    // under the existing [c] although the write named "C".
    const QByteArray expected = "[a]\nk=3\nnew=first\n\n  \n[b]\nx=4\n[A]\nk=2\nnew=late\n[c]\ny=5\nz=6\n";
    QCOMPARE(ini.content(), expected);
    IniFile fresh;
    fresh.setContent(expected);
    // The edited object and a fresh parse of the same text must answer alike, so anything
    // remembered from before an edit and now out of date would show here.
    for (IniFile* f : {&ini, &fresh}) {
        QCOMPARE(f->readString("a", "new"), QString("first"));
        QCOMPARE(f->readInteger("A", "k"), 3);
        QCOMPARE(f->readString("c", "z"), QString("6"));
    }
    // erasing takes every section of the name; the next write starts a new one at the end
    ini.eraseSection("a");
    QCOMPARE(ini.readString("a", "k", "<none>"), QString("<none>"));
    ini.writeString("a", "k", "7");
    QCOMPARE(ini.content(), QByteArray("[b]\nx=4\n[c]\ny=5\nz=6\n[a]\nk=7\n"));
    QCOMPARE(ini.readString("A", "K"), QString("7"));
}

// 125,000 other sections around the schedule's: every slot is read, and rewriting the
// schedule keeps every other byte.
void TestIniFile::bigFileKeepsEveryLine()
{
    QByteArray before, after, section = "[qvr2024]\r\nqvrzs=320\r\n";
    // The sections before the schedule share one name, those after it have different names and
    // blanks around their headers. Finding the schedule by a scan from the top would pass 250,000
    // lines, and 320 slots would make that 80 million.
    for (int i = 0; i < 125000; ++i) {
        before += "[other]\r\nx=" + QByteArray::number(i) + "\r\n";
        after += " [o" + QByteArray::number(i) + "] \r\n\r\n";
    }
    for (int n = 1; n <= 320; ++n)
        section += "qvrkb" + QByteArray::number(n) + "=" + QByteArray::number(n) + "\r\n";
    IniFile ini;
    ini.setContent(before + section + after);
    QCOMPARE(ini.readInteger("qvr2024", "qvrzs"), 320);
    for (int n = 1; n <= 320; ++n)
        QCOMPARE(ini.readInteger("QVR2024", QStringLiteral("QVRKB%1").arg(n)), n);
    // The first of the 125,000 sections called "other" holds 0.
    QCOMPARE(ini.readString("other", "x"), QString("0"));
    QCOMPARE(ini.readString("o124999", "x", "<none>"), QString("<none>"));

    ini.eraseSection("qvr2024");
    ini.writeInteger("qvr2024", "qvrzs", 320);
    QByteArray rewritten = "[qvr2024]\r\nqvrzs=320\r\n";
    for (int n = 1; n <= 320; ++n) {
        // Negative values differ from the old ones, so a slot left over from before the erase
        // could not pass for a new one.
        ini.writeInteger("qvr2024", QStringLiteral("qvrkb%1").arg(n), -n);
        rewritten += "qvrkb" + QByteArray::number(n) + "=" + QByteArray::number(-n) + "\r\n";
    }
    // The schedule moves from the middle to the end, because erasing it gave up its old place; the
    // text before and after it now meets.
    QCOMPARE(ini.content(), before + after + rewritten);
}

void TestIniFile::loadMissingFileIsEmpty()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("none.ini"));
    // A file that does not exist is no failure: the load succeeds with empty text, and reads give
    // their defaults.
    QVERIFY(ini.load());
    QCOMPARE(ini.content(), QByteArray());
    QCOMPARE(ini.readInteger("qvr2024", "qvrzs"), 0);
}

void TestIniFile::loadDirectoryFails()
{
    QTemporaryDir dir;
    // A folder stands at the path, so something is there but cannot be read. That must be told
    // apart from a missing file, or the caller would take it for empty settings.
    IniFile ini(dir.path());
    const Result<> loaded = ini.load();
    QVERIFY(!loaded);
    QVERIFY(!loaded.error().isEmpty());
    QCOMPARE(ini.loadFailure(), IniFile::LoadFailure::Unreadable);
}

void TestIniFile::flushReplacesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    {
        // The enclosing block closes the file, so its bytes are written out before load reads
        // them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[keep]\nx=1\n");
    }
    IniFile ini(path);
    QVERIFY(ini.load());
    ini.writeString("qvr2024", "qvrzs", "1");
    QVERIFY(ini.flush());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[keep]\nx=1\n[qvr2024]\nqvrzs=1\n"));
    // nothing is left beside the file
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"config.ini"});
}

void TestIniFile::flushToMissingFolderFails()
{
    QTemporaryDir dir;
    // Nothing is loaded first: the write works on empty text in memory, and only flush meets the
    // missing folder, which it does not create.
    IniFile ini(dir.filePath("no/such/folder/config.ini"));
    ini.writeString("qvr2024", "qvrzs", "1");
    const Result<> flushed = ini.flush();
    QVERIFY(!flushed);
    QVERIFY(!flushed.error().isEmpty());
}

// The copies a killed save left beside the file go when the file is loaded and before each
// save: only names of our own pattern, beside that file; anything else stays.
void TestIniFile::leftoverCopiesAreRemoved_data()
{
    QTest::addColumn<bool>("byLoad"); // otherwise by a save
    QTest::newRow("load") << true;
    QTest::newRow("save") << false;
}

void TestIniFile::leftoverCopiesAreRemoved()
{
    QFETCH(bool, byLoad);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("config.ini");
    // The pattern is the file's own name, a dot and six lower-case hexadecimal digits.
    const QStringList leftovers = {"config.ini.0a1b2c", "config.ini.000000", "config.ini.ffffff"};
    // Each name misses the pattern in one way, such as five digits, seven digits, a "g", another
    // file's name, or something added before or after.
    QStringList others = {"config.ini",         "config.ini.12345",  "config.ini.1234567",
                          "config.ini.bak",     "config.ini.0a1b2g", "other.ini.0a1b2c",
                          "config.ini.0a1b2c~", "xconfig.ini.0a1b2c"};
#ifndef Q_OS_WIN
    others << "config.ini.0A1B2C"; // the copies' digits are lower case (on Windows the same name)
#endif
    for (const QString& name : leftovers + others) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name == "config.ini" ? "[keep]\nx=1\n" : QByteArray(4096, 'z'));
    }
    // Our pattern, but a folder; and a copy beside a file of the same name in a folder below.
    QVERIFY(QDir(dir.path()).mkdir("config.ini.abcdef"));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    for (const char* name : {"sub/config.ini", "sub/config.ini.123abc"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList staying = others + QStringList{"config.ini.abcdef", "sub"};
#ifdef Q_OS_UNIX
    // A copy that another save is writing now: it holds the lock on it.
    const QString busy = dir.filePath("config.ini.b05e00");
    // The name fits the pattern, so only the lock can save this copy. An flock lock belongs to the
    // open file description, so it also holds against a second open in this same process, and the
    // test can play the other save itself.
    const int busyFd = ::open(QFile::encodeName(busy).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(busyFd >= 0);
    QCOMPARE(::flock(busyFd, LOCK_EX | LOCK_NB), 0);
    staying << "config.ini.b05e00";
#endif

    IniFile ini(path);
    if (byLoad) {
        QVERIFY(ini.load());
        QCOMPARE(ini.readString("keep", "x", ""), QStringLiteral("1"));
    } else {
        // No load here, so the removal must be the work of flush alone.
        ini.writeString("qvr2024", "qvrzs", "1");
        QVERIFY(ini.flush());
    }
    staying.sort();
    // Hidden entries and folders are listed too, so a stray copy cannot go unnoticed. The lists
    // are compared place by place, hence the sorting of both.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             staying);
    QCOMPARE(QDir(dir.filePath("sub")).entryList(QDir::Files),
             QStringList({"config.ini", "config.ini.123abc"}));
#ifdef Q_OS_UNIX
    // Let go, it is a leftover like the others.
    ::close(busyFd);
    // Closing the only descriptor released the lock. In both rows it is this save that removes the
    // copy.
    QVERIFY(ini.flush());
    QVERIFY(!QFile::exists(busy));
#endif
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
