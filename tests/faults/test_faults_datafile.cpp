// The data file's folder goes away, turns read-only, or a directory takes the file's place
// while the program runs: every change made meanwhile stays in the table, the operator is told
// each time the file cannot be written, and the first save after the cause is gone writes all.
#include "faultfixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace faults;

namespace {

const QStringList kTwo{"08:00:00|01:00:00|9:00:00", "12:00:00|00:30:00|12:30:00"};
const QString kFirst = QStringLiteral("14:00:00|00:10:00|14:10:00");
const QString kSecond = QStringLiteral("16:00:00|00:20:00|16:20:00");
const char* const kChildVariable = "SUBCLOCK_FAULTS_READONLY_DIR";

enum class Fault { FolderDeleted, FileBecomesDirectory, FolderReadOnly, FileReadOnly };

// Puts the fault in place; the second function takes it away again.
void applyFault(Fault fault, const QString& folder, const QString& file)
{
    switch (fault) {
    case Fault::FolderDeleted:
        QDir(folder).removeRecursively();
        break;
    case Fault::FileBecomesDirectory:
        QFile::remove(file);
        QDir().mkpath(file);
        break;
    case Fault::FolderReadOnly:
#ifdef Q_OS_UNIX
        ::chmod(QFile::encodeName(folder).constData(), 0555);
#endif
        break;
    case Fault::FileReadOnly:
        // the read-only attribute on Windows
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        break;
    }
}

void removeFault(Fault fault, const QString& folder, const QString& file)
{
    switch (fault) {
    case Fault::FolderDeleted:
        QDir().mkpath(folder);
        break;
    case Fault::FileBecomesDirectory:
        QDir(file).removeRecursively();
        break;
    case Fault::FolderReadOnly:
#ifdef Q_OS_UNIX
        ::chmod(QFile::encodeName(folder).constData(), 0755);
#endif
        break;
    case Fault::FileReadOnly:
        QFile::setPermissions(file,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        break;
    }
}

// The whole story for one fault; the first failed check comes back as its text.
QString runScenario(Fault fault, const QString& folder)
{
    const QString file = folder + QStringLiteral("/schedule.ini");
    if (!QDir().mkpath(folder) || !writeBytes(file, dataFile(kTwo)))
        return QStringLiteral("cannot prepare %1").arg(file);
    Window w(file);
    if (slotTexts(w.form->scheduleSession().table()) != kTwo)
        return QStringLiteral("the schedule did not load");

    applyFault(fault, folder, file);
    const QStringList onDiskBefore = slotsOnDisk(file);
    w.addSlot(QStringLiteral("14:00:00"), QStringLiteral("00:10:00"));
    const QString unable = ExpectedText::kUnableToWrite + file;
    if (w.errors() != QStringList{unable})
        return QStringLiteral("boxes after the first change: %1").arg(w.errors().join(" / "));
    if (slotTexts(w.form->scheduleSession().table()) != kTwo + QStringList{kFirst})
        return QStringLiteral("the table lost the change: %1")
            .arg(slotTexts(w.form->scheduleSession().table()).join(" "));
    if (slotsOnDisk(file) != onDiskBefore)
        return QStringLiteral("the file changed although the save failed");

    // A second change while the fault lasts fails the same way and is kept too.
    w.addSlot(QStringLiteral("16:00:00"), QStringLiteral("00:20:00"));
    if (w.errors() != QStringList{unable, unable})
        return QStringLiteral("boxes after the second change: %1").arg(w.errors().join(" / "));

    // Once the file can be written, the next change saves the whole table.
    removeFault(fault, folder, file);
    w.pickRow(1);
    Control<QAction>(*w.form, "N1")->trigger(); // delete the first slot
    if (w.errors().size() != 2)
        return QStringLiteral("the save failed after the fault was gone: %1").arg(w.errors().join(" / "));
    const QStringList expected{kTwo[1], kFirst, kSecond};
    if (slotTexts(w.form->scheduleSession().table()) != expected)
        return QStringLiteral("table: %1").arg(slotTexts(w.form->scheduleSession().table()).join(" "));
    if (slotsOnDisk(file) != expected)
        return QStringLiteral("file: %1").arg(slotsOnDisk(file).join(" "));
    // Where the file itself survived, so did the rest of it.
    QFile f(file);
    const bool fileSurvived = fault == Fault::FolderReadOnly || fault == Fault::FileReadOnly;
    if (fileSurvived && (!f.open(QIODevice::ReadOnly) || !f.readAll().startsWith("[other]\nkeep=1\n")))
        return QStringLiteral("the file's other section was lost");
    return {};
}

#ifdef Q_OS_UNIX
// Root writes through permission bits: the read-only cases run in a child process under an
// ordinary user. Empty when that is possible, else why not.
QString childCommand(QString* program, QStringList* arguments)
{
    *program = QCoreApplication::applicationFilePath();
    *arguments = {};
    if (::geteuid() != 0)
        return {}; // permissions already apply to us
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return QStringLiteral("running as root and setpriv is not installed");
    *arguments = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=-all"), *program};
    *program = setpriv;
    return {};
}
#endif

} // namespace

class TestDataFileFaults : public QObject {
    Q_OBJECT
private slots:
    void faultWhileRunning_data();
    void faultWhileRunning();
    void readOnly_data();
    void readOnly();
};

void TestDataFileFaults::faultWhileRunning_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("folder deleted") << int(Fault::FolderDeleted);
    QTest::newRow("file replaced by a directory") << int(Fault::FileBecomesDirectory);
}

