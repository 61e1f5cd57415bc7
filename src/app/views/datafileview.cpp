/*
 * Shows the path of the data file in use and passes the wish for another one to the
 * ScheduleSession. The view opens no file and checks no path itself. The box changes only when the
 * session emits dataFilePathChanged, so a choice that ends without that signal leaves the shown
 * path as it was.
 */
#include "app/views/datafileview.h"

#include "platform/logcategories.h"
#include "schedule/schedulesession.h"
#include "widgets/controlnames.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {

const QString kTitle = QStringLiteral("数据文件设置");
const QString kLabel = QStringLiteral("数据文件：");
const QString kNote =
    QStringLiteral("      注:可以分别存储多个文件，每个文件存储多组数据，根据实际需求调用相应文件。"
                   "建议使用前校准本机时间。协议类型选择UDP_Server。");

} // namespace

using namespace FormWidgets;

DataFileView::DataFileView(ScheduleSession& session, QWidget* parent)
    : QGroupBox(kTitle, parent), m_session(session)
{
    const QFont kai14 = Fonts::kaiTi(14);
    setFont(kai14);
    setGeometry(4, 9, 661, 51);
    m_label = label(this, kLabel, 10, 23, kai14);
    m_pathEdit = edit(this, session.dataFilePath(), {79, 20, 162, 22}, kai14);
    // Nothing reads the box back: the session holds the path, and typing here would have no effect
    // on it.
    m_pathEdit->setEnabled(false);
    m_chooseButton = new QToolButton(this);
    m_chooseButton->setGeometry(262, 20, 23, 22);
    m_chooseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_chooseButton->setAutoRaise(true);
    m_note = new QLabel(kNote, this);
    m_note->setFont(Fonts::yaHei(11));
    m_note->setStyleSheet(Palette::RedText);
    // The note has to fit 356 by 33 pixels: it wraps at the width, and lines beyond the height
    // would be cut off. A longer text needs a new geometry too.
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_note->setGeometry(293, 14, 356, 33);
    NameControls({{this, "GroupBox7"},
                  {m_label, "Label16"},
                  {m_pathEdit, "Edit3"},
                  {m_chooseButton, "SpeedButton3"},
                  {m_note, "Label19"}});

    connect(&session, &ScheduleSession::dataFilePathChanged, m_pathEdit, &QLineEdit::setText);
    connect(m_chooseButton, &QToolButton::clicked, this, &DataFileView::chooseDataFile);
}

void DataFileView::chooseDataFile()
{
    // Logged before the session takes over, so the request is on record even if no new file comes
    // of it.
    qCInfo(lcApp).noquote() << "operator:"
                            << "choose the data file";
    m_session.chooseDataFile();
}
