#pragma once

#include "channels/channeltypes.h"
#include "clock/clocktypes.h"
#include "clock/tickmemo.h"
#include "schedule/scheduletable.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class HostResolver;
class IntervalTimer;
class LocalClock;
class Panel;
class Prompter;
class SettingsStore;
class Shape;
class StringGrid;
class TimerFactory;

// What the main window is handed: the real platform in the program, fakes in the tests.
struct TForm1Services {
    SettingsStore* settings = nullptr;
    Prompter* prompter = nullptr;
    LocalClock* clock = nullptr;
    TimerFactory* timers = nullptr;
    HostResolver* resolver = nullptr; // the clocks' host names; none: the system's
};

// The main window. Controls and handlers carry the names of the window's components and events;
// the handlers are public so that tests can drive them as the events would.
// The handlers of each subsystem live in a file of their own: tform1.cpp (layout, start-up, exit),
// tform1_schedule.cpp, tform1_clock.cpp, tform1_channels.cpp, tform1_timesync.cpp.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate.
    explicit TForm1(const TForm1Services& services, QWidget* parent = nullptr);
    ~TForm1() override;

    // The module configuration window that Button3 shows (created by the program entry).
    void setModuleWindow(QWidget* form2) { m_form2 = form2; }

    // ---- start-up, exit (tform1.cpp)
    void FormCreate();
    void FormClose();
    void Button5Click();
    void Button3Click();

    // ---- schedule data file and editing (tform1_schedule.cpp)
    void LoadSchedule();
    bool SaveSchedule(); // false when the file could not be written (the error was shown)
    void ShowSchedule();
    void SpeedButton3Click();
    void Edit3Change();
    void StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos);
    void N3Click();
    void N1Click();
    void N2Click();
    void Button1Click();

    // ---- countdown engine and display tick (tform1_clock.cpp)
    void CnTimer1Timer();
    void CnTimer2Timer();
    void Button2Click();
    // Frames the display tick has handed to SendClockFrame since the window was created.
    quint64 clockFrameSends() const { return m_clockFrameSends; }
    // A tick failed: the operator is told once per persisting error, from the event loop.
    void reportTickError(TickErrorGate::Source source, const QString& text);
    // Shows the queued tick errors one box at a time; runs from the event loop, never nested.
    void showTickErrors();

    // ---- output channels and remote shutdown (tform1_channels.cpp)
    void BitBtn1Click();
    void Button6Click();
    void BitBtn17Click();
    // Sends ClockFrame on the open channel according to OutputChannel. An error that abandons
    // the rest of the tick comes back as its text.
    std::optional<QString> SendClockFrame();
    // Deactivates the UDP server and UDP client sockets (FormClose).
    void closeUdpSockets();

    // ---- SNTP calibration (tform1_timesync.cpp)
    void Button4Click();
    void CnTimer3Timer();
    void Button7Click();

    // ---- controls
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QGroupBox* GroupBox7 = nullptr;
    QGroupBox* GroupBox8 = nullptr;

    Panel* Panel1 = nullptr; // current time
    Panel* Panel2 = nullptr; // start, or time elapsed on air
    Panel* Panel3 = nullptr; // countdown
    Panel* Panel4 = nullptr; // date line
    Panel* Panel8 = nullptr; // duration, hidden

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr; // hidden counter "n+N"
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label19 = nullptr;
    QLabel* Label31 = nullptr;

    StringGrid* StringGrid1 = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QLineEdit* MaskEdit2 = nullptr;
    QLineEdit* Edit1 = nullptr;     // clock addresses
    QLineEdit* Edit2 = nullptr;     // clock port
    QLineEdit* Edit3 = nullptr;     // data file path, display only
    QLineEdit* Edit4 = nullptr;     // SNTP port
    QLineEdit* Edit5 = nullptr;     // SNTP server
    QLineEdit* Edit6 = nullptr;     // calibration interval, minutes
    QComboBox* ComboBox1 = nullptr; // serial port
    QComboBox* ComboBox2 = nullptr; // protocol type
    Shape* Shape1 = nullptr;        // serial lamp
    Shape* Shape2 = nullptr;        // network lamp

    QPushButton* Button1 = nullptr;      // add / modify
    QPushButton* Button2 = nullptr;      // hidden: stops CnTimer1
    QPushButton* Button3 = nullptr;      // module window
    QPushButton* Button4 = nullptr;      // calibrate now
    QPushButton* Button5 = nullptr;      // exit
    QPushButton* Button6 = nullptr;      // remote shutdown
    QPushButton* Button7 = nullptr;      // automatic calibration
    QPushButton* BitBtn1 = nullptr;      // network channel
    QPushButton* BitBtn17 = nullptr;     // serial channel
    QToolButton* SpeedButton3 = nullptr; // choose the data file

    QPlainTextEdit* Memo1 = nullptr;                  // hidden log of the automatic calibration
    static constexpr int kCalibrationLogLines = 1000; // the newest lines kept in Memo1
    QMenu* PopupMenu1 = nullptr;
    QAction* N3 = nullptr; // modify this entry
    QAction* N1 = nullptr; // delete this entry
    QAction* N2 = nullptr; // delete all entries

    IntervalTimer* CnTimer1 = nullptr; // display tick, 20 ms
    IntervalTimer* CnTimer2 = nullptr; // engine tick, 20 ms
    IntervalTimer* CnTimer3 = nullptr; // automatic calibration

    // ---- fields
    ClockFrameBytes ClockFrame{};
    ScheduleTable Schedule;
    TargetList Targets;
    QString SerialFrameText;
    QString DataFilePath;
    QString PrevStartText;
    QString PrevCountdownText;
    qint32 SelectedRow = 0;
    qint32 EditRow = 0;
    qint32 OutputChannel = OutputChannelCode::None;
    QDateTime TickClock;
    ShownTime ShownStart;
    ShownTime ShownCountdown;
    ShownTime ShownDuration;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();

    TForm1Services m_services;
    SettingsStore& settings() const { return *m_services.settings; }
    // Writes the values (a QString or an int each) to the settings store in turn; when any of
    // them could not be written, the operator is told once, whatever the number of values.
    void storeSettings(std::initializer_list<std::pair<QString, QVariant>> values);
    Prompter& prompter() const { return *m_services.prompter; }
    LocalClock& localClock() const { return *m_services.clock; }
    QPointer<QWidget> m_form2;

    // ---- state of the schedule handlers (tform1_schedule.cpp)

    // ---- state of the clock handlers (tform1_clock.cpp)
    // The countdown of the second Panel1 shows, onto the panels and the ShownTime values: the
    // engine tick, and the display tick that first shows a second, so its frame leaves at once.
    void fillCountdownPanels();
    QDate m_dateLineDate;    // the date Panel4 shows, so the line is built once a day
    EngineMemo m_engineMemo; // the engine recomputes only when its inputs or outputs moved
    FrameMemo m_frameMemo;   // and the display tick rebuilds the frame only when it would differ
    TickErrorGate m_tickErrors;
    bool m_tickErrorBoxOpen = false;    // an error box of the ticks is showing
    bool m_tickErrorShowPosted = false; // showTickErrors is waiting in the event queue
    quint64 m_clockFrameSends = 0;

    // ---- state of the channel handlers (tform1_channels.cpp)
    // The transports, made at first use by makeChannelObjects(); children of the window.
    class TcpServerChannel* TcpServer1 = nullptr;
    class TcpClientChannel* TcpClient1 = nullptr;
    class UdpChannel* IdUDPServer1 = nullptr; // frames to every target; the shutdown datagrams
    class UdpChannel* IdUDPClient1 = nullptr; // frames to the first target
    class SerialChannel* ApdComPort1 = nullptr;
    std::unique_ptr<HostResolver> m_ownResolver; // when the services bring none
    void makeChannelObjects();
    void closeNetworkChannel(bool tellOperator);
    void markNetworkChannelOpen();

    // ---- state of the calibration handlers (tform1_timesync.cpp)
    bool m_autoRunActive = false; // an automatic run, or a box it opened, is in progress
    int m_autoTicksPerRun = 1;    // 2 when the interval is longer than one timer period can be
    int m_autoTicksLeft = 1;      // ticks of CnTimer3 until the next run
};
