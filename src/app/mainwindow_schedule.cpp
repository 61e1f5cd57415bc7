// The schedule handlers of the main window: loading and saving the data file, the grid, and
// the editing through addOrModifyButton and the row menu. The rules themselves are in src/schedule.
#include "app/mainwindow.h"

#include "platform/inifile.h"
#include "platform/prompter.h"
#include "platform/settingnames.h"
#include "platform/settingsstore.h"
#include "platform/stringgrid.h"
#include "schedule/scheduleedit.h"
#include "schedule/schedulefile.h"
#include "schedule/timeofday.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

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

void MainWindow::loadSchedule()
{
    IniFile file(dataFilePath);
    if (!file.load()) { // then it reads as empty
        switch (file.loadFailure()) {
        case IniFile::LoadFailure::NotRegular:
            prompter().error(notRegularMessage(dataFilePath));
            break;
        case IniFile::LoadFailure::TooLarge:
            prompter().error(tooLargeMessage(dataFilePath));
            break;
        default:
            prompter().error(unreadableFileMessage(dataFilePath));
            break;
        }
    }
    const ScheduleReadResult read = ReadSchedule(file, schedule);

    if (schedule.SlotCount == 0) {
        prompter().information(kNoSlotsMessage);
        scheduleGrid->setRows(2);
        for (int c = 0; c < 3; ++c)
            scheduleGrid->setCell(c, 1, QString());
        return;
    }
    scheduleGrid->setRows(schedule.SlotCount + 1);
    for (int n = 1; n <= schedule.SlotCount; ++n) {
        scheduleGrid->setCell(0, n, schedule.SlotStart[n]);
        scheduleGrid->setCell(1, n, schedule.SlotDuration[n]);
        scheduleGrid->setCell(2, n, schedule.SlotEnd[n]);
    }
    if (read.truncated())
        prompter().information(truncatedMessage(read.storedCount));
}

bool MainWindow::saveSchedule()
{
    // The file is read afresh so that its other sections are written back as they are now.
    // One that exists but cannot be read is not overwritten: that would lose those sections.
    IniFile file(dataFilePath);
    if (!file.load()) {
        prompter().error(UnableToWriteText(dataFilePath));
        return false;
    }
    WriteSchedule(schedule, file);
    if (!file.flush()) {
        prompter().error(UnableToWriteText(dataFilePath));
        return false;
    }
    return true;
}

void MainWindow::showSchedule()
{
    scheduleGrid->setRows(schedule.SlotCount + 1);
    for (int n = 1; n <= schedule.SlotCount; ++n) {
        scheduleGrid->setCell(0, n, schedule.SlotStart[n]);
        scheduleGrid->setCell(1, n, schedule.SlotDuration[n]);
        scheduleGrid->setCell(2, n, schedule.SlotEnd[n]);
    }
}

void MainWindow::onChooseDataFileClicked()
{
    // A name that does not exist yet is accepted: the next save creates the file.
    if (const auto chosen =
            prompter().openFile(QStringLiteral(".ini"), QStringLiteral("*.ini"), dataFilePath))
        dataFileEdit->setText(QFileInfo(*chosen).absoluteFilePath());
    // Cancelling reloads the file in use.
    dataFilePath = dataFileEdit->text();
    loadSchedule();
}

void MainWindow::onDataFileEdited()
{
    storeSettings({{SettingName::DataFile, dataFileEdit->text()}});
}

void MainWindow::onScheduleGridMouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::RightButton)
        return;
    const StringGrid::CellRef cell = scheduleGrid->cellAt(pos);
    if (cell.row < 1 || cell.column < 0)
        return; // the header, or the empty area below the last row
    scheduleGrid->selectCell(cell.column, cell.row);
    selectedRow = cell.row;
    editRow = cell.row;
    rowMenu->popup(scheduleGrid->mapToGlobal(pos));
}

void MainWindow::onModifyRowTriggered()
{
    // The blank row of an empty schedule holds no slot to modify.
    if (editRow < 1 || editRow > schedule.SlotCount) {
        prompter().information(kNoSlotInRowMessage);
        return;
    }
    prompter().information(kConfirmModifyMessage);
    startEdit->setText(schedule.SlotStart[editRow]);
    durationEdit->setText(schedule.SlotDuration[editRow]);
    addOrModifyButton->setText(kModifyCaption);
}

void MainWindow::onDeleteRowTriggered()
{
    if (selectedRow < 1 || selectedRow > schedule.SlotCount) {
        prompter().information(kNoSlotInRowMessage);
        return;
    }
    prompter().information(kConfirmDeleteMessage);
    DeleteSlot(schedule, selectedRow);
    if (!saveSchedule())
        return;
    showSchedule();
}

void MainWindow::onDeleteAllTriggered()
{
    prompter().information(kConfirmDeleteMessage);
    DeleteAllSlots(schedule);
    if (!saveSchedule())
        return;
    showSchedule();
}

void MainWindow::onAddOrModifyClicked()
{
    const bool modify = addOrModifyButton->text() != kAddCaption;
    int replaced = 0;
    if (modify) {
        // The chosen slot may have gone since (deleted, or another file loaded).
        if (selectedRow < 1 || selectedRow > schedule.SlotCount) {
            prompter().information(kModifiedSlotGoneMessage);
            addOrModifyButton->setText(kAddCaption);
            return;
        }
        replaced = selectedRow;
    } else if (schedule.SlotCount >= ScheduleTable::kCapacity) {
        prompter().information(kTableFullMessage);
        return;
    }

    const SlotCheck check = CheckSlot(schedule, startEdit->text(), durationEdit->text(), replaced);
    switch (check.verdict) {
    case SlotVerdict::InvalidInput:
        prompter().information(kInvalidInputMessage);
        if (modify)
            addOrModifyButton->setText(kAddCaption);
        return;
    case SlotVerdict::BadTableText:
        prompter().error(InvalidTimeText(check.badText));
        return;
    case SlotVerdict::SecondAcrossMidnight:
        prompter().information(kSecondAcrossMidnightMessage); // stays in modify mode
        return;
    case SlotVerdict::Overlapping:
        prompter().information(kOverlapMessage);
        if (modify)
            addOrModifyButton->setText(kAddCaption);
        return;
    case SlotVerdict::Accepted:
        break;
    }

    // Shown before the table changes, so the countdown sees the old table or the new sorted one.
    prompter().information(kAcceptedMessage);
    PlaceSlot(schedule, check, replaced);
    if (const auto bad = SortSchedule(schedule)) {
        prompter().error(InvalidTimeText(*bad));
        return;
    }
    if (!saveSchedule())
        return;
    showSchedule();
    if (modify)
        addOrModifyButton->setText(kAddCaption);
}
