#include "platform/consoleoutput.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
bool leadsSomewhere(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool g_outUsable = false;
bool g_errUsable = false;
#endif

} // namespace

void ConsoleOutput::AttachParentConsole()
{
#ifdef Q_OS_WIN
    static bool done = false;
    if (done)
        return;
    // Set before the attempt, so a failed attach is not tried again.
    done = true;
    g_outUsable = leadsSomewhere(STD_OUTPUT_HANDLE);
    g_errUsable = leadsSomewhere(STD_ERROR_HANDLE);
    if (g_outUsable && g_errUsable)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // Only a stream that led nowhere is reopened: with stdout piped and stderr missing, the pipe
    // keeps stdout.
    if (!g_outUsable && std::freopen("CONOUT$", "w", stdout))
        g_outUsable = true;
    if (!g_errUsable && std::freopen("CONOUT$", "w", stderr))
        g_errUsable = true;
#endif
}

void ConsoleOutput::SendQtMessagesToStderr()
{
#ifdef Q_OS_WIN
    AttachParentConsole();
    if (g_errUsable)
        qputenv("QT_FORCE_STDERR_LOGGING", "1"); // read by Qt at its first message
#endif
}

void ConsoleOutput::Write(const QString& text, bool toError)
{
#ifdef Q_OS_WIN
    AttachParentConsole();
    if (!(toError ? g_errUsable : g_outUsable)) {
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()), L"subclock", MB_OK);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    FILE* stream = toError ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // A pipe or file is normally buffered, so flushing hands the text over at once.
    std::fflush(stream);
}
