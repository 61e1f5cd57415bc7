#include "app/startupreport.h"

#include "app/mainwindow.h"
#include "schedule/schedulesession.h"
#include "widgets/stringgrid.h"

#include <QComboBox>
#include <QLabel>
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

QString DescribeMainWindow(const MainWindow& form)
{
    QString out;
    QTextStream s(&out);
    s << "caption: " << form.windowTitle() << '\n';
    s << "data file: " << form.scheduleSession->dataFilePath() << '\n';
    s << "protocol: " << form.protocolBox->currentText() << '\n';
    s << "serial port: " << form.serialPortBox->currentText() << '\n';
    s << "clock addresses: " << form.targetListEdit->text() << '\n';
    s << "clock port: " << form.clockPortEdit->text() << '\n';
    s << "sntp server: " << form.sntpServerEdit->text() << ':' << form.sntpPortEdit->text() << '\n';
    if (form.standbyStateLabel)
        s << "channel group: " << form.standbyStateLabel->text() << '\n';
    s << "slots: " << form.scheduleSession->table().SlotCount << '\n';
    for (int r = 1; r < form.scheduleGrid->rows(); ++r)
        s << "row " << r << ": " << form.scheduleGrid->cell(0, r) << ' ' << form.scheduleGrid->cell(1, r)
          << ' ' << form.scheduleGrid->cell(2, r) << '\n';
    return out;
}
