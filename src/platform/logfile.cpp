#include "platform/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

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
    m_file.setFileName(m_path);
    // Unbuffered: every line is one write to the system, so it is in the file the moment it
    // returns. A path that is no plain file (a device, a pipe) is written without appending.
    const bool plain = !info.exists() || info.isFile();
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (plain ? QIODevice::Append : QIODevice::OpenMode{});
    if (!m_file.open(mode)) {
        complainOnce(m_file.errorString());
        return false;
    }
    m_size = plain ? m_file.size() : 0;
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

namespace {

std::atomic<LogFile*> g_log{nullptr};
QtMessageHandler g_previous = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (LogFile* log = g_log.load())
        log->writeLine(FormatLogLine(QDateTime::currentDateTime(), context.category, type, text));
    if (g_previous)
        g_previous(type, context, text);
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
    g_log.store(nullptr);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}
