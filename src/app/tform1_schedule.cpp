// The schedule handlers of the main window: loading and saving the data file, the grid, and
// the editing through Button1 and the row menu. The rules themselves are in src/schedule.
#include "app/tform1.h"

#include "platform/inifile.h"
#include "platform/prompter.h"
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

const QString kSettingDataFile = QStringLiteral("qvrszwj");

} // namespace

void TForm1::LoadSchedule()
{
    IniFile file(DataFilePath);
    if (!file.load()) { // then it reads as empty
        switch (file.loadFailure()) {
        case IniFile::LoadFailure::NotRegular:
            prompter().error(notRegularMessage(DataFilePath));
            break;
        case IniFile::LoadFailure::TooLarge:
            prompter().error(tooLargeMessage(DataFilePath));
            break;
        default:
            prompter().error(unreadableFileMessage(DataFilePath));
            break;
        }
    }
    const ScheduleReadResult read = ReadSchedule(file, Schedule);

    if (Schedule.SlotCount == 0) {
        prompter().information(kNoSlotsMessage);
        StringGrid1->setRows(2);
        for (int c = 0; c < 3; ++c)
            StringGrid1->setCell(c, 1, QString());
        return;
    }
    StringGrid1->setRows(Schedule.SlotCount + 1);
    for (int n = 1; n <= Schedule.SlotCount; ++n) {
        StringGrid1->setCell(0, n, Schedule.SlotStart[n]);
        StringGrid1->setCell(1, n, Schedule.SlotDuration[n]);
        StringGrid1->setCell(2, n, Schedule.SlotEnd[n]);
    }
    if (read.truncated())
        prompter().information(truncatedMessage(read.storedCount));
}

bool TForm1::SaveSchedule()
{
    // The file is read afresh so that its other sections are written back as they are now.
    // One that exists but cannot be read is not overwritten: that would lose those sections.
    IniFile file(DataFilePath);
    if (!file.load()) {
        prompter().error(UnableToWriteText(DataFilePath));
        return false;
    }
    WriteSchedule(Schedule, file);
    if (!file.flush()) {
        prompter().error(UnableToWriteText(DataFilePath));
        return false;
    }
    return true;
}

void TForm1::ShowSchedule()
{
    StringGrid1->setRows(Schedule.SlotCount + 1);
    for (int n = 1; n <= Schedule.SlotCount; ++n) {
        StringGrid1->setCell(0, n, Schedule.SlotStart[n]);
        StringGrid1->setCell(1, n, Schedule.SlotDuration[n]);
        StringGrid1->setCell(2, n, Schedule.SlotEnd[n]);
    }
}

void TForm1::SpeedButton3Click()
{
    // A name that does not exist yet is accepted: the next save creates the file.
    if (const auto chosen =
            prompter().openFile(QStringLiteral(".ini"), QStringLiteral("*.ini"), DataFilePath))
        Edit3->setText(QFileInfo(*chosen).absoluteFilePath());
    // Cancelling reloads the file in use.
    DataFilePath = Edit3->text();
    LoadSchedule();
}

void TForm1::Edit3Change()
{
    storeSettings({{kSettingDataFile, Edit3->text()}});
}

void TForm1::StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::RightButton)
        return;
    const StringGrid::CellRef cell = StringGrid1->cellAt(pos);
    if (cell.row < 1 || cell.column < 0)
        return; // the header, or the empty area below the last row
    StringGrid1->selectCell(cell.column, cell.row);
    SelectedRow = cell.row;
    EditRow = cell.row;
    PopupMenu1->popup(StringGrid1->mapToGlobal(pos));
}

void TForm1::N3Click()
{
    // The blank row of an empty schedule holds no slot to modify.
    if (EditRow < 1 || EditRow > Schedule.SlotCount) {
        prompter().information(kNoSlotInRowMessage);
        return;
    }
    prompter().information(kConfirmModifyMessage);
    MaskEdit1->setText(Schedule.SlotStart[EditRow]);
    MaskEdit2->setText(Schedule.SlotDuration[EditRow]);
    Button1->setText(kModifyCaption);
}

void TForm1::N1Click()
{
    if (SelectedRow < 1 || SelectedRow > Schedule.SlotCount) {
        prompter().information(kNoSlotInRowMessage);
        return;
    }
    prompter().information(kConfirmDeleteMessage);
    DeleteSlot(Schedule, SelectedRow);
    if (!SaveSchedule())
        return;
    ShowSchedule();
}

void TForm1::N2Click()
{
    prompter().information(kConfirmDeleteMessage);
    DeleteAllSlots(Schedule);
    if (!SaveSchedule())
        return;
    ShowSchedule();
}

void TForm1::Button1Click()
{
    const bool modify = Button1->text() != kAddCaption;
    int replaced = 0;
    if (modify) {
        // The chosen slot may have gone since (deleted, or another file loaded).
        if (SelectedRow < 1 || SelectedRow > Schedule.SlotCount) {
            prompter().information(kModifiedSlotGoneMessage);
            Button1->setText(kAddCaption);
            return;
        }
        replaced = SelectedRow;
    } else if (Schedule.SlotCount >= ScheduleTable::kCapacity) {
        prompter().information(kTableFullMessage);
        return;
    }

    const SlotCheck check = CheckSlot(Schedule, MaskEdit1->text(), MaskEdit2->text(), replaced);
    switch (check.verdict) {
    case SlotVerdict::InvalidInput:
        prompter().information(kInvalidInputMessage);
        if (modify)
            Button1->setText(kAddCaption);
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
            Button1->setText(kAddCaption);
        return;
    case SlotVerdict::Accepted:
        break;
    }

    // Shown before the table changes, so the countdown sees the old table or the new sorted one.
    prompter().information(kAcceptedMessage);
    PlaceSlot(Schedule, check, replaced);
    if (const auto bad = SortSchedule(Schedule)) {
        prompter().error(InvalidTimeText(*bad));
        return;
    }
    if (!SaveSchedule())
        return;
    ShowSchedule();
    if (modify)
        Button1->setText(kAddCaption);
}
