#pragma once

#include <QLabel>

// A caption panel. Its text is set only when it differs, so a timer that rewrites the same text
// every 20 ms causes no repaint; textChanges() counts the real changes.
class Panel : public QLabel {
    Q_OBJECT
public:
    enum class Bevel { None, LoweredInner };
    explicit Panel(Bevel bevel, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return QLabel::text(); }
    quint64 textChanges() const { return m_changes; }

private:
    quint64 m_changes = 0;
};
