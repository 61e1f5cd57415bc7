#include "platform/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

LogFile::LogFile(const QString& path, qint64 maxBytes, int files)
    : m_path(path), m_maxBytes(maxBytes), m_files(qMax(1, files))
{
}

LogFile::~LogFile() = default;

QString LogFile::defaultDirectory()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::fromNativeSeparators(base) + QStringLiteral("/subclock");
#else
    // Only an absolute XDG_STATE_HOME counts; anything else means the default.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/subclock");
#endif
}

QString LogFile::defaultPath()
{
    return QDir(defaultDirectory()).filePath(QStringLiteral("subclock.log"));
}

void LogFile::complainOnce(const QString& why)
{
    ++m_lost;
    if (m_complained)
        return;
    m_complained = true;
    const QByteArray text =
        QStringLiteral("subclock: the log %1 cannot be written (%2); going on without it\n")
            .arg(QDir::toNativeSeparators(m_path), why)
            .toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

bool LogFile::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        complainOnce(QStringLiteral("the folder %1 cannot be made")
                         .arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    const QString notRegular = QStringLiteral("it is no regular file");
    if (info.exists() && !info.isFile()) {
        complainOnce(notRegular);
        return false;
    }
#ifdef Q_OS_WIN
    m_file.setFileName(m_path);
    // Unbuffered: every line is one write to the system, so it is in the file the moment it
    // returns.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        complainOnce(m_file.errorString());
        return false;
    }
    // A device name (NUL, CON, a pipe) is no file on a disk.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(m_file.handle()))) != FILE_TYPE_DISK) {
        m_file.close();
        complainOnce(notRegular);
        return false;
    }
#else
    // Without waiting: a FIFO made in its place meanwhile would otherwise hold the program until
    // a reader comes; what was opened is looked at before anything is written to it.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        complainOnce(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        complainOnce(notRegular);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Unbuffered: every line is one write to the system, so it is in the file the moment it
    // returns.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        complainOnce(m_file.errorString());
        return false;
    }
#endif
    m_size = m_file.size();
    return true;
}

void LogFile::rotate()
{
    m_file.close();
    // The oldest goes, each older one moves up by one, the current one becomes .1.
    const auto older = [this](int n) { return m_path + QLatin1Char('.') + QString::number(n); };
    if (m_files == 1) {
        QFile::remove(m_path);
        return;
    }
    QFile::remove(older(m_files - 1));
    for (int n = m_files - 2; n >= 1; --n)
        QFile::rename(older(n), older(n + 1));
    QFile::rename(m_path, older(1));
    // Should the current file refuse to move (held open elsewhere), it is emptied instead, so
    // the log still never grows past its bound.
    if (QFile::exists(m_path))
        QFile::resize(m_path, 0);
}

void LogFile::writeLine(const QString& line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    QMutexLocker lock(&m_mutex);
    // A message Qt raises while this very line is written is not written into the middle of it.
    if (m_writing)
        return;
    m_writing = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_writing};
    if (m_file.isOpen() && m_size > 0 && m_size + bytes.size() > m_maxBytes)
        rotate();
    if (!ensureOpen())
        return;
    if (m_lost > 0) {
        // Said in the file once it can be written again, so a gap is never silent.
        const QByteArray gap = FormatLogLine(QDateTime::currentDateTime(), "subclock.app", QtWarningMsg,
                                             QStringLiteral("%1 lines of the log were lost").arg(m_lost))
                                   .toUtf8() +
                               '\n';
        if (m_file.write(gap) == gap.size()) {
            m_size += gap.size();
            m_lost = 0;
        }
    }
    const qint64 written = m_file.write(bytes);
    if (written != bytes.size()) {
        const QString why = m_file.errorString();
        // A part of a line stays a part: the next line starts on a line of its own.
        if (written > 0)
            m_file.write("\n", 1);
        m_file.close();
        complainOnce(why);
        return;
    }
    m_size += written;
}

qint64 LogFile::linesLost() const
{
    QMutexLocker lock(&m_mutex);
    return m_lost;
}

