#include "platform/boxgate.h"

#include "platform/localclock.h"
#include "platform/logcategories.h"

#include <QScopedValueRollback>

#include <utility>

namespace {

// Texts remembered at most: the texts of one source are few, but an address or a system's
// reason in them could make them many.
constexpr qsizetype kTextsKept = 256;

QString sinceLastLine(quint64 count)
{
    return count > 0 ? QStringLiteral("; %1 more not shown since the last line").arg(count) : QString();
}

} // namespace

BoxGate::BoxGate(Prompter& shown, const LocalClock& clock, QString kind, qint64 sameTextIntervalMs)
    : m_shown(shown), m_clock(clock), m_kind(std::move(kind)), m_intervalMs(sameTextIntervalMs)
{
}

void BoxGate::information(const QString& text)
{
    raise(Box::Information, text, text);
}

void BoxGate::message(const QString& text)
{
    raise(Box::Message, text, text);
}

void BoxGate::error(const QString& text)
{
    raise(Box::Error, text, text);
}

bool BoxGate::confirm(const QString& text)
{
    return m_shown.confirm(text);
}

std::optional<QString> BoxGate::openFile(const QString& filterName, const QString& pattern,
                                         const QString& startPath)
{
    return m_shown.openFile(filterName, pattern, startPath);
}

qint64 BoxGate::nowMs() const
{
    return m_clock.steadyMicroseconds() / 1000;
}

void BoxGate::raise(Box box, const QString& text, const QString& sameAs)
{
    const qint64 now = nowMs();
    if (m_texts.size() >= kTextsKept)
        forgetOldTexts(now);
    TextState& s = m_texts[sameAs];
    const bool recent = s.shown && now - s.shownAtMs < m_intervalMs;
    if (m_open || recent) {
        ++m_notShownTotal;
        ++s.notShownSinceShown;
        if (s.logged && now - s.loggedAtMs < m_intervalMs) {
            ++s.notShownSinceLine; // said in the next line of this text
            return;
        }
        const QString why =
            m_open ? QStringLiteral("a box of its kind is open")
                   : QStringLiteral("the same box was shown %1 s ago").arg((now - s.shownAtMs) / 1000);
        qCInfo(lcApp).noquote() << QStringLiteral("box not shown (%1: %2%3): %4")
                                       .arg(m_kind, why, sinceLastLine(s.notShownSinceLine), text);
        s.logged = true;
        s.loggedAtMs = now;
        s.notShownSinceLine = 0;
        return;
    }
    if (s.notShownSinceShown > 0)
        qCInfo(lcApp).noquote() << QStringLiteral(
                                       "box shown again (%1), %2 not shown since it was last shown: %3")
                                       .arg(m_kind)
                                       .arg(s.notShownSinceShown)
                                       .arg(text);
    s.shown = true;
    s.shownAtMs = now;
    s.notShownSinceShown = 0;
    s.notShownSinceLine = 0;
    s.logged = false;

    // Open until the prompter returns: the LAN's next box of this kind meanwhile is a line.
    const QScopedValueRollback open(m_open, true);
    switch (box) {
    case Box::Information:
        m_shown.information(text);
        break;
    case Box::Message:
        m_shown.message(text);
        break;
    case Box::Error:
        m_shown.error(text);
        break;
    }
}

void BoxGate::forgetOldTexts(qint64 now)
{
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        const TextState& s = it.value();
        const bool old = (!s.shown || now - s.shownAtMs >= m_intervalMs) &&
                         (!s.logged || now - s.loggedAtMs >= m_intervalMs);
        if (!old) {
            ++it;
            continue;
        }
        if (s.notShownSinceLine > 0)
            qCInfo(lcApp).noquote() << QStringLiteral("box not shown (%1): %2 more times, like: %3")
                                           .arg(m_kind)
                                           .arg(s.notShownSinceLine)
                                           .arg(it.key());
        it = m_texts.erase(it);
    }
}
