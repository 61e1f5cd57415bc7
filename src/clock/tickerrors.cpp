#include "clock/tickerrors.h"

bool TickErrorGate::fail(Source source, const QString& text)
{
    if (m_current[source] == text)
        return false;
    m_current[source] = text;
    // A box for the same text that has not been shown yet says it already.
    if (m_pending.contains(text))
        return false;
    m_pending.append(text);
    return true;
}

void TickErrorGate::succeed(Source source)
{
    m_current[source].clear();
}

std::optional<QString> TickErrorGate::takeNext()
{
    if (m_pending.isEmpty())
        return std::nullopt;
    return m_pending.takeFirst();
}
