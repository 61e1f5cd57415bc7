#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The program's log: one line per event, "date time.ms category level text", appended to a
// file that rotates by size. Every line is written by itself, unbuffered, so a program killed
// at any moment leaves every line it logged. Writing never fails the caller: when the folder
// cannot be made, the disk is full or the path is no regular file (a FIFO would hold the program
// until someone reads it, a device is no history), the writer says so once on stderr and goes
// on, trying the file again at the next line. The file is opened without waiting.
class LogFile {
public:
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024; // one file
    static constexpr int kDefaultFiles = 5;                 // the file and four older ones

    // path: the current file; the older ones are path.1 (the newest) to path.(files - 1).
    explicit LogFile(const QString& path, qint64 maxBytes = kDefaultMaxBytes, int files = kDefaultFiles);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const QString& path() const { return m_path; }
    // Appends one line (the newline is added). Safe from any thread.
    void writeLine(const QString& line);
    // Lines that could not be written since the last one that was.
    qint64 linesLost() const;

    // The per-user state folder the log goes to by default: $XDG_STATE_HOME/subclock (or
    // ~/.local/state/subclock), on Windows %LOCALAPPDATA%\subclock.
    static QString defaultDirectory();
    static QString defaultPath();

private:
    bool ensureOpen();
    void rotate();
    void complainOnce(const QString& why);

    const QString m_path;
    const qint64 m_maxBytes;
    const int m_files;
    mutable QRecursiveMutex m_mutex; // recursive: a message raised while writing must not hang the program
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_lost = 0;
    bool m_complained = false;
    bool m_writing = false;
};

// A flood of one message (a noisy LAN, a flapping peer) would rotate the afternoon's history away
// in seconds: of each message (category, level and text) at most kLinesPerWindow lines go
// through per kWindowMs; the rest are counted, and once that message's window is over the count
// becomes one line, "N similar lines suppressed: text". Not thread-safe by itself.
class LogRateLimit {
public:
    static constexpr int kLinesPerWindow = 5;
    static constexpr qint64 kWindowMs = 1000;

    struct Suppressed {
        QByteArray category;
        QtMsgType type = QtInfoMsg;
        QString text;
        quint64 count = 0;
        // "N similar lines suppressed: text"
        QString line() const;
    };

    // Whether this message is written; nowMs: a steady count. ended receives the counts of the
    // messages whose window is over (this one's included), to be written before it.
    bool admit(const QByteArray& category, QtMsgType type, const QString& text, qint64 nowMs,
               QList<Suppressed>* ended);
    // The counts still open (at the end of the program).
    QList<Suppressed> drain();

private:
    struct Window {
        qint64 startMs = 0;
        int lines = 0;
        Suppressed suppressed;
    };
    void endWindows(qint64 nowMs, QList<Suppressed>* ended);

    QHash<QString, Window> m_windows; // by category, level and text
    qint64 m_lastSweepMs = 0;
};

// The line as the log holds it: "2026-12-21 07:40:01.123 subclock.app info text". Line breaks in
// the text become spaces, so that every event stays one line.
QString FormatLogLine(const QDateTime& when, const char* category, QtMsgType type, const QString& text);

// Qt's messages (every logging category, qDebug to qFatal, as QT_LOGGING_RULES lets them through)
// go to log as well as wherever they went before, through one LogRateLimit (a fatal message
// always goes through); RemoveLogHandler writes the counts still open. Once per program; log outlives the
// handler (RemoveLogHandler before it goes).
void InstallLogHandler(LogFile* log);
void RemoveLogHandler();

// The log handler for as long as it lives: the program's log in one place.
class LogHandlerScope {
public:
    explicit LogHandlerScope(LogFile* log) { InstallLogHandler(log); }
    ~LogHandlerScope() { RemoveLogHandler(); }
    LogHandlerScope(const LogHandlerScope&) = delete;
    LogHandlerScope& operator=(const LogHandlerScope&) = delete;
};