QString FormatLogLine(const QDateTime& when, const char* category, QtMsgType type, const QString& text)
{
    const char* level = "info";
    switch (type) {
    case QtDebugMsg:
        level = "debug";
        break;
    case QtInfoMsg:
        level = "info";
        break;
    case QtWarningMsg:
        level = "warning";
        break;
    case QtCriticalMsg:
        level = "critical";
        break;
    case QtFatalMsg:
        level = "fatal";
        break;
    }
    QString oneLine = text;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" "));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') +
           QLatin1String(category && *category ? category : "default") + QLatin1Char(' ') +
           QLatin1String(level) + QLatin1Char(' ') + oneLine;
}

QString LogRateLimit::Suppressed::line() const
{
    return QStringLiteral("%1 similar lines suppressed: %2").arg(count).arg(text);
}

bool LogRateLimit::admit(const QByteArray& category, QtMsgType type, const QString& text, qint64 nowMs,
                         QList<Suppressed>* ended)
{
    // Now and then, and whenever many messages are kept: the windows that are over are said
    // and forgotten.
    if (nowMs - m_lastSweepMs >= kWindowMs || m_windows.size() > 512) {
        m_lastSweepMs = nowMs;
        endWindows(nowMs, ended);
    }
    const QString key = QString::fromLatin1(category) + QChar(0x1f) + QChar(int(type) + '0') + text;
    auto it = m_windows.find(key);
    if (it != m_windows.end() && nowMs - it->startMs >= kWindowMs) {
        if (it->suppressed.count > 0 && ended)
            ended->append(it->suppressed);
        m_windows.erase(it);
        it = m_windows.end();
    }
    if (it == m_windows.end()) {
        Window w;
        w.startMs = nowMs;
        w.suppressed = Suppressed{category, type, text, 0};
        it = m_windows.insert(key, w);
    }
    if (it->lines < kLinesPerWindow) {
        ++it->lines;
        return true;
    }
    ++it->suppressed.count;
    return false;
}

void LogRateLimit::endWindows(qint64 nowMs, QList<Suppressed>* ended)
{
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (nowMs - it->startMs < kWindowMs) {
            ++it;
            continue;
        }
        if (it->suppressed.count > 0 && ended)
            ended->append(it->suppressed);
        it = m_windows.erase(it);
    }
}

QList<LogRateLimit::Suppressed> LogRateLimit::drain()
{
    QList<Suppressed> open;
    for (const Window& w : std::as_const(m_windows))
        if (w.suppressed.count > 0)
            open.append(w.suppressed);
    m_windows.clear();
    return open;
}

namespace {

std::atomic<LogFile*> g_log{nullptr};
QtMessageHandler g_previous = nullptr;
QMutex g_limitMutex;
LogRateLimit g_limit;

qint64 steadyMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (LogFile* log = g_log.load())
        log->writeLine(FormatLogLine(QDateTime::currentDateTime(), context.category, type, text));
    if (g_previous)
        g_previous(type, context, text);
}

void writeSuppressed(const QList<LogRateLimit::Suppressed>& counts)
{
    for (const LogRateLimit::Suppressed& s : counts) {
        const QMessageLogContext context(nullptr, 0, nullptr, s.category.constData());
        writeMessage(s.type, context, s.line());
    }
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QList<LogRateLimit::Suppressed> ended;
    bool admitted = true;
    if (type != QtFatalMsg) {
        QMutexLocker lock(&g_limitMutex);
        admitted = g_limit.admit(QByteArray(context.category ? context.category : ""), type, text, steadyMs(),
                                 &ended);
    }
    writeSuppressed(ended);
    if (admitted)
        writeMessage(type, context, text);
}

} // namespace

void InstallLogHandler(LogFile* log)
{
    g_log.store(log);
    const QtMessageHandler before = qInstallMessageHandler(handleMessage);
    if (before != handleMessage)
        g_previous = before;
}

void RemoveLogHandler()
{
    QList<LogRateLimit::Suppressed> open;
    {
        QMutexLocker lock(&g_limitMutex);
        open = g_limit.drain();
    }
    writeSuppressed(open);
    g_log.store(nullptr);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}
