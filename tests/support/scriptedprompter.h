#pragma once

#include "platform/prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the boxes in the order a test scripted them and records every one shown.
// A box that was not scripted, or of another kind than scripted, fails the test; so does a
// scripted answer that was never used (checked by verifyDone()).
class ScriptedPrompter final : public Prompter {
public:
    enum class Kind { Information, Message, Error, Confirm, OpenFile };
    struct Shown {
        Kind kind;
        QString text;
    };

    // What the next boxes must be. Information and error boxes only need expecting when the
    // test wants to be strict about them; see strict.
    ScriptedPrompter& expectInformation(const QString& text = {});
    ScriptedPrompter& expectMessage(const QString& text = {});
    ScriptedPrompter& expectError(const QString& text = {});
    ScriptedPrompter& answerConfirm(bool yes, const QString& text = {});
    ScriptedPrompter& answerOpenFile(std::optional<QString> path);

    void information(const QString& text) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    std::optional<QString> openFile(const QString& filterName, const QString& pattern,
                                    const QString& startPath) override;

    // When false, information, message and error boxes that were not scripted are only recorded.
    bool strict = true;

    // Runs while a box is open (after it was recorded, before its answer is given), the way a
    // modal box lets the event loop deliver ticks and clicks under it. A box it opens in turn
    // runs it again: a hook that opens boxes every time should stop itself (std::exchange).
    std::function<void(Kind kind, const QString& text)> whileOpen;
    int depth = 0;    // boxes open at this moment
    int maxDepth = 0; // the most boxes that were open at once

    QList<Shown> shown;
    QStringList texts() const;          // every text shown, in order
    QStringList texts(Kind kind) const; // those of one kind
    QString lastOpenFilter;
    bool verifyDone() const; // QVERIFY(prompter.verifyDone())
    QString failure() const { return m_failure; }
    void clear();

private:
    struct Step {
        Kind kind;
        QString text; // empty: any text
        bool yes = false;
        std::optional<QString> path;
    };
    void fail(const QString& why);
    bool takeStep(Kind kind, const QString& text, Step* out);
    void keepOpen(Kind kind, const QString& text);

    QList<Step> m_script;
    QString m_failure;
};
