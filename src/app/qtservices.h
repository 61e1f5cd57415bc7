#pragma once

#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "platform/localclock.h"
#include "platform/qttimerfactory.h"
#include "platform/settingsstore.h"
#include "widgets/qtprompter.h"

// The real platform the program runs on, wired together once in main().
class QtServices {
public:
    MainWindowServices mainWindow() { return {&m_settings, &m_prompter, &m_clock, &m_timers}; }
    void setDialogParent(QWidget* parent) { m_prompter.setParent(parent); }
    // The module window's boxes open over the module window; its socket takes the defaults.
    ModuleWindowServices moduleWindow() { return {&m_moduleWindowPrompter, &m_timers, ModuleSocketConfig{}}; }
    void setModuleWindowDialogParent(QWidget* parent) { m_moduleWindowPrompter.setParent(parent); }

    QSettingsStore m_settings;
    QtPrompter m_prompter;
    QtPrompter m_moduleWindowPrompter;
    SystemClock m_clock;
    QtTimerFactory m_timers; // the window's ticks keep to the grid of the machine's clock
};
