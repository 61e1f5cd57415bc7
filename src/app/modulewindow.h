#pragma once

#include "modules/modulesession.h"

#include <QWidget>

class Prompter;
class TimerFactory;

// What the module window is handed: the real platform in the program, fakes and loopback
// addresses in the tests.
struct ModuleWindowServices {
    Prompter* prompter = nullptr;
    TimerFactory* timers = nullptr;
    ModuleSocketConfig socket;
};

// The clock module configuration window: a frame that makes the ModuleSession and places the
// views of its parts (src/app/views/moduleviews.h): the search button and the list of the
// modules found, the group of a module's network parameters with the buttons of the write, the
// factory reset and the leaving, and the status line. Each view owns its controls, names them
// with their component names and connects them to the session; tests and tools find a control
// by that name.
class ModuleWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window (hidden), in the state of a new session.
    explicit ModuleWindow(const ModuleWindowServices& services, QWidget* parent = nullptr);
    ~ModuleWindow() override;

    ModuleSession& session() const { return *m_session; }

private:
    // The leave button: asks, then hides the window; the session goes on.
    void confirmLeave();

    ModuleWindowServices m_services;
    ModuleSession* m_session;
};
