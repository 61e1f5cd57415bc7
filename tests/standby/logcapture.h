/*
 * Replaces Qt's process-wide message handler while an object lives, keeping the messages of one
 * category in order of arrival and passing others on to the handler that was there before. The
 * handler is a static function, so it reaches the object through a shared pointer; this allows one
 * capture at a time. Tests then query the kept lines by type or by content.
 */
#pragma once

// The lines one logging category receives while a test runs.
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString text;
    };

    explicit LogCapture(const char* category) : m_category(category)
    {
        // Set before the handler is installed, so the first message already finds its object.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QList<Line> lines;
    QStringList texts(QtMsgType type) const
    {
        QStringList out;
        for (const Line& l : lines)
            if (l.type == type)
                out << l.text;
        return out;
    }
    // The lines that contain part.
    QStringList containing(const QString& part) const
    {
        QStringList out;
        for (const Line& l : lines)
            if (l.text.contains(part))
                out << l.text;
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_current && context.category && qstrcmp(context.category, s_current->m_category) == 0) {
            s_current->lines.append({type, text});
            return;
        }
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, text);
    }

    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    static inline LogCapture* s_current = nullptr;
};
