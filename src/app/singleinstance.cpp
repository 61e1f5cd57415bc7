/*
 * Decides which starts need the instance lock and words the lines and box about it; the caller
 * takes the lock and shows the texts.
 */
#include "app/singleinstance.h"

#include <QDir>

namespace {

const QString kAlreadyRunningBox = QStringLiteral("本程序已在运行（进程号 %1），同一设置不能再启动一次。");
const QString kAlreadyRunningBoxNoPid = QStringLiteral("本程序已在运行，同一设置不能再启动一次。");

} // namespace

bool NeedsInstanceLock(const CommandLine& line)
{
    // A shape added later takes the lock unless it is excluded here.
    return line.shape != CommandLine::Shape::DumpState;
}

QString AlreadyRunningLine(const InstanceLock& lock)
{
    const QString who = lock.holderPid() > 0 ? QStringLiteral("process %1").arg(lock.holderPid())
                                             : QStringLiteral("process id unknown");
    // One call fills both places, so a "%1" within the path stays as it is.
    return QStringLiteral("not started: subclock already runs on these settings (%1; lock %2)")
        .arg(who, QDir::toNativeSeparators(lock.path()));
}

QString AlreadyRunningBox(qint64 holderPid)
{
    // An id of 0 or below picks the text without a number.
    return holderPid > 0 ? kAlreadyRunningBox.arg(holderPid) : kAlreadyRunningBoxNoPid;
}

QString NoInstanceLockLine(const InstanceLock& lock)
{
    return QStringLiteral("the lock %1 cannot be taken (%2): a second program on these settings "
                          "would not be noticed")
        .arg(QDir::toNativeSeparators(lock.path()), lock.error());
}
