/*
 * Logs each box and passes it on to the wrapped prompter, if there is one. Notices are logged
 * before they are shown, questions and file dialogs afterwards, because their line carries the
 * answer.
 */
#include "platform/loggingprompter.h"

#include "platform/logcategories.h"

void LoggingPrompter::information(const QString& text)
{
    qCInfo(lcApp).noquote() << "box:" << text;
    if (m_shown)
        m_shown->information(text);
}

void LoggingPrompter::message(const QString& text)
{
    qCInfo(lcApp).noquote() << "box:" << text;
    if (m_shown)
        m_shown->message(text);
}

void LoggingPrompter::error(const QString& text)
{
    qCWarning(lcApp).noquote() << "error box:" << text;
    if (m_shown)
        m_shown->error(text);
}

bool LoggingPrompter::confirm(const QString& text)
{
    // With no prompter the && stops at the null pointer, so the answer is No.
    const bool yes = m_shown && m_shown->confirm(text);
    qCInfo(lcApp).noquote() << "question:" << text << (yes ? "-> Yes" : "-> No");
    return yes;
}

std::optional<QString> LoggingPrompter::openFile(const QString& filterName, const QString& pattern,
                                                 const QString& startPath)
{
    // Stays empty without a prompter, which callers see as a cancelled dialog.
    std::optional<QString> chosen;
    if (m_shown)
        chosen = m_shown->openFile(filterName, pattern, startPath);
    if (chosen)
        qCInfo(lcApp).noquote() << "file dialog:" << *chosen;
    else
        qCInfo(lcApp).noquote() << "file dialog: cancelled";
    return chosen;
}
