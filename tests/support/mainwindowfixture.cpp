/*
 * Builds the main window on the fixture's fakes and drives it by hand. The constructor only
 * prepares the settings or the environment; start() makes the window from the pointers services()
 * collects, so a test's own store, clock or resolver must be set before it. After that period()
 * moves time and takeBoxes() reads what was shown.
 */
#include "mainwindowfixture.h"

#include "clock/countdownticker.h"
#include "timesync/calibrationrun.h"

#include <QFile>

MainWindowFixture::MainWindowFixture(DataFile dataFile)
{
    if (dataFile == DataFile::AsDesigned) {
        // A fresh installation: the per-user data folder of the default file is empty.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
        return;
    }
    settings.seed(QStringLiteral("qvrszwj"), dir.filePath(QStringLiteral("none.ini")));
    settings.writes = 0;
}

MainWindowServices MainWindowFixture::services()
{
    return {store ? store : &settings,
            &prompter,
            localClock ? localClock : &clock,
            &timers,
            resolver,
            sntpResolver};
}

MainWindow& MainWindowFixture::start(StartupBoxes boxes)
{
    // The old window goes first, while the fakes it points to still exist; clearing the list after
    // it leaves only the new window's timers there.
    window.reset();
    timers.created.clear();
    if (boxes == StartupBoxes::Keep) {
        window = std::make_unique<MainWindow>(services());
        return *window;
    }
    prompter.strict = false;
    window = std::make_unique<MainWindow>(services());
    prompter.clear();
    prompter.strict = true;
    return *window;
}

QString MainWindowFixture::writeDataFile(const QByteArray& content, const QString& name)
{
    const QString p = dir.filePath(name);
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    settings.seed(QStringLiteral("qvrszwj"), p);
    return p;
}

FakeTimer* MainWindowFixture::displayTimer() const
{
    // Null before start(), and also when the window's timer is not a FakeTimer.
    return window ? qobject_cast<FakeTimer*>(window->countdownTicker().displayTimer()) : nullptr;
}

FakeTimer* MainWindowFixture::engineTimer() const
{
    return window ? qobject_cast<FakeTimer*>(window->countdownTicker().engineTimer()) : nullptr;
}

FakeTimer* MainWindowFixture::calibrationTimer() const
{
    return window ? qobject_cast<FakeTimer*>(window->calibrationRun().timer()) : nullptr;
}

void MainWindowFixture::period(int ms)
{
    // Time moves before the ticks, so their handlers read the new time. This needs a started
    // window, as the timers are null without one. The calibration timer is not fired here.
    clock.advanceMs(ms);
    displayTimer()->fire();
    engineTimer()->fire();
}

void MainWindowFixture::periods(int count)
{
    // At the default 20 ms, 50 periods make one second.
    for (int i = 0; i < count; ++i)
        period();
}

QStringList MainWindowFixture::takeBoxes()
{
    using K = ScriptedPrompter::Kind;
    QStringList out;
    for (const auto& s : prompter.shown)
        out << (s.kind == K::Error      ? QStringLiteral("E:")
                : s.kind == K::OpenFile ? QStringLiteral("F:")
                : s.kind == K::Confirm  ? QStringLiteral("C:")
                                        : QStringLiteral("I:")) +
                   s.text;
    prompter.shown.clear();
    return out;
}
