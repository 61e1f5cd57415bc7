// The work of one tick, and of one module datagram, measured with Google Benchmark. The tick
// benchmarks run the countdown output as the timers would, one of them inside the real window
// on the offscreen platform; the window benchmarks call the handlers as the events would; the
// module session is measured alone and under its window; the pure ones call the code the
// handlers use.
#include "benchsupport.h"

#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "clock/clockframe.h"
#include "clock/countdown.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "clock/framesender.h"
#include "modules/modulepacket.h"
#include "modules/modulesession.h"
#include "platform/localclock.h"
#include "schedule/schedulesession.h"
#include "widgets/digitpanel.h"
#include "widgets/formwidgets.h"
#include "widgets/palette.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

namespace {

// The main window with a schedule of n slots loaded at start-up, as the program has it.
struct LoadedMainWindow {
    explicit LoadedMainWindow(int slotCount)
    {
        const QString file = dir.filePath(QStringLiteral("schedule.ini"));
        WriteScheduleFile(file, slotCount);
        settings.seed(QStringLiteral("qvrszwj"), file);
        form = std::make_unique<MainWindow>(MainWindowServices{&settings, &prompter, &clock, &timers});
        if (form->scheduleSession().table().SlotCount != slotCount)
            qFatal("the schedule did not load: %d slots", int(form->scheduleSession().table().SlotCount));
    }
    QTemporaryDir dir;
    MemorySettingsStore settings;
    SilentPrompter prompter;
    SteppedClock clock;
    FakeTimerFactory timers;
    std::unique_ptr<MainWindow> form;
};

// No channel open: every frame is dropped.
class NoChannel final : public FrameSender {
public:
    Result<> sendClockFrame(const ClockFrameBytes&, const QString&) override { return Done(); }
};

// The countdown output alone, on n slots spread over the day.
struct Countdown {
    explicit Countdown(int slotCount) : schedule(SpreadSchedule(slotCount)) {}
    ScheduleTable schedule;
    SteppedClock clock;
    NoChannel channel;
    SilentPrompter prompter;
    CountdownOutput output{clock, &schedule, &channel, prompter};
};

// Each iteration a time of day further on, so the slot search does not see the same second
// again and again; every 50 iterations a new second, as with a display tick every 20 ms.
int NowFor(benchmark::IterationCount i)
{
    return int((68400 + i / 50) % 86400);
}

// The countdown alone: the slots and the shown second to the three panel texts.
void BM_Countdown(benchmark::State& state)
{
    const ScheduleTable table = SpreadSchedule(int(state.range(0)));
    benchmark::IterationCount i = 0;
    for (auto _ : state) {
        auto r = RunCountdown(table, NowFor(i++));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Countdown)->Arg(1)->Arg(20)->Arg(320);

// The engine tick: reads the shown second, runs the countdown, writes the texts and reads them
// back; every 50 ticks (not timed) a display tick shows a new second.
void BM_EngineTick(benchmark::State& state)
{
    Countdown c(int(state.range(0)));
    benchmark::IterationCount i = 0;
    for (auto _ : state) {
        if (i++ % 50 == 0) {
            state.PauseTiming();
            c.clock.advanceMs(1000);
            c.output.onDisplayTick();
            state.ResumeTiming();
        }
        c.output.onEngineTick();
    }
}
BENCHMARK(BM_EngineTick)->Arg(1)->Arg(20)->Arg(320);

// The frame of one display tick and its serial text.
void BM_ClockFrameAndSerialText(benchmark::State& state)
{
    const QDateTime tick(QDate(2024, 7, 2), QTime(18, 59, 30));
    const ShownTime start{19, 0, 0, 0}, countdown{0, 0, 30, 0}, duration{0, 30, 0, 0};
    for (auto _ : state) {
        const ClockFrameBytes frame = BuildClockFrame(tick, start, countdown, duration);
        QString text = BuildSerialFrameText(frame);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ClockFrameAndSerialText);

// The parts of a display tick: reading the machine's clock as local time (what the display
// tick does) and as milliseconds since the epoch (what the aligned timers do), the date line
// and the current-time text.
void BM_SystemClockNow(benchmark::State& state)
{
    SystemClock clock;
    for (auto _ : state) {
        QDateTime t = clock.now();
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_SystemClockNow);

void BM_MSecsSinceEpoch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QDateTime::currentMSecsSinceEpoch());
}
BENCHMARK(BM_MSecsSinceEpoch);

void BM_DateLine(benchmark::State& state)
{
    const QDate d(2024, 7, 2);
    for (auto _ : state) {
        QString line = DateLine(d);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_DateLine);

void BM_TimeText(benchmark::State& state)
{
    const QTime t(18, 59, 30);
    for (auto _ : state) {
        QString text = t.toString(QStringLiteral("HH:mm:ss"));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TimeText);

// The display tick with no channel open: clock, date line, current-time text, frame and serial
// text; the clock moves 20 ms per tick.
void BM_DisplayTick(benchmark::State& state)
{
    Countdown c(320);
    for (auto _ : state) {
        c.clock.advanceMs(20);
        c.output.onDisplayTick();
    }
}
BENCHMARK(BM_DisplayTick);

// One second as the timers run it: 50 display and 50 engine ticks, one frame built to be sent
// (no channel open), 320 slots.
void BM_OneSecondOfTicks(benchmark::State& state)
{
    Countdown c(320);
    for (auto _ : state) {
        for (int k = 0; k < 50; ++k) {
            c.clock.advanceMs(20);
            c.output.onDisplayTick();
            c.output.onEngineTick();
        }
    }
}
BENCHMARK(BM_OneSecondOfTicks)->Unit(benchmark::kMicrosecond);

// A second as the program now ticks it: one display and one engine tick at its edge (no channel
// open), 320 slots.
void BM_TickEachSecond(benchmark::State& state)
{
    Countdown c(320);
    for (auto _ : state) {
        c.clock.advanceMs(1000);
        c.output.onDisplayTick();
        c.output.onEngineTick();
    }
}
BENCHMARK(BM_TickEachSecond);

// The same second inside the window: its timers tick the output and the panels take every
// changed text (painted when the event loop runs, which this does not).
void BM_OneSecondOfTicksInWindow(benchmark::State& state)
{
    LoadedMainWindow w(320);
    auto* display = qobject_cast<FakeTimer*>(w.form->countdownTicker().displayTimer());
    auto* engine = qobject_cast<FakeTimer*>(w.form->countdownTicker().engineTimer());
    for (auto _ : state) {
        for (int k = 0; k < 50; ++k) {
            w.clock.advanceMs(20);
            display->fire();
            engine->fire();
        }
    }
}
BENCHMARK(BM_OneSecondOfTicksInWindow)->Unit(benchmark::kMicrosecond);

// A second of the shown window: a new second ticked (display and engine tick) and the repaint
// that follows, as the event loop would run it (the offscreen platform's backing store).
void BM_SecondRepaintedInWindow(benchmark::State& state)
{
    LoadedMainWindow w(320);
    auto* display = qobject_cast<FakeTimer*>(w.form->countdownTicker().displayTimer());
    auto* engine = qobject_cast<FakeTimer*>(w.form->countdownTicker().engineTimer());
    w.form->show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        w.clock.advanceMs(1000);
        display->fire();
        engine->fire();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}
BENCHMARK(BM_SecondRepaintedInWindow)->Unit(benchmark::kMicrosecond);

// One repaint of a digit panel whose text changed, as the window's backing store asks for it
// (render into an image of the panel's size), the text moving on a second each time. Arg 0: the
// panel as the window makes it; 1: the same grey text set through the palette instead of a
// style sheet.
void BM_PanelRepaint(benchmark::State& state)
{
    QWidget parent;
    DigitPanel* panel = FormWidgets::digitPanel(&parent, {97, 86, 220, 62});
    if (state.range(0) == 1) {
        panel->setStyleSheet(QString());
        QPalette p = panel->palette();
        p.setColor(QPalette::WindowText, QColor(128, 128, 128));
        panel->setPalette(p);
    }
    parent.resize(400, 300);
    QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
    int second = 0;
    for (auto _ : state) {
        second = (second + 1) % 60;
        panel->setText(QStringLiteral("12:34:%1").arg(second, 2, 10, QLatin1Char('0')));
        panel->render(&image);
    }
}
BENCHMARK(BM_PanelRepaint)->Arg(0)->Arg(1);

// Loading and saving a data file of 320 slots through the window, with N lines of other
// sections before the schedule (250,000 lines, 125,000 of them section headers, make a file of
// 1.3 MB). Both read the whole file, so the time grows with its size; it must not grow faster.
void BM_LoadDataFile(benchmark::State& state)
{
    LoadedMainWindow w(320);
    WriteScheduleFile(w.form->scheduleSession().dataFilePath(), 320, int(state.range(0)));
    for (auto _ : state)
        w.form->scheduleSession().load();
    if (w.form->scheduleSession().table().SlotCount != 320)
        state.SkipWithError("the schedule did not load");
    state.SetBytesProcessed(state.iterations() * QFileInfo(w.form->scheduleSession().dataFilePath()).size());
}
BENCHMARK(BM_LoadDataFile)->Arg(0)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond);

void BM_SaveDataFile(benchmark::State& state)
{
    LoadedMainWindow w(320);
    WriteScheduleFile(w.form->scheduleSession().dataFilePath(), 320, int(state.range(0)));
    for (auto _ : state)
        if (!w.form->scheduleSession().save())
            state.SkipWithError("the save failed");
    state.SetBytesProcessed(state.iterations() * QFileInfo(w.form->scheduleSession().dataFilePath()).size());
}
BENCHMARK(BM_SaveDataFile)->Arg(0)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond);

// A module session during a search, alone or under its window. The search it started went to a
// socket of its own on loopback.
struct ModuleSearch {
    explicit ModuleSearch(bool withWindow)
    {
        sink.bind(QHostAddress::LocalHost, 0);
        ModuleWindowServices s;
        s.prompter = &prompter;
        s.timers = &timers;
        s.socket.localPort = 0;
        s.socket.broadcastAddress = QHostAddress::LocalHost;
        s.socket.destinationPort = sink.localPort();
        if (withWindow) {
            window = std::make_unique<ModuleWindow>(s);
            session = &window->session();
        } else {
            alone = std::make_unique<ModuleSession>(prompter, timers, s.socket);
            session = alone.get();
        }
        QObject::connect(session, &ModuleSession::logged, [this] { ++logLines; });
        session->search();
    }
    SilentPrompter prompter;
    FakeTimerFactory timers;
    QUdpSocket sink;
    std::unique_ptr<ModuleWindow> window;
    std::unique_ptr<ModuleSession> alone;
    ModuleSession* session = nullptr;
    int logLines = 0;
};

QByteArray SearchReply(int module, int size)
{
    ModulePacket p = BuildSearchRequest();
    p.setAt(ModuleField::Command, ModuleCommand::SearchReply);
    p.setModuleAddress({0x00, 0xE0, 0x4C, 0x36, quint8(module >> 8), quint8(module)});
    p.setMacAddress({0x00, 0xE0, 0x4C, 0x36, quint8(module >> 8), quint8(module)});
    p.setIpAddress({192, 168, 0, quint8(module)});
    p.setName(EncodeGbk(QStringLiteral("子钟%1").arg(module)));
    QByteArray d = p.toByteArray();
    d.append(QByteArray(size - d.size(), '\x5A'));
    return d;
}

// The datagram itself laid over a module record.
void BM_ModulePacketFromDatagram(benchmark::State& state)
{
    const QByteArray d = SearchReply(1, int(state.range(0)));
    for (auto _ : state) {
        ModulePacket p = ModulePacket::fromDatagram(d);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ModulePacketFromDatagram)->Arg(kModulePacketSize)->Arg(60000);

// A repeated reply from a module already listed: every module answers each re-sent search.
void BM_ModuleReplyKnown(benchmark::State& state)
{
    ModuleSearch w(false);
    const QByteArray d = SearchReply(1, int(state.range(0)));
    w.session->handleDatagram(d);
    const int before = w.logLines;
    for (auto _ : state)
        w.session->handleDatagram(d);
    state.counters["listed"] = w.session->moduleCount();
    state.counters["log lines added"] = w.logLines - before;
}
BENCHMARK(BM_ModuleReplyKnown)->Arg(kModulePacketSize)->Arg(60000);

// The first reply of a new module when `listed` modules are already in the list: the session
// rebuilds its rows and logs every module listed; under the window (shown = 1) the grid and the
// hidden log show all of it.
void BM_ModuleReplyNew(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int listed = int(state.range(1));
    ModuleSearch w(state.range(2) != 0);
    QList<QByteArray> earlier;
    for (int m = 1; m <= listed; ++m)
        earlier << SearchReply(m, kModulePacketSize);
    const QByteArray d = SearchReply(listed + 1, size);
    // The session's log, by its component name.
    QPlainTextEdit* log = w.window ? w.window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")) : nullptr;
    if (w.window && !log)
        qFatal("the module window has no Memo1");
    for (auto _ : state) {
        state.PauseTiming();
        w.session->records().clear();
        for (const QByteArray& e : earlier)
            w.session->records().addSearchReply(e);
        if (log)
            log->clear();
        state.ResumeTiming();
        w.session->handleDatagram(d);
    }
}
BENCHMARK(BM_ModuleReplyNew)
    ->Args({kModulePacketSize, 0, 0})
    ->Args({60000, 0, 0})
    ->Args({kModulePacketSize, 20, 0})
    ->Args({kModulePacketSize, 254, 0})
    ->Args({kModulePacketSize, 0, 1})
    ->Args({60000, 0, 1})
    ->Args({kModulePacketSize, 20, 1})
    ->Args({kModulePacketSize, 254, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
