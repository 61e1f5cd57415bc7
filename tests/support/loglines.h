#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// The lines logged in one category while it lives, as "info: text" or "warning: text"; the
// other categories' lines go on to the handler that was there before.
class CapturedLog {
public:
    explicit CapturedLog(const char* category);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines;
    // The lines that contain part.
    QStringList matching(const QString& part) const { return lines.filter(part); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
    CapturedLog* m_outer = nullptr;
};
