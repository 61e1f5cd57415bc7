#include "app/startupreport.h"

#include "app/tform1.h"
#include "platform/stringgrid.h"

#include <QComboBox>
#include <QLineEdit>

void ReportingPrompter::information(const QString& text)
{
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

QString DescribeMainWindow(const TForm1& form)
{
    QString out;
    QTextStream s(&out);
    s << "caption: " << form.windowTitle() << '\n';
    s << "data file: " << form.DataFilePath << '\n';
    s << "protocol: " << form.ComboBox2->currentText() << '\n';
    s << "serial port: " << form.ComboBox1->currentText() << '\n';
    s << "clock addresses: " << form.Edit1->text() << '\n';
    s << "clock port: " << form.Edit2->text() << '\n';
    s << "sntp server: " << form.Edit5->text() << ':' << form.Edit4->text() << '\n';
    s << "slots: " << form.Schedule.SlotCount << '\n';
    for (int r = 1; r < form.StringGrid1->rows(); ++r)
        s << "row " << r << ": " << form.StringGrid1->cell(0, r) << ' ' << form.StringGrid1->cell(1, r) << ' '
          << form.StringGrid1->cell(2, r) << '\n';
    return out;
}
