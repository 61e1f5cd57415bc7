#include "loglines.h"

#include <cstring>

namespace {
CapturedLog* g_current = nullptr;
}

CapturedLog::CapturedLog(const char* category) : m_category(category), m_outer(g_current)
{
    g_current = this;
    m_previous = qInstallMessageHandler(&CapturedLog::handle);
}

CapturedLog::~CapturedLog()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

void CapturedLog::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Captures of other categories may be nested: the innermost one of this category takes the
    // line, and the handler from before them all gets the rest.
    for (CapturedLog* log = g_current; log; log = log->m_outer) {
        if (context.category && log->m_category == context.category) {
            const char* kind = type == QtInfoMsg      ? "info"
                               : type == QtWarningMsg ? "warning"
                               : type == QtDebugMsg   ? "debug"
                                                      : "error";
            log->lines << QString::fromLatin1(kind) + QStringLiteral(": ") + text;
            return;
        }
        if (log->m_previous != &CapturedLog::handle) {
            if (log->m_previous)
                log->m_previous(type, context, text);
            return;
        }
    }
}
