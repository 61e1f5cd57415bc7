#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#endif

namespace {

// The file a path stands for: symbolic links followed as far as they lead, also to a file that
// does not exist yet, so that replacing the file keeps the link.
QString finalPath(const QString& path)
{
    QFileInfo fi(path);
    for (int depth = 0; fi.isSymLink(); ++depth) {
        if (depth == 40)
            return path; // a loop of links
        fi.setFile(fi.symLinkTarget());
    }
    return fi.filePath();
}

constexpr int kNameDigits = 6;

// A name beside target that nothing uses yet is found by trying.
QString siblingName(const QString& target)
{
    return target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() & 0xFFFFFF, kNameDigits,
                                              16, QLatin1Char('0'));
}

constexpr int kNameAttempts = 100;

// Whether name is one siblingName gives for a file called fileName.
bool isSiblingName(const QString& name, const QString& fileName)
{
    if (name.size() != fileName.size() + 1 + kNameDigits || !name.startsWith(fileName) ||
        name.at(fileName.size()) != QLatin1Char('.'))
        return false;
    for (qsizetype i = fileName.size() + 1; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// The copies beside target that look like ours.
QStringList siblingCopies(const QString& target)
{
    const QFileInfo fi(target);
    const QString fileName = fi.fileName();
    QDir folder = fi.absoluteDir();
    QStringList out;
    const QStringList names =
        folder.entryList({fileName + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (isSiblingName(name, fileName))
            out << folder.filePath(name);
    return out;
}

} // namespace

#ifdef Q_OS_UNIX

FileRead ReadRegularFile(const QString& path, qint64 maxSize)
{
    FileRead r;
    const auto failed = [&r](FileRead::Outcome outcome, int error = 0) {
        r.outcome = outcome;
        r.bytes.clear();
        if (error)
            r.error = qt_error_string(error);
        return r;
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? failed(FileRead::Outcome::Missing)
                                                   : failed(FileRead::Outcome::Failed, errno);
    if (S_ISDIR(st.st_mode))
        return failed(FileRead::Outcome::Failed, EISDIR);
    if (!S_ISREG(st.st_mode))
        return failed(FileRead::Outcome::NotRegular);
    if (st.st_size > maxSize)
        return failed(FileRead::Outcome::TooLarge);
    // Not blocking: a FIFO put in the file's place since the check must not hold us here.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? failed(FileRead::Outcome::Missing)
                               : failed(FileRead::Outcome::Failed, errno);
    const auto closeAnd = [fd](FileRead result) {
        ::close(fd);
        return result;
    };
    if (::fstat(fd, &st) != 0)
        return closeAnd(failed(FileRead::Outcome::Failed, errno));
    if (!S_ISREG(st.st_mode))
        return closeAnd(failed(FileRead::Outcome::NotRegular));
    // The file may grow while it is read: never more than one byte past the limit.
    r.bytes.resize(qMin<qint64>(st.st_size, maxSize) + 1);
    qint64 total = 0;
    for (;;) {
        if (total == r.bytes.size()) {
            if (total > maxSize)
                return closeAnd(failed(FileRead::Outcome::TooLarge));
            r.bytes.resize(qMin<qint64>(total * 2, maxSize + 1));
        }
        const ssize_t n = ::read(fd, r.bytes.data() + total, size_t(r.bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return closeAnd(failed(FileRead::Outcome::Failed, errno));
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxSize)
        return closeAnd(failed(FileRead::Outcome::TooLarge));
    r.bytes.truncate(total);
    r.outcome = FileRead::Outcome::Read;
    ::close(fd);
    return r;
}

int RemoveLeftoverCopies(const QString& path)
{
    int removed = 0;
    for (const QString& copy : siblingCopies(finalPath(path))) {
        const QByteArray native = QFile::encodeName(copy);
        // A save holds a lock on the copy it writes; a killed one holds none. Links are not
        // followed, and only a regular file is taken.
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(native.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

namespace {

Failure systemFailure(int code)
{
    return Failure(qt_error_string(code));
}

// What the save replaces: nothing yet, or a regular file that may be written (and its
// permissions, which the new file takes over).
struct OldFile {
    bool exists = false;
    mode_t mode = 0;
};

Result<OldFile> checkReplaceable(const QByteArray& nativeTarget)
{
    struct stat st;
    if (::stat(nativeTarget.constData(), &st) != 0)
        return OldFile{};
    if (!S_ISREG(st.st_mode))
        return systemFailure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (::access(nativeTarget.constData(), W_OK) != 0)
        return systemFailure(errno); // a read-only file stays, although its folder would allow the rename
    return OldFile{true, mode_t(st.st_mode & 07777)};
}

// The new file beside the target, made under a name nothing uses and locked.
struct NewCopy {
    int fd = -1;
    QByteArray name;
};

Result<NewCopy> createCopy(const QString& target, const OldFile& old)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = QFile::encodeName(siblingName(target));
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.exists ? old.mode : 0666);
        if (fd < 0 && errno != EEXIST)
            return systemFailure(errno);
        if (fd < 0)
            continue;
        // Locked while it is written, so that another save's clean-up leaves it alone; taken
        // from us between the open and the lock, it is given up for another name.
        struct stat mine, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 ||
            ::stat(name.constData(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        if (old.exists)
            (void)::fchmod(fd, old.mode); // the old file's permissions, past the umask
        return NewCopy{fd, name};
    }
    return systemFailure(EEXIST);
}

// Every byte of data into the copy, synced to the disk, and the copy closed; on a failure the
// copy is removed.
Result<> fillCopy(NewCopy& copy, const QByteArray& data)
{
    const auto discard = [&copy](int code) {
        if (copy.fd >= 0)
            ::close(copy.fd);
        ::unlink(copy.name.constData());
        return systemFailure(code);
    };
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(copy.fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard(n < 0 ? errno : ENOSPC);
        p += n;
        left -= n;
    }
    if (::fsync(copy.fd) != 0)
        return discard(errno);
    const int closed = ::close(copy.fd);
    copy.fd = -1;
    if (closed != 0 && errno != EINTR)
        return discard(errno);
    return Done();
}

// The rename itself reaches the disk with the folder; not every file system can sync one.
void syncFolderOf(const QString& target)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

Result<> WriteFileAtomically(const QString& path, const QByteArray& data)
{
    const QString target = finalPath(path);
    const QByteArray nativeTarget = QFile::encodeName(target);
    RemoveLeftoverCopies(target);
    const Result<OldFile> old = checkReplaceable(nativeTarget);
    if (!old)
        return Failure(old.error());
    Result<NewCopy> copy = createCopy(target, *old);
    if (!copy)
        return Failure(copy.error());
    if (Result<> filled = fillCopy(*copy, data); !filled)
        return filled;
    if (::rename(copy->name.constData(), nativeTarget.constData()) != 0) {
        const int code = errno;
        ::unlink(copy->name.constData());
        return systemFailure(code);
    }
    syncFolderOf(target);
    return Done();
}

#else // Windows

FileRead ReadRegularFile(const QString& path, qint64 maxSize)
{
    FileRead r;
    const QFileInfo fi(path);
    if (!fi.exists()) {
        r.outcome = FileRead::Outcome::Missing;
        return r;
    }
    if (fi.isDir()) {
        r.outcome = FileRead::Outcome::Failed;
        r.error = qt_error_string(ERROR_DIRECTORY);
        return r;
    }
    if (!fi.isFile()) {
        r.outcome = FileRead::Outcome::NotRegular;
        return r;
    }
    if (fi.size() > maxSize) {
        r.outcome = FileRead::Outcome::TooLarge;
        return r;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.outcome = FileRead::Outcome::Failed;
        r.error = f.errorString();
        return r;
    }
    r.bytes = f.read(maxSize + 1);
    if (f.error() != QFileDevice::NoError) {
        r.outcome = FileRead::Outcome::Failed;
        r.error = f.errorString();
        r.bytes.clear();
    } else if (r.bytes.size() > maxSize) {
        r.outcome = FileRead::Outcome::TooLarge;
        r.bytes.clear();
    } else {
        r.outcome = FileRead::Outcome::Read;
    }
    return r;
}

int RemoveLeftoverCopies(const QString& path)
{
    // A copy that a save is writing is open without sharing: it cannot be deleted meanwhile.
    int removed = 0;
    for (const QString& copy : siblingCopies(finalPath(path)))
        if (DeleteFileW(QDir::toNativeSeparators(copy).toStdWString().c_str()))
            ++removed;
    return removed;
}

namespace {

Failure systemFailure(DWORD code)
{
    return Failure(qt_error_string(int(code)));
}

// What the save replaces must be a file that may be written, or nothing yet.
Result<> checkReplaceable(const QString& target)
{
    const QFileInfo old(target);
    if (old.exists() && !old.isFile())
        return systemFailure(ERROR_ACCESS_DENIED);
    if (old.exists() && !old.isWritable())
        return systemFailure(ERROR_ACCESS_DENIED); // read-only: it stays
    return Done();
}

// The new file beside the target, made under a name nothing uses, open without sharing.
struct NewCopy {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring name;
};

Result<NewCopy> createCopy(const QString& target)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::wstring name = QDir::toNativeSeparators(siblingName(target)).toStdWString();
        const HANDLE h =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return NewCopy{h, std::move(name)};
        if (GetLastError() != ERROR_FILE_EXISTS)
            return systemFailure(GetLastError());
    }
    return systemFailure(ERROR_FILE_EXISTS);
}

// Every byte of data into the copy, flushed to the disk, and the copy closed; on a failure the
// copy is removed.
Result<> fillCopy(NewCopy& copy, const QByteArray& data)
{
    const auto discard = [&copy](DWORD code) {
        if (copy.handle != INVALID_HANDLE_VALUE)
            CloseHandle(copy.handle);
        DeleteFileW(copy.name.c_str());
        return systemFailure(code);
    };
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        DWORD done = 0;
        const DWORD chunk = DWORD(qMin<qint64>(left, qint64(1) << 30));
        if (!WriteFile(copy.handle, p, chunk, &done, nullptr))
            return discard(GetLastError());
        if (done == 0)
            return discard(ERROR_DISK_FULL);
        p += done;
        left -= done;
    }
    if (!FlushFileBuffers(copy.handle))
        return discard(GetLastError());
    const BOOL closed = CloseHandle(copy.handle);
    copy.handle = INVALID_HANDLE_VALUE;
    if (!closed)
        return discard(GetLastError());
    return Done();
}

} // namespace

Result<> WriteFileAtomically(const QString& path, const QByteArray& data)
{
    const QString target = finalPath(path);
    const std::wstring nativeTarget = QDir::toNativeSeparators(target).toStdWString();
    RemoveLeftoverCopies(target);
    if (Result<> replaceable = checkReplaceable(target); !replaceable)
        return replaceable;
    Result<NewCopy> copy = createCopy(target);
    if (!copy)
        return Failure(copy.error());
    if (Result<> filled = fillCopy(*copy, data); !filled)
        return filled;
    if (!MoveFileExW(copy->name.c_str(), nativeTarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(copy->name.c_str());
        return systemFailure(code);
    }
    return Done();
}

#endif
