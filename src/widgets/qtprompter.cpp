#include "widgets/qtprompter.h"

#include "platform/descriptors.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {
QString boxTitle()
{
    return QStringLiteral("Tarvolen");
}
} // namespace

namespace {
// Every box is a new window: without a few free descriptors the window system's connection
// can wait for good.
void makeRoomForAWindow()
{
    DescriptorReserve::instance().makeRoom();
}

// Every box is built here, so each kind differs only in its icon and buttons.
int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    makeRoomForAWindow();
    QMessageBox box(icon, boxTitle(), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void QtPrompter::information(const QString& text)
{
    showBox(m_parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompter::message(const QString& text)
{
    showBox(m_parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompter::error(const QString& text)
{
    showBox(m_parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtPrompter::confirm(const QString& text)
{
    // The operator's answer is Yes or No (Escape is No). A box ended without one, because the
    // program is stopping (a stop request ends every event loop, and opens none after), does
    // nothing that the question was about.
    return showBox(m_parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<QString> QtPrompter::openFile(const QString& filterName, const QString& pattern,
                                            const QString& startPath)
{
    // Not QFileDialog::getOpenFileName: that refuses a name that does not exist yet, and a new
    // data file is chosen by typing its name.
    makeRoomForAWindow();
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(filterName, pattern));
    // In the folder of the file in use; where that folder does not exist (the default path
    // names drive D:), in the user's home folder.
    const QString folder = startPath.isEmpty() ? QString() : QFileInfo(startPath).absolutePath();
    dialog.setDirectory(!folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}
