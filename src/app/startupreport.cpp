/*
 * Turns the main window's state and its message boxes into plain text lines. ReportingPrompter
 * writes a line for each box to the stream it was given and answers at once with the refusing
 * choice, so nothing waits for an operator. DescribeMainWindow reads the finished window through
 * its controls' object names and its schedule session, and changes nothing.
 */
#include "app/startupreport.h"

#include "app/mainwindow.h"
#include "schedule/schedulesession.h"
#include "widgets/stringgrid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

void ReportingPrompter::information(const QString& text)
{
    // Qt::endl flushes, so the line is out even if the program ends soon after.
    m_out << "information: " << text << Qt::endl;
}

void ReportingPrompter::message(const QString& text)
{
    m_out << "message: " << text << Qt::endl;
}

void ReportingPrompter::error(const QString& text)
{
    m_out << "error: " << text << Qt::endl;
}

bool ReportingPrompter::confirm(const QString& text)
{
    m_out << "confirm: " << text << " -> No" << Qt::endl;
    return false;
}

std::optional<QString> ReportingPrompter::openFile(const QString&, const QString&, const QString&)
{
    m_out << "open-file: cancelled" << Qt::endl;
    return std::nullopt;
}

namespace {

// A control of the window by its component name.
template <class T> const T& Control(const MainWindow& form, const char* name)
{
    // Name and type must both match a control: findChild gives null otherwise, and this
    // dereferences it.
    return *form.findChild<T*>(QLatin1String(name));
}

QString Text(const MainWindow& form, const char* editName)
{
    return Control<QLineEdit>(form, editName).text();
}

} // namespace

QString DescribeMainWindow(const MainWindow& form)
{
    QString out;
    QTextStream s(&out);
    s << "caption: " << form.windowTitle() << '\n';
    s << "data file: " << form.scheduleSession().dataFilePath() << '\n';
    s << "protocol: " << Control<QComboBox>(form, "ComboBox2").currentText() << '\n';
    s << "serial port: " << Control<QComboBox>(form, "ComboBox1").currentText() << '\n';
    s << "clock addresses: " << Text(form, "Edit1") << '\n';
    s << "clock port: " << Text(form, "Edit2") << '\n';
    s << "sntp server: " << Text(form, "Edit5") << ':' << Text(form, "Edit4") << '\n';
    // This label may be missing; its line is then left out.
    if (const auto* standby = form.findChild<QLabel*>(QStringLiteral("standbyStateLabel")))
        s << "channel group: " << standby->text() << '\n';
    s << "slots: " << form.scheduleSession().table().SlotCount << '\n';
    const auto& grid = Control<StringGrid>(form, "StringGrid1");
    // Row 0 is skipped: a grid of 3 rows prints rows 1 and 2.
    for (int r = 1; r < grid.rows(); ++r)
        s << "row " << r << ": " << grid.cell(0, r) << ' ' << grid.cell(1, r) << ' ' << grid.cell(2, r)
          << '\n';
    return out;
}
