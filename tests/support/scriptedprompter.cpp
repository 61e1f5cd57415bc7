/*
 * Each box call is recorded, matched against the front of a queue of scripted steps, handed to the
 * hook that runs while it is open, and only then answered. The expect and answer methods fill that
 * queue and return the object so that calls can be chained. A mismatch does not stop the caller:
 * it prints a warning and the first one is kept, so a test has to end with verifyDone() for it to
 * count.
 */
#include "scriptedprompter.h"

#include <QtGlobal>

#include <algorithm>

namespace {
const char* kindName(ScriptedPrompter::Kind k)
{
    switch (k) {
    case ScriptedPrompter::Kind::Information:
        return "information";
    case ScriptedPrompter::Kind::Message:
        return "message";
    case ScriptedPrompter::Kind::Error:
        return "error";
    case ScriptedPrompter::Kind::Confirm:
        return "confirm";
    case ScriptedPrompter::Kind::OpenFile:
        return "open-file";
    }
    return "?";
}
} // namespace

ScriptedPrompter& ScriptedPrompter::expectInformation(const QString& text)
{
    m_script.append({Kind::Information, text, false, std::nullopt});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectMessage(const QString& text)
{
    m_script.append({Kind::Message, text, false, std::nullopt});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectError(const QString& text)
{
    m_script.append({Kind::Error, text, false, std::nullopt});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::answerConfirm(bool yes, const QString& text)
{
    m_script.append({Kind::Confirm, text, yes, std::nullopt});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::answerOpenFile(std::optional<QString> path)
{
    m_script.append({Kind::OpenFile, QString(), false, std::move(path)});
    return *this;
}

void ScriptedPrompter::fail(const QString& why)
{
    // Only the first failure is kept, since later ones are often just its consequences.
    if (m_failure.isEmpty())
        m_failure = why;
    qWarning("ScriptedPrompter: %s", qPrintable(why));
}

// Returns true only when a step of this kind was taken off the queue; otherwise *out is left
// untouched. Recording comes first, so an unexpected box still appears in shown.
bool ScriptedPrompter::takeStep(Kind kind, const QString& text, Step* out)
{
    shown.append({kind, text});
    if (m_script.isEmpty()) {
        if (strict || kind == Kind::Confirm || kind == Kind::OpenFile)
            fail(QStringLiteral("unexpected %1 box: %2").arg(kindName(kind), text));
        return false;
    }
    if (m_script.first().kind != kind) {
        // The waiting step stays queued. With strict off, an unscripted information box may come
        // before a scripted question, which then still finds its answer.
        if (!strict && (kind == Kind::Information || kind == Kind::Message || kind == Kind::Error))
            return false;
        fail(QStringLiteral("expected a %1 box, got %2: %3")
                 .arg(kindName(m_script.first().kind), kindName(kind), text));
        return false;
    }
    const Step s = m_script.takeFirst();
    // A wrong text is a failure, but the step is used up and its answer given, so the boxes after
    // it stay aligned with the script.
    if (!s.text.isEmpty() && s.text != text)
        fail(QStringLiteral("%1 box: expected \"%2\", got \"%3\"").arg(kindName(kind), s.text, text));
    *out = s;
    return true;
}

// A box opened by the hook comes back through here: depth goes 1, 2, 1, 0 and maxDepth stays 2.
void ScriptedPrompter::keepOpen(Kind kind, const QString& text)
{
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (whileOpen)
        whileOpen(kind, text);
    --depth;
}

void ScriptedPrompter::information(const QString& text)
{
    Step s;
    takeStep(Kind::Information, text, &s);
    keepOpen(Kind::Information, text);
}

void ScriptedPrompter::message(const QString& text)
{
    Step s;
    takeStep(Kind::Message, text, &s);
    keepOpen(Kind::Message, text);
}

void ScriptedPrompter::error(const QString& text)
{
    Step s;
    takeStep(Kind::Error, text, &s);
    keepOpen(Kind::Error, text);
}

bool ScriptedPrompter::confirm(const QString& text)
{
    Step s;
    // The step is taken before the hook runs, so a box opened by the hook gets the step after this
    // one. Without a step the answer is No.
    const bool scripted = takeStep(Kind::Confirm, text, &s);
    keepOpen(Kind::Confirm, text);
    return scripted && s.yes;
}

std::optional<QString> ScriptedPrompter::openFile(const QString& filterName, const QString& pattern,
                                                  const QString&)
{
    lastOpenFilter = filterName + '|' + pattern;
    Step s;
    const bool scripted = takeStep(Kind::OpenFile, QString(), &s);
    keepOpen(Kind::OpenFile, QString());
    return scripted ? s.path : std::nullopt;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const Shown& s : shown)
        out << s.text;
    return out;
}

QStringList ScriptedPrompter::texts(Kind kind) const
{
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == kind)
            out << s.text;
    return out;
}

bool ScriptedPrompter::verifyDone() const
{
    if (!m_failure.isEmpty()) {
        qWarning("ScriptedPrompter failed: %s", qPrintable(m_failure));
        return false;
    }
    if (!m_script.isEmpty()) {
        qWarning("ScriptedPrompter: %d scripted box(es) never shown, first: %s \"%s\"", int(m_script.size()),
                 kindName(m_script.first().kind), qPrintable(m_script.first().text));
        return false;
    }
    return true;
}

void ScriptedPrompter::clear()
{
    shown.clear();
    m_script.clear();
    m_failure.clear();
    // Boxes may still be open when the hook calls this: with one open, the maximum restarts at 1,
    // not 0.
    maxDepth = depth;
}
