// The program is killed again and again while it saves the schedule: afterwards the data file
// holds the one schedule or the other, whole, and the rest of the file as it was.
#include "faultfixture.h"
#include "platform/inifile.h"
#include "schedulepair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace faults;

namespace {

constexpr int kSlots = 40;
constexpr int kKills = 40;
const QByteArray kOther = "[other]\nkeep=1\n" + ("note=" + QByteArray(1000, 'x') + "\n").repeated(32);

#ifdef Q_OS_LINUX
// Tells when anything in a folder is created or written, so that a kill can be aimed at the
// moment the save writes, however quick or slow the machine is.
struct FolderWrites {
    int fd = -1;
    explicit FolderWrites(const QString& folder)
    {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 &&
            ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MODIFY) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FolderWrites()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void drain()
    {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }
    // Waits for the next write; false when none came in time.
    bool next(int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        drain();
        return true;
    }
};
#endif

} // namespace

class TestSaveKill : public QObject {
    Q_OBJECT
private slots:
    void killedWhileSaving();
};

void TestSaveKill::killedWhileSaving()
{
#ifndef Q_OS_LINUX
    QSKIP("aims its kills with inotify");
#else
    const QString saver = QCoreApplication::applicationDirPath() + QStringLiteral("/faults_saver");
    QVERIFY2(QFile::exists(saver), qPrintable(saver));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("schedule.ini"));
    const QStringList old = slotTexts(pairTable(0, kSlots));
    const QStringList fresh = slotTexts(pairTable(1, kSlots));
    QVERIFY(writeBytes(path, dataFile(old, kOther)));
    FolderWrites writes(dir.path());
    QVERIFY(writes.fd >= 0);
    auto& random = *QRandomGenerator::global();
    // The saver's own scratch folder goes with it at each kill: inside ours, so that the kills
    // leave nothing behind in the system's temporary folder.
    const QString scratch = QDir(dir.path()).filePath(QStringLiteral("saver-tmp"));
    QVERIFY(QDir().mkpath(scratch));
    QProcessEnvironment saverEnvironment = QProcessEnvironment::systemEnvironment();
    saverEnvironment.insert(QStringLiteral("TMPDIR"), scratch);

    int oldSeen = 0;
    int freshSeen = 0;
    for (int k = 0; k < kKills; ++k) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setProcessEnvironment(saverEnvironment);
        p.start(saver, {path, QString::number(kSlots)});
        QVERIFY2(p.waitForStarted(10000), "the saver did not start");
        // A few whole saves first.
        const int saves = 1 + random.bounded(3);
        QElapsedTimer clock;
        int seen = 0;
        while (seen < saves) {
            if (!p.canReadLine())
                QVERIFY2(p.waitForReadyRead(30000), "the saver stopped saving");
            while (p.canReadLine() && seen < saves) {
                QCOMPARE(p.readLine(), QByteArray("saved\n"));
                if (++seen == 1)
                    clock.start();
            }
        }
        if (k % 2 == 0) {
            // Half the kills go in as the next save writes its file, after a random number of
            // its writes.
            writes.drain();
            for (int w = random.bounded(3); w >= 0; --w)
                QVERIFY2(writes.next(30000), "the saver wrote nothing");
        } else {
            // The others at any moment of the next save or two.
            const qint64 perSaveUs = qMax<qint64>(100, clock.nsecsElapsed() / 1000 / qMax(1, seen - 1));
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(2 * perSaveUs)));
        }
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, "the saver ended on its own");

        const QStringList onDisk = slotsOnDisk(path);
        QVERIFY2(onDisk == old || onDisk == fresh,
                 qPrintable(QStringLiteral("after kill %1 the file holds %2 slots: %3")
                                .arg(k)
                                .arg(onDisk.size())
                                .arg(onDisk.mid(0, 3).join(" "))));
        (onDisk == old ? oldSeen : freshSeen)++;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll().startsWith(kOther), "the other section was lost");
    }
    // A kill between the writing and the renaming leaves the half-made copy beside the file;
    // the next start and every save remove it, so at most the last kill's is left.
    const auto copies = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() - 1; };
    qInfo("%d kills left the old schedule, %d the new one; %lld unfinished copies beside the file", oldSeen,
          freshSeen, qlonglong(copies()));
    QVERIFY(copies() <= 1);
    IniFile next(path);
    QVERIFY(next.load());
    QCOMPARE(copies(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestSaveKill)
#include "test_faults_savekill.moc"
