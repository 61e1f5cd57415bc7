/*
 * Builds the row of controls that sets the PC clock from an SNTP server and leaves the work to a
 * CalibrationRun. Entries flow to the run as text on each change; restored texts, the switch
 * caption and log lines come back by signals. The constructor makes the controls first and calls
 * connectRun last, because that reads the boxes and connects to them. The two click handlers log
 * what the operator pressed and then pass it on.
 */
#include "app/views/calibrationview.h"

#include "app/entrydefaults.h"
#include "platform/logcategories.h"
#include "timesync/calibrationrun.h"
#include "widgets/controlnames.h"
#include "widgets/fonts.h"
#include "widgets/formwidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kTitle = QStringLiteral("本机时间NTP校准");
const QString kServerLabel = QStringLiteral("ip地址：");
const QString kPortLabel = QStringLiteral("端口号：");
const QString kIntervalLabel = QStringLiteral("校时间隔：");
const QString kMinutesLabel = QStringLiteral("分钟");
const QString kCalibrateNowCaption = QStringLiteral("立即校时");

} // namespace

using namespace FormWidgets;

// The run is held by reference and not owned, so it has to outlive the view: the click handlers
// use it at any time.
CalibrationView::CalibrationView(CalibrationRun& run, QWidget* parent) : QGroupBox(kTitle, parent), m_run(run)
{
    const QFont kai14 = Fonts::kaiTi(14);
    setFont(kai14);
    setGeometry(4, 62, 661, 51);
    m_serverLabel = label(this, kServerLabel, 8, 20, kai14);
    m_serverEdit = edit(this, EntryDefaults::sntpServer(), {64, 17, 121, 22}, kai14);
    m_portLabel = label(this, kPortLabel, 188, 20, kai14);
    m_portEdit = edit(this, EntryDefaults::sntpPort(), {241, 17, 41, 22}, kai14);
    m_intervalLabel = label(this, kIntervalLabel, 290, 21, kai14);
    m_intervalEdit = edit(this, EntryDefaults::calibrationMinutes(), {359, 18, 49, 22}, kai14);
    m_minutesLabel = label(this, kMinutesLabel, 412, 21, kai14);
    m_calibrateNowButton = button(this, kCalibrateNowCaption, {469, 16, 71, 25});
    // Starts with the caption for false. Later captions come only by switchCaptionChanged and no
    // current one is fetched, so the view belongs in place before the automatic runs are switched
    // on.
    m_automaticButton = button(this, CalibrationRun::switchCaption(false), {552, 16, 92, 25});
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    // At most a line a run, but runs go on for as long as the program does: the newest lines only.
    m_log->setUndoRedoEnabled(false);
    m_log->setMaximumBlockCount(kLogLines);
    m_log->hide();
    NameControls({{this, "GroupBox8"},
                  {m_serverLabel, "Label17"},
                  {m_serverEdit, "Edit5"},
                  {m_portLabel, "Label18"},
                  {m_portEdit, "Edit4"},
                  {m_intervalLabel, "Label4"},
                  {m_intervalEdit, "Edit6"},
                  {m_minutesLabel, "Label7"},
                  {m_calibrateNowButton, "Button4"},
                  {m_automaticButton, "Button7"},
                  {m_log, "Memo1"}});

    connectRun();
}

void CalibrationView::connectRun()
{
    // The run reads the texts as the boxes hold them at each moment it needs them.
    m_run.setServerText(m_serverEdit->text());
    m_run.setPortText(m_portEdit->text());
    m_run.setIntervalText(m_intervalEdit->text());
    // textChanged reports changes only, so the three calls above had to hand over the default
    // texts first; by these connections alone they would not arrive before the first edit.
    connect(m_serverEdit, &QLineEdit::textChanged, &m_run, &CalibrationRun::setServerText);
    connect(m_portEdit, &QLineEdit::textChanged, &m_run, &CalibrationRun::setPortText);
    connect(m_intervalEdit, &QLineEdit::textChanged, &m_run, &CalibrationRun::setIntervalText);

    // The restored texts go into the boxes, and from there back to the m_run.
    connect(&m_run, &CalibrationRun::serverRestored, m_serverEdit, &QLineEdit::setText);
    // Setting a text that a box already holds emits no textChanged, so the circle from run to box
    // to run ends as soon as both agree.
    connect(&m_run, &CalibrationRun::portRestored, m_portEdit, &QLineEdit::setText);
    connect(&m_run, &CalibrationRun::switchCaptionChanged, m_automaticButton, &QPushButton::setText);
    connect(&m_run, &CalibrationRun::logLine, m_log, &QPlainTextEdit::appendPlainText);

    connect(m_calibrateNowButton, &QPushButton::clicked, this, &CalibrationView::calibrateNow);
    connect(m_automaticButton, &QPushButton::clicked, this, &CalibrationView::toggleAutomatic);
}

void CalibrationView::calibrateNow()
{
    qCInfo(lcApp).noquote() << "operator:" << m_calibrateNowButton->text();
    m_run.calibrateNow();
}

void CalibrationView::toggleAutomatic()
{
    // Logged before the toggle: switchCaptionChanged may replace the button's text during the
    // call, and the log should name the caption that was pressed.
    qCInfo(lcApp).noquote() << "operator:" << m_automaticButton->text() << m_intervalEdit->text();
    m_run.toggleAutomatic();
}
