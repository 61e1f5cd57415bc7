// The stored data file path names something that is not a data file: a FIFO, a device that
// never ends, or a file far too large. Start-up goes on with the empty schedule and says why,
// and a later save does not replace what is there.
#include "expectedtexts.h"
#include "faultfixture.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace faults;

namespace {

QString notRegular(const QString& path)
{
    return ExpectedText::kDataFileNotRegular.arg(path);
}

QString tooLarge(const QString& path)
{
    return ExpectedText::kDataFileTooLarge.arg(path);
}

// A schedule of two slots, padded with another section to the given size.
QByteArray paddedDataFile(qint64 size)
{
    const QByteArray schedule = dataFile({"08:00:00|01:00:00|9:00:00", "12:00:00|00:30:00|12:30:00"}, {});
    QByteArray other = "[padding]\n";
    while (other.size() + schedule.size() + 5 <= size)
        other += "x=1\n";
    other += QByteArray(size - other.size() - schedule.size() - 1, ';') + '\n';
    return other + schedule;
}

// Should the program open the FIFO and wait for a writer, this one comes after a generous
// while and writes a schedule: the start-up then ends and the checks tell what went wrong.
class FifoRescue {
public:
    explicit FifoRescue(const QString& fifo) : m_fifo(QFile::encodeName(fifo))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; }))
                return;
            const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                const QByteArray data = dataFile({"08:00:00|01:00:00|9:00:00"});
                (void)!::write(fd, data.constData(), size_t(data.size()));
                ::close(fd);
                rescued = true;
            }
        });
    }
    ~FifoRescue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    std::atomic<bool> rescued = false;

private:
    QByteArray m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

class TestNotAFile : public QObject {
    Q_OBJECT
private slots:
    void fifo();
    void device_data();
    void device();
    void fileSize_data();
    void fileSize();
};

void TestNotAFile::fifo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("schedule.ini"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    std::unique_ptr<Window> w;
    {
        FifoRescue rescue(path);
        w = std::make_unique<Window>(path);
        QVERIFY2(!rescue.rescued, "start-up waited for a writer to the FIFO");
    }
    QCOMPARE(w->errors(), QStringList{notRegular(path)});
    QCOMPARE(w->prompter.texts(ScriptedPrompter::Kind::Information), QStringList{ExpectedText::kNoSlots});
    QCOMPARE(w->form->scheduleSession().table().SlotCount, 0);

    // A new slot counts down, but the FIFO is not replaced by a data file.
    {
        FifoRescue rescue(path);
        w->addSlot(QStringLiteral("14:00:00"), QStringLiteral("00:10:00"));
        QVERIFY2(!rescue.rescued, "the save waited for a writer to the FIFO");
    }
    QCOMPARE(w->errors(), (QStringList{notRegular(path), ExpectedText::kUnableToWrite + path}));
    QCOMPARE(w->form->scheduleSession().table().SlotCount, 1);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"schedule.ini"});
}

// Devices that never end are not read at all (nothing is saved here: the path is not ours).
void TestNotAFile::device_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("/dev/urandom") << "/dev/urandom";
}

void TestNotAFile::device()
{
    QFETCH(QString, path);
    if (!QFileInfo::exists(path))
        QSKIP("no such device here");
    Window w(path);
    QCOMPARE(w.errors(), QStringList{notRegular(path)});
    QCOMPARE(w.prompter.texts(ScriptedPrompter::Kind::Information), QStringList{ExpectedText::kNoSlots});
    QCOMPARE(w.form->scheduleSession().table().SlotCount, 0);
}

// Up to the limit a file is read; one byte more and it is refused, and not overwritten either,
// since its other sections could not be kept.
void TestNotAFile::fileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("1 MB") << qint64(1024 * 1024) << true;
    QTest::newRow("at the limit") << IniFile::kMaxFileSize << true;
    QTest::newRow("one byte over") << IniFile::kMaxFileSize + 1 << false;
}

void TestNotAFile::fileSize()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("schedule.ini"));
    const QByteArray bytes = paddedDataFile(size);
    QCOMPARE(bytes.size(), size);
    QVERIFY(writeBytes(path, bytes));

    Window w(path);
    w.addSlot(QStringLiteral("14:00:00"), QStringLiteral("00:10:00"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    if (read) {
        QCOMPARE(w.errors(), QStringList{});
        QCOMPARE(w.form->scheduleSession().table().SlotCount, 3);
        IniFile saved; // read without the limit: three slots more may take the file past it
        saved.setContent(after);
        ScheduleTable onDisk;
        ReadSchedule(saved, onDisk);
        QCOMPARE(slotTexts(onDisk), slotTexts(w.form->scheduleSession().table()));
        QVERIFY(after.startsWith(bytes.first(bytes.indexOf("[qvr2024]"))));
    } else {
        QCOMPARE(w.errors(), (QStringList{tooLarge(path), ExpectedText::kUnableToWrite + path}));
        QCOMPARE(w.prompter.texts(ScriptedPrompter::Kind::Information).first(), ExpectedText::kNoSlots);
        QCOMPARE(w.form->scheduleSession().table().SlotCount, 1);
        QVERIFY(after == bytes);
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestNotAFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults_notafile.moc"
