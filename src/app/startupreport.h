#pragma once

#include "platform/prompter.h"

#include <QString>
#include <QTextStream>

class MainWindow;

// "subclock --dump-state" starts the program as usual, prints what the main window holds once
// start-up is over, and ends. Boxes are printed instead of shown (a question is answered No, a
// file dialog is cancelled), so it runs without anybody at the screen: for checking an
// installation's settings and data file, and for the tests of the real program.
class ReportingPrompter final : public Prompter {
public:
    explicit ReportingPrompter(QTextStream& out) : m_out(out) {}
    void information(const QString& text) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    std::optional<QString> openFile(const QString& filterName, const QString& pattern,
                                    const QString& startPath) override;

private:
    QTextStream& m_out;
};

QString DescribeMainWindow(const MainWindow& form);
