/*
 * Carries out the operator's edits of the schedule and reports each outcome through boxes and
 * signals. An edit changes the table in memory, writes it to the data file and, once that
 * succeeds, sends the grid its new rows. A right press records the row that later menu actions
 * work on, and the mode decides whether the add button appends a slot or replaces that row. Since
 * the row is only a number and the table may change after the press, it is tested against
 * SlotCount before each use.
 */
#include "schedule/schedulesession.h"

#include "platform/inifile.h"
#include "platform/logcategories.h"
#include "platform/logfile.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "schedule/scheduleedit.h"
#include "schedule/schedulefile.h"
#include "schedule/timeofday.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString kAddCaption = QStringLiteral("添加");
const QString kModifyCaption = QStringLiteral("修改");

const QString kNoSlotsMessage = QStringLiteral("还未设置倒计时时段！");
const QString kInvalidInputMessage = QStringLiteral("输入的数据不符合要求！");
const QString kSecondAcrossMidnightMessage = QStringLiteral("已经有一组时间跨天的了");
const QString kOverlapMessage = QStringLiteral("输入的数据与原数据中的有重合！");
const QString kAcceptedMessage = QStringLiteral("数据符合要求可以添加！");
const QString kConfirmDeleteMessage = QStringLiteral("确认删除数据！");
const QString kConfirmModifyMessage = QStringLiteral("确认修改当前数据！");
// The data file could not be saved (English, as the box has always read).
QString unableToWriteMessage(const QString& path)
{
    return QStringLiteral("Unable to write to %1").arg(path);
}

// Messages of our own, for the cases the editing rules leave without one.
const QString kTableFullMessage = QStringLiteral("已有320组时段，不能再添加！");
const QString kNoSlotInRowMessage = QStringLiteral("当前行没有数据！");
const QString kModifiedSlotGoneMessage = QStringLiteral("要修改的时段已不存在，请重新选择！");
QString unreadableFileMessage(const QString& path)
{
    return QStringLiteral("无法读取数据文件：%1").arg(path);
}
QString notRegularMessage(const QString& path)
{
    return QStringLiteral("数据文件不是普通文件，未读入：%1").arg(path);
}
QString tooLargeMessage(const QString& path)
{
    return QStringLiteral("数据文件大于%1MB，未读入：%2")
        .arg(IniFile::kMaxFileSize / (1024 * 1024))
        .arg(path);
}
QString truncatedMessage(qint32 storedCount)
{
    return QStringLiteral("数据文件中记录了%1组时段，超过上限320组，只读入前320组！").arg(storedCount);
}

} // namespace

QString ScheduleSession::designDefaultDataFile()
{
    return QStringLiteral("D:/config.ini");
}

bool ScheduleSession::defaultMovedForWantOfDriveD()
{
#ifdef Q_OS_WIN
    // Only a missing root counts as no drive: an optical drive D: without a disc reports its own
    // type, so the design's path stays the default there.
    return GetDriveTypeW(L"D:\\") == DRIVE_NO_ROOT_DIR;
#else
    return false;
#endif
}

QString ScheduleSession::defaultDataFile()
{
#ifdef Q_OS_WIN
    if (defaultMovedForWantOfDriveD())
        return QDir(LogFile::defaultDirectory()).filePath(QStringLiteral("config.ini"));
    return designDefaultDataFile();
#else
    // "D:/config.ini" is a relative path here, in whatever folder the program was started
    // from: the default stands for the per-user data folder instead ($XDG_DATA_HOME).
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/subclock/config.ini");
#endif
}

QString ScheduleSession::dataFileFromSetting(const QString& stored)
{
#ifdef Q_OS_WIN
    return stored;
#else
    // The comparison is with the exact text "D:/config.ini"; a stored path that differs in case or
    // slashes is returned as it is.
    return stored == designDefaultDataFile() ? defaultDataFile() : stored;
#endif
}

QString ScheduleSession::caption(Mode mode)
{
    return mode == Mode::Add ? kAddCaption : kModifyCaption;
}

