#pragma once

// The main window with fakes around it, for the tests of its channel handlers. The fake timers
// never fire, so no display tick runs: the tests hand frames to sendClockFrame themselves.
#include "app/mainwindow.h"
#include "fakes.h"
#include "scriptedprompter.h"

#include <functional>
#include <memory>

// Passes every box on to the scripted prompter, after letting the test look at the window
// as it stands while the box is open.
class WatchingPrompter final : public Prompter {
public:
    explicit WatchingPrompter(ScriptedPrompter& inner) : m_inner(inner) {}
    std::function<void(const QString&)> onBox;

    void information(const QString& text) override
    {
        if (onBox)
            onBox(text);
        m_inner.information(text);
    }
    void message(const QString& text) override
    {
        if (onBox)
            onBox(text);
        m_inner.message(text);
    }
    void error(const QString& text) override
    {
        if (onBox)
            onBox(text);
        m_inner.error(text);
    }
    bool confirm(const QString& text) override { return m_inner.confirm(text); }
    std::optional<QString> openFile(const QString& f, const QString& p, const QString& s) override
    {
        return m_inner.openFile(f, p, s);
    }

private:
    ScriptedPrompter& m_inner;
};

struct WindowFixture {
    MemorySettingsStore settings;
    ScriptedPrompter scripted;
    WatchingPrompter prompter{scripted};
    FakeClock clock;
    FakeTimerFactory timers;
    HostResolver* resolver = nullptr; // none: the system's
    std::unique_ptr<MainWindow> form;

    WindowFixture() { start(); }

    // A (new) window on the same settings; what its start-up shows is not looked at.
    void start()
    {
        form.reset();
        scripted.strict = false;
        form = std::make_unique<MainWindow>(MainWindowServices{&settings, &prompter, &clock, &timers, resolver});
        scripted.clear();
        scripted.strict = true;
    }
};
