// The data file and the settings file on a file system that is full, or has one page left:
// the save fails, the operator is told, the old file stays whole and nothing is left beside
// it; once there is room again, the next save writes everything. The file system is a tmpfs
// of a few pages, mounted in a mount namespace of the test's own child process, so nothing
// outside the test sees it.
#include "expectedtexts.h"
#include "faultfixture.h"
#include "platform/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace faults;

namespace {

// The parent test sets both variables and starts this same executable again; main takes a set case
// variable as the sign that it is the child and must run one case.
const char* const kDirVariable = "SUBCLOCK_FULLDISK_DIR";
const char* const kCaseVariable = "SUBCLOCK_FULLDISK_CASE";
// The unit for the filler's writes, for the space given back and for the tmpfs size. The exact
// check in fill holds only while the file system hands out space in units of this size.
constexpr qint64 kPage = 4096;
// Start, duration and end of each slot, in the form slotTexts gives back, so that the loaded table
// can be compared directly: 08:00:00 plus 01:00:00 ends at 9:00:00, without a leading zero.
const QStringList kTwo{"08:00:00|01:00:00|9:00:00", "12:00:00|00:30:00|12:30:00"};

// An unreadable file yields a marker instead of an empty array, so it cannot pass for an empty
// file in a comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries count too, so a temporary file left behind shows up whatever its name.
// The order is by name with case respected, so "QVR2024.ini" comes before "filler" in the expected
// lists.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Fills the file system of dir up to the last byte, then gives pagesFree pages back.
QString fill(const QString& dir, int pagesFree)
{
    const QByteArray filler = QFile::encodeName(dir + QStringLiteral("/filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create the filler");
    const QByteArray block(kPage, 'f');
    qint64 size = 0;
    // A write may be cut short near the end, so the bytes really written are added up; the loop
    // ends at the first write that stores nothing.
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n <= 0)
            break;
        size += n;
    }
    // Cutting the filler's tail frees whole pages: with pagesFree 1 the file ends 4096 bytes
    // earlier, with 0 it keeps its length.
    const bool truncated = ::ftruncate(fd, qMax<qint64>(0, size - pagesFree * kPage)) == 0;
    ::close(fd);
    struct statvfs vfs;
    if (!truncated || ::statvfs(filler.constData(), &vfs) != 0)
        return QStringLiteral("cannot measure the file system");
    // The free space must match exactly, otherwise the case would run under another condition than
    // its row names.
    const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    if (free != pagesFree * kPage)
        return QStringLiteral("%1 bytes free instead of %2").arg(free).arg(pagesFree * kPage);
    return {};
}

// Another section larger than a page, so that one free page cannot hold the new file.
QByteArray otherSection()
{
    QByteArray s = "[other]\n";
    // Stops at the first line that takes the text to 6000 bytes or more, past one page of 4096.
    // The text is the same on each call, so a later call can serve as the expected content.
    for (int i = 0; s.size() < 6000; ++i)
        s += "keep" + QByteArray::number(i) + "=the operator's own line\n";
    return s;
}

// Returns an empty string on success, otherwise the first expectation that did not hold. The file
// is written and loaded before the disk is filled, so that only the save meets the lack of space.
QString dataFileCase(const QString& dir, int pagesFree)
{
    const QString path = dir + QStringLiteral("/schedule.ini");
    const QByteArray before = dataFile(kTwo, otherSection());
    if (!writeBytes(path, before))
        return QStringLiteral("cannot write %1").arg(path);
    Window w(path);
    if (slotTexts(w.form->scheduleSession().table()) != kTwo)
        return QStringLiteral("the schedule did not load");
    if (const QString why = fill(dir, pagesFree); !why.isEmpty())
        return why;

    w.addSlot(QStringLiteral("14:00:00"), QStringLiteral("00:10:00"));
    // Exactly one box is expected, and the list keeps growing over the window's life: a size still
    // at 1 after the second change means that save raised no error.
    if (w.errors() != QStringList{ExpectedText::kUnableToWrite + path})
        return QStringLiteral("boxes: %1").arg(w.errors().join(" / "));
    if (readAll(path) != before)
        return QStringLiteral("the data file changed: %1 bytes now").arg(readAll(path).size());
    if (entries(dir) != QStringList{"filler", "schedule.ini"})
        return QStringLiteral("left in the folder: %1").arg(entries(dir).join(" "));
    // Two loaded slots and the new one: a failed save must not undo the change in memory.
    if (w.form->scheduleSession().table().SlotCount != 3)
        return QStringLiteral("the table lost the new slot");

    // Room again: the next change saves the whole table, the other section as it was.
    QFile::remove(dir + QStringLiteral("/filler"));
    w.addSlot(QStringLiteral("16:00:00"), QStringLiteral("00:20:00"));
    if (w.errors().size() != 1)
        return QStringLiteral("the save failed with room: %1").arg(w.errors().join(" / "));
    // The table now holds 2 + 1 + 1 = 4 slots, so this one save must also bring the slot that
    // could not be written before.
    if (slotsOnDisk(path) != slotTexts(w.form->scheduleSession().table()) ||
        w.form->scheduleSession().table().SlotCount != 4)
        return QStringLiteral("on disk: %1").arg(slotsOnDisk(path).join(" "));
    if (!readAll(path).startsWith(otherSection()))
        return QStringLiteral("the other section was lost");
    return {};
}

