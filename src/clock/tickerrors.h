#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Which errors of the countdown's ticks reach the operator. A bad slot text or a failing send recurs
// on every tick; the operator is told once, and told again only after a tick of the same kind
// went through (or the error changed).
class TickErrorGate {
public:
    enum Source { Engine, Send };

    // A tick of this source failed. true when the text was queued for the operator; false when
    // it is the error this source already reported and that still persists.
    bool fail(Source source, const QString& text);
    // A tick of this source went through: its next error is news again.
    void succeed(Source source);

    // The next error to show, oldest first.
    std::optional<QString> takeNext();
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    std::array<QString, 2> m_current; // the error each source is in, empty while it works
    QStringList m_pending;            // queued for the operator, each text once
};
