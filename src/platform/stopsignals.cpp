/*
 * Turns the system's requests to stop into stopRequested, emitted from the object's event loop
 * rather than from the handler that received the request. With POSIX signals, the handler sends
 * the signal number as one byte through a socket pair, and the notifier's slot reads it and passes
 * it to deliver. On Windows the console handler finds the object through g_instance and queues the
 * emission. Either way nothing is emitted until the event loop runs.
 */
#include "platform/stopsignals.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <atomic>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

std::atomic<StopSignals*> g_instance{nullptr};

#ifdef Q_OS_WIN
HANDLE g_finished = nullptr;

const char* eventName(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
        return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
        return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
        return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT:
        return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT:
        return "CTRL_SHUTDOWN_EVENT";
    }
    return "console event";
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD type)
{
    StopSignals* self = g_instance.load();
    // Without an object the event is declined, so the next handler, finally the system's default
    // one, takes it.
    if (!self)
        return FALSE;
    const QString what = QString::fromLatin1(eventName(type));
    // Queued because this is a foreign thread; the name is captured by value, as the handler may
    // have returned before the emission.
    QMetaObject::invokeMethod(
        self, [self, what] { emit self->stopRequested(what); }, Qt::QueuedConnection);
    // After these the process is ended as soon as the handler returns: wait (within the
    // system's grace of 5 s) until the channel is closed and the log written.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_finished, 4000);
    return TRUE;
}
#else
int g_pipe[2] = {-1, -1};

void onSignal(int number)
{
    // A signal can land between a failed call and its check of errno, which write could overwrite.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const auto n = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "signal";
}
#endif

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    g_instance.store(this);
#ifdef Q_OS_WIN
    // Manual reset, initially unset: once finished() has set it, a wait that starts later returns
    // at once.
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    // The handlers are installed last, once both ends exist; if this fails, the signals keep their
    // previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
        qWarning("cannot make the pipe for the stop signals: %s", strerror(errno));
        return;
    }
    for (const int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Non-blocking, so the loop ends when the pair is empty; SIGINT and SIGTERM arriving
        // together give two emissions.
        while (::read(g_pipe[1], &byte, 1) == 1)
            deliver(byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    finished();
#else
    // Default actions come back before the descriptors close, so no later signal writes to a
    // closed one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
    g_instance.store(nullptr);
}

void StopSignals::finished()
{
#ifdef Q_OS_WIN
    if (g_finished)
        SetEvent(g_finished);
#endif
}

void StopSignals::deliver([[maybe_unused]] int code)
{
#ifndef Q_OS_WIN
    emit stopRequested(QString::fromLatin1(signalName(code)));
#endif
}
