// The clock module configuration window: the frame. It makes the module session and places the
// views of the window's parts; the views connect their controls to the session themselves.
#include "app/modulewindow.h"

#include "app/views/moduleviews.h"
#include "platform/prompter.h"
#include "widgets/controlnames.h"
#include "widgets/fonts.h"

namespace {

const QString kCaption = QStringLiteral("zu子钟模块设置");
const QString kLeaveQuestion = QStringLiteral("是否退出子钟设置？");

} // namespace

ModuleWindow::ModuleWindow(const ModuleWindowServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_services(services)
{
    setWindowTitle(kCaption);
    setWindowIconText(kCaption); // the title of the window when iconified
    // Before the views: their controls take the window's font.
    setFont(Fonts::msSansSerif(11));
    setFixedSize(684, 428);

    // The session's socket and its 200 ms tick, which sends again and ends on time.
    m_session = new ModuleSession(*services.prompter, *services.timers, services.socket, this);
    NameControls({{this, "Form2"}, {&m_session->socket(), "IdUDPServer1"}});

    // Made in the order of the tab stops: the list, the group, the status band.
    new ModuleListView(*m_session, this);
    auto* parameters = new ModuleParametersView(*m_session, this);
    new ModuleStatusView(*m_session, this);
    connect(parameters, &ModuleParametersView::leaveClicked, this, &ModuleWindow::confirmLeave);
}

// Nothing to delete by hand: the controls are children of the window or of parametersBox, and Qt
// deletes them with their parents.
ModuleWindow::~ModuleWindow() = default;

void ModuleWindow::confirmLeave()
{
    if (m_services.prompter->confirm(kLeaveQuestion))
        hide();
}
