#include "platform/instancelock.h"

#include "platform/logfile.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

qint64 ParsePid(const QByteArray& bytes)
{
    bool ok = false;
    const qint64 pid = bytes.trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

QByteArray OwnPidText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n';
}

#ifdef Q_OS_WIN
QString SystemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text =
        n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}

// The byte that is locked, far beyond the process id at the start, so that the one refused can
// still read the id: a locked range cannot be read through another handle.
constexpr DWORD kLockedOffsetHigh = 1; // 4 GiB
#endif

} // namespace

InstanceLock::InstanceLock(QString path) : m_path(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::defaultPath()
{
#ifdef Q_OS_WIN
    return QDir(LogFile::defaultDirectory()).filePath(QStringLiteral("QVR2024.lock"));
#else
    return QSettingsStore::defaultLocation() + QStringLiteral(".lock");
#endif
}

#ifdef Q_OS_WIN

InstanceLock::Outcome InstanceLock::acquire()
{
    release();
    m_holderPid = 0;
    m_error.clear();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        m_error = QStringLiteral("the folder %1 cannot be made")
                      .arg(QDir::toNativeSeparators(QFileInfo(m_path).absolutePath()));
        return Outcome::NoLock;
    }
    const std::wstring name = QDir::toNativeSeparators(m_path).toStdWString();
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = SystemText(GetLastError());
        return Outcome::NoLock;
    }
    OVERLAPPED at = {};
    at.OffsetHigh = kLockedOffsetHigh;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            char buffer[32] = {};
            DWORD read = 0;
            if (ReadFile(h, buffer, sizeof buffer - 1, &read, nullptr))
                m_holderPid = ParsePid(QByteArray(buffer, int(read)));
            CloseHandle(h);
            return Outcome::Taken;
        }
        CloseHandle(h);
        m_error = SystemText(code);
        return Outcome::NoLock;
    }
    const QByteArray pid = OwnPidText();
    DWORD written = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    WriteFile(h, pid.constData(), DWORD(pid.size()), &written, nullptr);
    m_handle = h;
    return Outcome::Held;
}

void InstanceLock::release()
{
    if (!m_handle)
        return;
    // Closing the handle lets the lock go; the file stays, for the next one to lock.
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

#else

InstanceLock::Outcome InstanceLock::acquire()
{
    release();
    m_holderPid = 0;
    m_error.clear();
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return Outcome::NoLock;
    }
    // O_CLOEXEC: a program started from this one does not hold the lock after it ends.
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::NoLock;
    }
    // flock, not fcntl's record locks: those are dropped when any descriptor of the file in the
    // process closes; this one belongs to this open file and ends with it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            char buffer[32] = {};
            const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
            m_holderPid = n > 0 ? ParsePid(QByteArray(buffer, int(n))) : 0;
            ::close(fd);
            return Outcome::Taken;
        }
        ::close(fd);
        m_error = QString::fromLocal8Bit(std::strerror(code));
        return Outcome::NoLock;
    }
    const QByteArray pid = OwnPidText();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        // Held all the same; only the id is missing for the one refused.
    }
    m_fd = fd;
    return Outcome::Held;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd); // the lock goes with the descriptor; the file stays, for the next one to lock
    m_fd = -1;
}

#endif