void TestDataFileFaults::faultWhileRunning()
{
    QFETCH(int, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString failure = runScenario(Fault(fault), dir.filePath(QStringLiteral("data")));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestDataFileFaults::readOnly_data()
{
    QTest::addColumn<int>("fault");
#ifdef Q_OS_UNIX
    // A read-only folder stops nobody from writing its files on Windows.
    QTest::newRow("folder becomes read-only") << int(Fault::FolderReadOnly);
#endif
    QTest::newRow("file becomes read-only") << int(Fault::FileReadOnly);
}

void TestDataFileFaults::readOnly()
{
    QFETCH(int, fault);
#ifdef Q_OS_WIN
    // The read-only attribute binds every user: no child process needed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString failure = runScenario(Fault(fault), dir.filePath(QStringLiteral("data")));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
#else
    QString program;
    QStringList arguments;
    if (const QString why = childCommand(&program, &arguments); !why.isEmpty())
        QSKIP(qPrintable(why));

    // A folder the child's user may write: under /tmp, which every user can reach.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/subclock-readonly-XXXXXX"));
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), folder);
    env.insert(QStringLiteral("SUBCLOCK_FAULTS_READONLY_KIND"), QString::number(fault));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    QVERIFY2(child.waitForFinished(60000), "the child did not end");
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    if (child.exitCode() == 77)
        QSKIP(qPrintable(QStringLiteral("the child could not start as another user: ") + err));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(err));
    // What the child saved is on disk for us too.
    QCOMPARE(slotsOnDisk(folder + QStringLiteral("/schedule.ini")), (QStringList{kTwo[1], kFirst, kSecond}));
#endif
}

int main(int argc, char** argv)
{
#ifdef Q_OS_UNIX
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        QApplication app(argc, argv);
        const QString folder = qEnvironmentVariable(kChildVariable);
        const Fault fault = Fault(qEnvironmentVariableIntValue("SUBCLOCK_FAULTS_READONLY_KIND"));
        // Our user must not get past the permission bits, or the case proves nothing.
        if (::geteuid() == 0 || ::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
            fprintf(stderr, "uid %d, folder writable: %d\n", int(::geteuid()),
                    ::access(QFile::encodeName(folder).constData(), W_OK) == 0);
            return 77;
        }
        const QString failure = runScenario(fault, folder);
        if (!failure.isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
        return 0;
    }
#endif
    QApplication app(argc, argv);
    TestDataFileFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults_datafile.moc"