ScheduleSession::ScheduleSession(SettingsStore& settings, Prompter& prompter, QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_dataFilePath(defaultDataFile())
{
}

void ScheduleSession::restoreSettings()
{
    // With no stored path the constructor's default stays. A stored path equal to the one in use
    // ends at the first test of setDataFilePath, so it sends no signal and leaves the setting as
    // it was; outside Windows this happens to a stored "D:/config.ini" while the default is in
    // use.
    if (m_settings.exists(SettingName::DataFile))
        if (const auto v = m_settings.readString(SettingName::DataFile))
            setDataFilePath(dataFileFromSetting(*v));
}

void ScheduleSession::setDataFilePath(const QString& path)
{
    if (path == m_dataFilePath)
        return;
    // Assigned before the signal, so a receiver that calls dataFilePath() gets the new path.
    m_dataFilePath = path;
    emit dataFilePathChanged(path);
    StoreSettings(m_settings, m_prompter, {{SettingName::DataFile, path}});
}

void ScheduleSession::load()
{
    IniFile file(m_dataFilePath);
    const Result<> loaded = file.load();
    m_unreadable = loaded ? std::nullopt : std::optional<QString>(loaded.error());
    // A failure does not end the load: ReadSchedule then finds a count of 0, so the slots of the
    // previous file leave the table and the box about an empty schedule follows the error box.
    if (!loaded) { // then it reads as empty
        switch (file.loadFailure()) {
        case IniFile::LoadFailure::NotRegular:
            m_prompter.error(notRegularMessage(m_dataFilePath));
            break;
        case IniFile::LoadFailure::TooLarge:
            m_prompter.error(tooLargeMessage(m_dataFilePath));
            break;
        default:
            m_prompter.error(unreadableFileMessage(m_dataFilePath));
            break;
        }
    }
    const ScheduleReadResult read = ReadSchedule(file, m_table);
    qCInfo(lcSchedule).noquote() << QStringLiteral("loaded %1: %2 slots%3")
                                        .arg(m_dataFilePath)
                                        .arg(m_table.SlotCount)
                                        .arg(
                                            read.truncated()
                                                ? QStringLiteral(" (the file holds %1)").arg(read.storedCount)
                                                : QString());

    if (m_table.SlotCount == 0) {
        m_prompter.information(kNoSlotsMessage);
        emit rowsChanged({ScheduleGridRow{}}); // one blank row under the header
        emit tableChanged();
        return;
    }
    showTable();
    // Comes after showTable, so the grid is already filled when the box opens. With a stored count
    // of 400 the table holds 320 slots, and the box names the 400.
    if (read.truncated())
        m_prompter.information(truncatedMessage(read.storedCount));
}

bool ScheduleSession::save()
{
    // The file is read afresh so that its other sections are written back as they are now.
    // One that exists but cannot be read is not overwritten: that would lose those sections.
    // The folder of the default file is ours to make, at its first save; any other file's
    // folder is the operator's, and one that is missing makes the save fail.
    if (m_dataFilePath == defaultDataFile())
        QDir().mkpath(QFileInfo(m_dataFilePath).absolutePath());
    IniFile file(m_dataFilePath);
    if (const Result<> loaded = file.load(); !loaded) {
        qCWarning(lcSchedule).noquote()
            << "not saved, the file cannot be read back:" << m_dataFilePath << "(" << loaded.error() << ")";
        m_prompter.error(unableToWriteMessage(m_dataFilePath));
        return false;
    }
    // Changes only the IniFile object; the disk is not touched until flush below.
    WriteSchedule(m_table, file);
    if (const Result<> flushed = file.flush(); !flushed) {
        qCWarning(lcSchedule).noquote()
            << "not saved, the file cannot be written:" << m_dataFilePath << "(" << flushed.error() << ")";
        m_prompter.error(unableToWriteMessage(m_dataFilePath));
        return false;
    }
    qCInfo(lcSchedule).noquote()
        << QStringLiteral("saved %1: %2 slots").arg(m_dataFilePath).arg(m_table.SlotCount);
    return true;
}

void ScheduleSession::showTable()
{
    // Element i of the list is slot i + 1, which matches the grid's numbering with the header as
    // row 0. The row number of a press can therefore serve as a slot number without conversion.
    QList<ScheduleGridRow> rows;
    rows.reserve(m_table.SlotCount);
    for (int n = 1; n <= m_table.SlotCount; ++n)
        rows.append({m_table.start(n), m_table.duration(n), m_table.end(n)});
    emit rowsChanged(rows);
    emit tableChanged();
}

void ScheduleSession::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}

void ScheduleSession::chooseDataFile()
{
    if (const auto chosen =
            m_prompter.openFile(QStringLiteral(".ini"), QStringLiteral("*.ini"), m_dataFilePath))
        setDataFilePath(QFileInfo(*chosen).absoluteFilePath());
    // Runs after a cancelled choice too, so table changes that never reached the file are replaced
    // by what the file holds.
    load();
    emit tableChanged();
}

void ScheduleSession::gridPressed(Qt::MouseButton button, int row, int column)
{
    if (button != Qt::RightButton)
        return;
    if (row < 1 || column < 0)
        return; // the header, or the empty area below the last row
    // The row has no upper limit here, as the blank row of an empty schedule can be pressed as
    // well. modifyRow and deleteSelectedRow compare it with SlotCount before they use it.
    m_selectedRow = row;
    m_editRow = row;
    emit rowMenuRequested(row, column);
}