QString settingsCase(const QString& dir, int pagesFree)
{
    const QString path = dir + QStringLiteral("/QVR2024.ini");
    QSettingsStore store(path);
    // a long line of the operator's own, so that the file needs more than one page
    if (!store.writeString(QStringLiteral("note"), QString(6000, u'注')) ||
        !store.writeString(QStringLiteral("qvrszwj"), dir + QStringLiteral("/none.ini")) ||
        !store.writeString(QStringLiteral("mbip"), QStringLiteral("127.0.0.1")) ||
        !store.writeString(QStringLiteral("mbdkh"), QStringLiteral("5000")))
        return QStringLiteral("cannot write the settings");
    MainWindowFixture f;
    f.store = &store;
    f.prompter.strict = false;
    MainWindow& form = f.start(MainWindowFixture::StartupBoxes::Keep);
    // Taken after start-up, so that anything start-up itself may write is not mistaken for a
    // change made by the failed save.
    const QByteArray before = readAll(path);
    if (const QString why = fill(dir, pagesFree); !why.isEmpty())
        return why;

    // "打开协议端口" stores three values: one box for all of them.
    Control<QLineEdit>(form, "Edit2")->setText(QStringLiteral("5001"));
    Control<QPushButton>(form, "BitBtn1")->click();
    const QStringList expected{ExpectedText::kSettingsNotSavedTo.arg(path)};
    if (f.prompter.texts(ScriptedPrompter::Kind::Error) != expected)
        return QStringLiteral("boxes: %1").arg(f.prompter.texts(ScriptedPrompter::Kind::Error).join(" / "));
    if (readAll(path) != before)
        return QStringLiteral("the settings file changed: %1 bytes now").arg(readAll(path).size());
    if (entries(dir) != QStringList{"QVR2024.ini", "filler"})
        return QStringLiteral("left in the folder: %1").arg(entries(dir).join(" "));
    // A new store reads from the path, so the answer does not depend on what the store in use may
    // hold in memory.
    if (QSettingsStore(path).readString(QStringLiteral("mbdkh")) != QStringLiteral("5000"))
        return QStringLiteral("the old value cannot be read back");
    Control<QPushButton>(form, "BitBtn1")->click(); // closes the channel again

    QFile::remove(dir + QStringLiteral("/filler"));
    // The button works as a toggle: without the closing click before, this one would close the
    // channel instead of opening it and saving. The edit still holds 5001, and the unchanged list
    // of boxes shows that no second error came.
    Control<QPushButton>(form, "BitBtn1")->click();
    if (f.prompter.texts(ScriptedPrompter::Kind::Error) != expected)
        return QStringLiteral("the save failed with room");
    QSettingsStore again(path);
    if (again.readString(QStringLiteral("mbdkh")) != QStringLiteral("5001") ||
        again.readString(QStringLiteral("note")) != QString(6000, u'注'))
        return QStringLiteral("the settings written with room are not all there");
    return {};
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void fullFileSystem_data();
    void fullFileSystem();
};

void TestFullDisk::fullFileSystem_data()
{
    // Each scenario is a word and a number parted by a space: main splits "data 1" into the data
    // file case and one free page.
    QTest::addColumn<QString>("scenario");
    QTest::newRow("data file, nothing free") << "data 0";
    QTest::newRow("data file, one page free") << "data 1";
    QTest::newRow("settings, nothing free") << "settings 0";
    QTest::newRow("settings, one page free") << "settings 1";
}

void TestFullDisk::fullFileSystem()
{
    QFETCH(QString, scenario);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare (util-linux) is not installed");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());

    // As root a mount namespace is enough; otherwise a user namespace makes us root in it.
    QStringList arguments;
    if (::geteuid() != 0)
        arguments << QStringLiteral("--map-root-user");
    // Private propagation keeps the mount from spreading back to the parent's namespace, and it
    // goes away with the child, so no unmount is needed. After the script, "sh" becomes $0, the
    // mount point $1 and this executable $2; as arguments, paths with spaces stay whole. The size
    // is 16 * 4096 = 65536 bytes, and exec makes the test program's exit code the one the parent
    // sees.
    arguments << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
              << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral(
                     "mount -t tmpfs -o size=%1 tmpfs \"$1\" || exit 77; echo mounted; exec \"$2\"")
                     .arg(16 * kPage)
              << QStringLiteral("sh") << mountPoint.path() << QCoreApplication::applicationFilePath();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kDirVariable), mountPoint.path());
    env.insert(QString::fromLatin1(kCaseVariable), scenario);
    child.setProcessEnvironment(env);
    child.start(unshare, arguments);
    QVERIFY2(child.waitForFinished(120000), "the child did not end");
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    // The word is printed only once the mount has succeeded. Without it the environment is at
    // fault and the test is skipped; after it, a bad exit is a real failure.
    if (!out.contains(QStringLiteral("mounted")))
        QSKIP(qPrintable(QStringLiteral("no tmpfs in a mount namespace of our own here: ") + err));
    // The exit code means something only after a normal exit, so the status is checked first; the
    // message is the reason the child wrote to stderr.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(err));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The child runs its case without QTest and reports through its exit code and stderr. The
    // application object is already there, since both cases create windows.
    if (qEnvironmentVariableIsSet(kCaseVariable)) {
        const QStringList c = qEnvironmentVariable(kCaseVariable).split(u' ');
        const QString dir = qEnvironmentVariable(kDirVariable);
        const int pagesFree = c.value(1).toInt();
        const QString failure =
            c.value(0) == QLatin1String("data") ? dataFileCase(dir, pagesFree) : settingsCase(dir, pagesFree);
        if (!failure.isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
        return 0;
    }
    TestFullDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults_fulldisk.moc"
