#pragma once

#include "platform/prompter.h"

// Every box as a line of the log (category subclock.app). With a prompter to show them, the
// boxes are shown as well and the operator's answers logged; without one, nobody is at the
// desk: every question is answered No and every file dialog cancelled, so nothing that cannot
// be undone happens without a person.
class LoggingPrompter final : public Prompter {
public:
    explicit LoggingPrompter(Prompter* shown = nullptr) : m_shown(shown) {}

    void information(const QString& text) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    std::optional<QString> openFile(const QString& filterName, const QString& pattern,
                                    const QString& startPath) override;

private:
    Prompter* m_shown;
};
