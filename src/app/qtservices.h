#pragma once

#include "app/tform1.h"
#include "platform/intervaltimer.h"
#include "platform/localclock.h"
#include "platform/qtprompter.h"
#include "platform/settingsstore.h"

// The real platform the program runs on, wired together once in main().
class QtServices {
public:
    TForm1Services form1()
    {
        return {&m_settings, &m_prompter, &m_clock, &m_timers};
    }
    void setDialogParent(QWidget* parent) { m_prompter.setParent(parent); }

    QSettingsStore m_settings;
    QtPrompter m_prompter;
    SystemClock m_clock;
    QtTimerFactory m_timers;
};
