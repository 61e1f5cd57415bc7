#pragma once

#include <QString>

#include <optional>

// Every box and dialog the operator sees goes through here, so tests can script the answers
// and read what was shown.
class Prompter {
public:
    virtual ~Prompter() = default;
    // information box: the information icon and one OK button
    virtual void information(const QString& text) = 0;
    // plain message box: no icon, one OK button (the module window's error messages)
    virtual void message(const QString& text) = 0;
    // error box with the error's own text
    virtual void error(const QString& text) = 0;
    // confirmation: the question mark, Yes and No; true unless the answer is No
    virtual bool confirm(const QString& text) = 0;
    // file-open dialog; a name that does not exist yet may be given. Empty when cancelled.
    virtual std::optional<QString> openFile(const QString& filterName, const QString& pattern,
                                            const QString& startPath) = 0;
};
