#pragma once

// Shared by the fault tests: the main window on fakes, and the data file as bytes and as a
// schedule.
#include "app/mainwindow.h"
#include "expectedtexts.h"
#include "mainwindowfixture.h"
#include "platform/inifile.h"
#include "schedule/schedulefile.h"
#include "schedule/schedulesession.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>

namespace faults {

// Slots as "start|duration|end".
inline QByteArray dataFile(const QStringList& entries, const QByteArray& other = "[other]\nkeep=1\n")
{
    QByteArray out = other + "[qvr2024]\nqvrzs=" + QByteArray::number(entries.size()) + "\n";
    for (int n = 1; n <= entries.size(); ++n) {
        const QStringList f = entries[n - 1].split('|');
        const QByteArray k = QByteArray::number(n);
        out += "qvrkb" + k + "=" + f.value(0).toUtf8() + "\nqvrsc" + k + "=" + f.value(1).toUtf8() +
               "\nqvrjs" + k + "=" + f.value(2).toUtf8() + "\n";
    }
    return out;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The table's slots as "start|duration|end".
inline QStringList slotTexts(const ScheduleTable& t)
{
    QStringList out;
    for (int n = 1; n <= t.SlotCount; ++n)
        out << t.SlotStart[n] + '|' + t.SlotDuration[n] + '|' + t.SlotEnd[n];
    return out;
}

// What the file on disk holds, read the way the program reads it; "<unreadable>" otherwise.
inline QStringList slotsOnDisk(const QString& path)
{
    IniFile file(path);
    if (!QFile::exists(path) || !file.load())
        return {QStringLiteral("<unreadable>")};
    ScheduleTable t;
    ReadSchedule(file, t);
    return slotTexts(t);
}

// The main window on fakes, started at once, its data file at dataPath (none: the settings hold
// nothing, and the window keeps the data file it was designed with). Boxes are recorded, from
// start-up on, not scripted.
struct Window : MainWindowFixture {
    MainWindow* form = nullptr; // the window started

    explicit Window(const QString& dataPath = {}) : MainWindowFixture(DataFile::AsDesigned)
    {
        prompter.strict = false;
        if (!dataPath.isEmpty())
            settings.seed(QStringLiteral("qvrszwj"), dataPath);
        form = &start(StartupBoxes::Keep);
    }

    QStringList errors() const { return prompter.texts(ScriptedPrompter::Kind::Error); }

    // The operator types a slot and presses the add button.
    void addSlot(const QString& start, const QString& duration)
    {
        Control<QLineEdit>(*form, "MaskEdit1")->setText(start);
        Control<QLineEdit>(*form, "MaskEdit2")->setText(duration);
        Control<QPushButton>(*form, "Button1")->click();
    }

    // The operator right-clicks a row of the grid, which picks it for the row menu.
    void pickRow(int row)
    {
        form->scheduleSession().gridPressed(Qt::RightButton, row, 0);
        Control<QMenu>(*form, "PopupMenu1")->hide();
    }

    // The operator picks a network protocol, types the addresses and port, and presses open.
    void openNetwork(const QString& protocol, const QString& addresses, quint16 port)
    {
        Control<QLineEdit>(*form, "Edit1")->setText(addresses);
        Control<QLineEdit>(*form, "Edit2")->setText(QString::number(port));
        Control<QComboBox>(*form, "ComboBox2")->setEnabled(true);
        Control<QComboBox>(*form, "ComboBox2")->setCurrentText(protocol);
        Control<QPushButton>(*form, "BitBtn1")->click();
    }
};

} // namespace faults