void ScheduleSession::modifyRow()
{
    // The blank row of an empty schedule holds no slot to modify.
    if (m_editRow < 1 || m_editRow > m_table.SlotCount) {
        m_prompter.information(kNoSlotInRowMessage);
        return;
    }
    m_prompter.information(kConfirmModifyMessage);
    // The table is not changed here. The texts only go to the edits, and the slot is replaced when
    // addOrModify is next called in Modify mode and the check accepts the input.
    emit slotToModify(m_table.start(m_editRow), m_table.duration(m_editRow));
    setMode(Mode::Modify);
}

// The work sits in deleteSelectedRow, which can return early at several points; emitting here
// sends tableChanged whichever way it ended. deleteAll and addOrModify are split for the same
// reason.
void ScheduleSession::deleteRow()
{
    deleteSelectedRow();
    emit tableChanged();
}

void ScheduleSession::deleteSelectedRow()
{
    // The picked row can outlive its slot: after slot 5 of 5 is deleted, m_selectedRow is still 5
    // while SlotCount is 4, and this test refuses it. It also refuses 0, the value before any
    // press.
    if (m_selectedRow < 1 || m_selectedRow > m_table.SlotCount) {
        m_prompter.information(kNoSlotInRowMessage);
        return;
    }
    m_prompter.information(kConfirmDeleteMessage);
    DeleteSlot(m_table, m_selectedRow);
    if (!save())
        return;
    showTable();
}

void ScheduleSession::deleteAll()
{
    deleteAllSlots();
    emit tableChanged();
}

void ScheduleSession::deleteAllSlots()
{
    m_prompter.information(kConfirmDeleteMessage);
    DeleteAllSlots(m_table);
    // With the table emptied, the section is written with a count of 0 and no slot keys.
    if (!save())
        return;
    showTable();
}

void ScheduleSession::addOrModify(const QString& startText, const QString& durationText)
{
    placeSlot(startText, durationText);
    emit tableChanged();
}

void ScheduleSession::placeSlot(const QString& startText, const QString& durationText)
{
    const bool modify = m_mode == Mode::Modify;
    // 0 tells CheckSlot and PlaceSlot to add. In Modify mode the place number goes in instead,
    // which keeps the old version of the slot out of the check; otherwise lengthening a slot would
    // overlap with itself.
    int replaced = 0;
    if (modify) {
        // The chosen slot may have gone since (deleted, or another file loaded).
        if (m_selectedRow < 1 || m_selectedRow > m_table.SlotCount) {
            m_prompter.information(kModifiedSlotGoneMessage);
            setMode(Mode::Add);
            return;
        }
        replaced = m_selectedRow;
    } else if (m_table.SlotCount >= ScheduleTable::kCapacity) {
        // Only adding needs a free place; in a full table a slot can still be modified, as it
        // reuses its own.
        m_prompter.information(kTableFullMessage);
        return;
    }

    const SlotCheck check = CheckSlot(m_table, startText, durationText, replaced);
    // The verdict also decides the mode. Invalid or overlapping input goes back to Add, so the
    // next press appends and the row must be picked again to modify it. The other two refusals
    // leave the mode alone, so a modification can be tried again with corrected texts.
    switch (check.verdict) {
    case SlotVerdict::InvalidInput:
        m_prompter.information(kInvalidInputMessage);
        setMode(Mode::Add);
        return;
    case SlotVerdict::BadTableText:
        // The text at fault here is one already in the table, not what was typed, so the box
        // quotes it.
        m_prompter.error(InvalidTimeText(check.badText));
        return;
    case SlotVerdict::SecondAcrossMidnight:
        m_prompter.information(kSecondAcrossMidnightMessage); // stays in modify mode
        return;
    case SlotVerdict::Overlapping:
        m_prompter.information(kOverlapMessage);
        setMode(Mode::Add);
        return;
    case SlotVerdict::Accepted:
        break;
    }

    // Shown before the table changes, so the countdown sees the old table or the new sorted one.
    m_prompter.information(kAcceptedMessage);
    PlaceSlot(m_table, check, replaced);
    // PlaceSlot appends or overwrites without regard to order, so the sort must follow it to
    // restore ascending starts. When a start does not parse, the return comes before save and the
    // file keeps the schedule it had.
    if (const auto bad = SortSchedule(m_table)) {
        m_prompter.error(InvalidTimeText(*bad));
        return;
    }
    if (!save())
        return;
    showTable();
    // Sorting may have moved the slot: if slot 3 gets a start earlier than slot 1's, it lands in
    // place 1 while m_selectedRow stays 3. Leaving Modify mode keeps the next press from
    // overwriting whichever slot now stands at 3.
    setMode(Mode::Add);
}
