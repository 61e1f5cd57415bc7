#pragma once

// Shared by the fault tests: the main window on fakes, and the data file as bytes and as a
// schedule.
#include "app/tform1.h"
#include "fakes.h"
#include "platform/inifile.h"
#include "schedule/schedulefile.h"
#include "scriptedprompter.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QStringList>

#include <memory>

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

// The main window on fakes, its data file at dataPath. Boxes are recorded, not scripted.
struct Window {
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    FakeClock clock;
    FakeTimerFactory timers;
    std::unique_ptr<TForm1> form;

    explicit Window(const QString& dataPath = {})
    {
        prompter.strict = false;
        if (!dataPath.isEmpty())
            settings.writeString(QStringLiteral("qvrszwj"), dataPath);
        form = std::make_unique<TForm1>(TForm1Services{&settings, &prompter, &clock, &timers});
    }

    QStringList errors() const { return prompter.texts(ScriptedPrompter::Kind::Error); }

    // The operator types a slot and presses the add button.
    void addSlot(const QString& start, const QString& duration)
    {
        form->MaskEdit1->setText(start);
        form->MaskEdit2->setText(duration);
        form->Button1Click();
    }

    // The operator picks a network protocol, types the addresses and port, and presses open.
    void openNetwork(const QString& protocol, const QString& addresses, quint16 port)
    {
        form->Edit1->setText(addresses);
        form->Edit2->setText(QString::number(port));
        form->ComboBox2->setEnabled(true);
        form->ComboBox2->setCurrentText(protocol);
        form->BitBtn1Click();
    }
};

} // namespace faults
