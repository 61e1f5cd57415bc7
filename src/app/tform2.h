#pragma once

#include "modules/modulepacket.h"
#include "modules/modulesocket.h"
#include "modules/moduletable.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class IntervalTimer;
class Prompter;
class StringGrid;
class TimerFactory;

// What the module window is handed: the real platform in the program, fakes and loopback
// addresses in the tests.
struct TForm2Services {
    Prompter* prompter = nullptr;
    TimerFactory* timers = nullptr;
    ModuleSocketConfig socket;
};

// The clock module configuration window: finds the Ethernet modules of the clocks, lists them,
// writes a module's network parameters and resets a module to its factory settings.
// Controls and handlers carry the names of the window's components and events; the handlers
// are public so that tests can drive them as the events would.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    // Builds the window (hidden) and runs FormCreate.
    explicit TForm2(const TForm2Services& services, QWidget* parent = nullptr);
    ~TForm2() override;

    void FormCreate();

    // ---- search and list
    void Button1Click();
    void IdUDPServer1UDPRead(const QByteArray& datagram);
    void Timer1Timer();
    void StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos);
    void FillModuleRow(int n);
    void ShowModuleRecord(int n);

    // ---- parameter write, factory reset, leaving
    void Button2Click();
    void Button3Click();
    void ComboBox1Change();
    void Button4Click();

    // The diagnostic log, line by line: the newest kLogLines lines, enough for six rebuilds
    // of a full list of 255 modules (three lines each).
    static constexpr int kLogLines = 5000;
    QStringList logLines() const;

    // ---- controls
    QPushButton* Button1 = nullptr; // search
    StringGrid* StringGrid1 = nullptr;
    QGroupBox* GroupBox1 = nullptr; // basic parameters
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* Edit1 = nullptr;      // module name
    QLineEdit* Edit2 = nullptr;      // IP address
    QLineEdit* Edit3 = nullptr;      // subnet mask
    QLineEdit* Edit4 = nullptr;      // default gateway
    QComboBox* ComboBox1 = nullptr;  // protocol type
    QLineEdit* Edit5 = nullptr;      // destination IP
    QLineEdit* Edit6 = nullptr;      // destination port
    QLineEdit* Edit7 = nullptr;      // local port
    QPushButton* Button2 = nullptr;  // write parameters
    QPushButton* Button3 = nullptr;  // factory reset
    QPushButton* Button4 = nullptr;  // leave
    QLabel* Label8 = nullptr;        // "提示："
    QLabel* Label9 = nullptr;        // status line
    QLabel* Label10 = nullptr;       // support contact
    QPlainTextEdit* Memo1 = nullptr; // hidden diagnostic log
    ModuleSocket* IdUDPServer1 = nullptr;
    IntervalTimer* Timer1 = nullptr; // 200 ms retry and time-out

    // ---- state
    ModuleRecordTable ModuleTable;
    ModulePacket outgoingPacket;
    ModuleOperation operation = ModuleOperation::Idle;
    int tickCount = 0;
    int selectedModule = 0;
    int moduleCount() const { return ModuleTable.count(); }

private:
    void buildLayout();
    void log(const QString& line);
    // Binds the module socket if needed; false (after the error box) when it cannot be bound.
    bool openSocket();
    // Sends outgoingPacket; a failure ends the pending operation with a status line.
    bool sendOutgoing();
    // The start shared by search, write and reset.
    void startOperation(ModuleOperation op, const QString& status);
    void stopOperation();
    void replyWhileWriting(const ModulePacket& reply, const QByteArray& datagram);

    TForm2Services m_services;
    Prompter& prompter() const { return *m_services.prompter; }
};
