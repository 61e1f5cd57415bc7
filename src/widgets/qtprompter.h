#pragma once

#include "platform/prompter.h"

#include <QPointer>
#include <QWidget>

// The real boxes. They are modal for the operator, while timers and sockets go on.
class QtPrompter final : public Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    void information(const QString& text) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    std::optional<QString> openFile(const QString& filterName, const QString& pattern,
                                    const QString& startPath) override;

private:
    QPointer<QWidget> m_parent;
};
