// Replacing a file in one step: what a save keeps of the file it replaces (a link to it, its
// permissions), and that a save that cannot be made leaves the old file and nothing beside it.
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    void refusedSaveLeavesAllAsItWas_data();
    void refusedSaveLeavesAllAsItWas();
    void linkStaysALink();
    void permissionsStay();
};

// What the path names cannot be replaced: the save fails with the system's text, and the folder
// holds what it held before, no copy beside it.
void TestSafeFile::refusedSaveLeavesAllAsItWas_data()
{
    QTest::addColumn<QString>("target"); // inside the temporary folder
    QTest::newRow("a folder") << QString("config.ini");
    QTest::newRow("in a folder that is missing") << QString("none/config.ini");
}

void TestSafeFile::refusedSaveLeavesAllAsItWas()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("config.ini"));
    QVERIFY(put(dir.filePath("config.ini/inside"), "kept"));
    const QStringList before = entries(dir.path());

    const Result<> written = WriteFileAtomically(dir.filePath(target), "new");
    QVERIFY(!written);
    QVERIFY(!written.error().isEmpty());
    QCOMPARE(entries(dir.path()), before);
    QVERIFY(QFileInfo(dir.filePath("config.ini")).isDir());
    QCOMPARE(contentOf(dir.filePath("config.ini/inside")), QByteArray("kept"));
}

// A data file kept behind a link is replaced where the link points, and the link stays.
void TestSafeFile::linkStaysALink()
{
#ifndef Q_OS_UNIX
    QSKIP("links are made here with the Unix call");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString file = dir.filePath("real/config.ini");
    QVERIFY(put(file, "old"));
    const QString link = dir.filePath("config.ini");
    QVERIFY(QFile::link(file, link));

    QVERIFY(WriteFileAtomically(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contentOf(file), QByteArray("new"));
    QCOMPARE(entries(dir.path()), (QStringList{"config.ini", "real"}));
    QCOMPARE(entries(dir.filePath("real")), QStringList{"config.ini"});
#endif
}

// The new file takes the old one's permissions, whatever the umask would give a new file.
void TestSafeFile::permissionsStay()
{
#ifndef Q_OS_UNIX
    QSKIP("the permissions of a Windows file are not these");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.ini");
    QVERIFY(put(file, "old"));
    const QFileDevice::Permissions odd =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(file, odd));

    QVERIFY(WriteFileAtomically(file, "new"));
    QCOMPARE(contentOf(file), QByteArray("new"));
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), odd);
#endif
}

QTEST_APPLESS_MAIN(TestSafeFile)
#include "test_safefile.moc"
