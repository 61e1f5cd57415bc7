#include "channels/senderrors.h"

#include "platform/logcategories.h"

void SendErrorLog::failed(const QString& to, const QString& why)
{
    if (m_runs[to]++ == 0)
        qCWarning(lcChannels).noquote()
            << QStringLiteral("frames to %1 not sent: %2 (counted until one goes out)").arg(to, why);
}

void SendErrorLog::sent(const QString& to)
{
    const auto run = m_runs.constFind(to);
    if (run == m_runs.constEnd())
        return;
    qCInfo(lcChannels).noquote()
        << QStringLiteral("frames to %1 go out again: %2 frames not sent").arg(to).arg(*run);
    m_runs.erase(run);
}

void SendErrorLog::endAll(const QString& why)
{
    for (auto run = m_runs.constBegin(); run != m_runs.constEnd(); ++run)
        qCInfo(lcChannels).noquote()
            << QStringLiteral("frames to %1: %2 frames not sent until %3").arg(run.key()).arg(*run).arg(why);
    m_runs.clear();
}

void SendErrorRun::note(const Result<>& sent)
{
    if (sent)
        return end();
    if (m_failed++ == 0)
        qCWarning(lcChannels).noquote() << "frame not sent:" << sent.error();
}

void SendErrorRun::end()
{
    if (m_failed == 0)
        return;
    qCInfo(lcChannels) << "send errors ended after" << m_failed << "failed frames";
    m_failed = 0;
}
