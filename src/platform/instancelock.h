#pragma once

#include <QString>
#include <QtGlobal>

// One program per settings store: two copies on the same settings (the user unit and the
// autostart entry) would both send, and every clock would get every second twice.
//
// The lock is a lock the system holds on an open file, not the file's existence: flock() on
// Linux, LockFileEx() on Windows, both released by the system when the descriptor closes, so
// when the process ends in any way (kill -9 included) the next start finds it free. A stale-lock
// scheme by process id and host name (QLockFile) would have to guess whether an old id still
// runs. The holder writes its process id into the file, so the one refused can name it.
//
// Where it is: beside the settings file (QVR2024.ini.lock in the settings folder); on Windows,
// where the settings are in the registry, in the per-user data folder,
// %LOCALAPPDATA%\subclock\QVR2024.lock.
class InstanceLock {
public:
    enum class Outcome {
        Held,   // ours now, until this object goes
        Taken,  // another process holds it: holderPid()
        NoLock, // the lock file cannot be made or locked: error()
    };

    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock of the program's default settings store.
    static QString defaultPath();

    // Tries once, without waiting.
    Outcome acquire();
    void release();

    const QString& path() const { return m_path; }
    // The process id the holder wrote; 0 when it cannot be read.
    qint64 holderPid() const { return m_holderPid; }
    const QString& error() const { return m_error; }

private:
    QString m_path;
    qint64 m_holderPid = 0;
    QString m_error;
#ifdef Q_OS_WIN
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
