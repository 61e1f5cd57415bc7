#pragma once

#include "platform/prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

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

    QList<Step> m_script;
    QString m_failure;
};
