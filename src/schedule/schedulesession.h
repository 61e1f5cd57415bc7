#pragma once

#include "schedule/scheduletable.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Prompter;
class SettingsStore;

// One row of the schedule grid: the texts of a slot as the table holds them.
struct ScheduleGridRow {
    QString start;
    QString duration;
    QString end;
    friend bool operator==(const ScheduleGridRow&, const ScheduleGridRow&) = default;
};

// The operator's editing of the schedule: the data file in use (loaded, saved, chosen, its path
// kept in the settings), the add/modify mode of the add button, the row picked in the grid, the
// checks of a new or changed slot and every box about them. A window shows what the signals say
// and hands in what the operator does; nothing here knows of widgets.
class ScheduleSession : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Add,    // the add button appends a slot
        Modify, // it replaces the slot picked for modifying
    };

    // The data file the window was designed with, "D:/config.ini".
    static QString designDefaultDataFile();
    // The data file used until the settings name another one: the design's on Windows where the
    // PC has a drive D:, without one %LOCALAPPDATA%\subclock\config.ini (a first slot saved to a
    // drive that is not there would be lost); on other systems, where "D:/config.ini" is no
    // place of its own, $XDG_DATA_HOME/subclock/config.ini (usually
    // ~/.local/share/subclock/config.ini). The first save makes its folder.
    static QString defaultDataFile();
    // Windows: the default is in the per-user data folder, as the PC has no drive D:.
    static bool defaultMovedForWantOfDriveD();
    // The file a stored "qvrszwj" names, kept as it is on Windows; elsewhere the design's
    // default, as an older version stored it, stands for defaultDataFile().
    static QString dataFileFromSetting(const QString& stored);
    // The caption of the add button in each mode.
    static QString caption(Mode mode);

    ScheduleSession(SettingsStore& settings, Prompter& prompter, QObject* parent = nullptr);

    // The table the countdown reads. Tests may put a schedule in through the other one.
    const ScheduleTable& table() const { return m_table; }
    ScheduleTable& table() { return m_table; }
    QString dataFilePath() const { return m_dataFilePath; }
    Mode mode() const { return m_mode; }
    // The row the last right press picked (0: none yet): the one deleteRow removes and the one a
    // modification replaces.
    qint32 selectedRow() const { return m_selectedRow; }
    // The row the last right press picked, whose slot modifyRow puts into the edits.
    qint32 editRow() const { return m_editRow; }

    // The data file named in the settings becomes the one in use (start-up). It is not loaded.
    void restoreSettings();
    // Makes path the data file in use; a new path is stored in the settings at once. It is not
    // loaded.
    void setDataFilePath(const QString& path);
    // Reads the table from the data file and fills the grid; the boxes say what was wrong.
    void load();
    // Why the last load read nothing from a data file that is there (not a regular file, too
    // large, the system's reason it cannot be read); none when it was read or does not exist yet.
    const std::optional<QString>& unreadable() const { return m_unreadable; }
    // Writes the table into the data file, keeping its other sections. false when it could not be
    // written (the error was shown).
    bool save();

    // The operator asks for another data file: the chosen one (also a name that does not exist
    // yet) is loaded; cancelling loads the one in use again.
    void chooseDataFile();
    // A mouse button went down over the grid, on the cell at row, column (-1 where there is
    // none; row 0 is the header). A right press on a row picks it and asks for the row menu.
    void gridPressed(Qt::MouseButton button, int row, int column);
    // The items of the row menu.
    void modifyRow();
    void deleteRow();
    void deleteAll();
    // The add button, with the texts of the start and duration edits as they are now.
    void addOrModify(const QString& startText, const QString& durationText);

signals:
    // The data rows the grid shows now (the header row is not among them).
    void rowsChanged(const QList<ScheduleGridRow>& rows);
    void dataFilePathChanged(const QString& path);
    // The add button's caption follows the mode: caption(mode).
    void modeChanged(ScheduleSession::Mode mode);
    // The slot picked for modifying, to be put into the start and duration edits.
    void slotToModify(const QString& startText, const QString& durationText);
    // Row, column picked by a right press: the row menu pops up over it.
    void rowMenuRequested(int row, int column);
    // The table the countdown reads may have changed: shown anew (loaded, edited, emptied), or
    // an edit or a choice of the data file ended, also one that stopped at a box.
    void tableChanged();

private:
    void showTable();
    void setMode(Mode mode);
    void placeSlot(const QString& startText, const QString& durationText);
    void deleteSelectedRow();
    void deleteAllSlots();

    SettingsStore& m_settings;
    Prompter& m_prompter;
    ScheduleTable m_table;
    QString m_dataFilePath;
    Mode m_mode = Mode::Add;
    qint32 m_selectedRow = 0;
    qint32 m_editRow = 0;
    std::optional<QString> m_unreadable;
};
