#pragma once

#include "modules/moduleinput.h"
#include "modules/modulepacket.h"
#include "modules/modulesocket.h"
#include "modules/moduletable.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class IntervalTimer;
class Prompter;
class TimerFactory;

// The conversation with the Ethernet modules of the clocks: the search that lists them, the
// write of a module's network parameters and the factory reset. Every request goes out by
// broadcast, is sent again on each 200 ms tick and ends on its reply or on the eleventh tick.
//
// The session owns the table of the modules found, the list that shows them, the status line
// and the diagnostic log; a window shows what its signals say and hands it the operator's
// actions. Its boxes go through the Prompter, its ticks come from the TimerFactory and its
// datagrams through a ModuleSocket made from the given configuration.
class ModuleSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 200;
    // A search, a write or a reset ends on the tick that brings the count past this.
    static constexpr int kLastTick = 10;
    // The rows the list shows before the first search.
    static constexpr int kStartRows = 4;
    // The diagnostic log keeps its newest kLogLines lines, enough for six rebuilds of a full
    // list of 255 modules (three lines each).
    static constexpr int kLogLines = 5000;

    ModuleSession(Prompter& prompter, TimerFactory& timers, const ModuleSocketConfig& socket,
                  QObject* parent = nullptr);
    ~ModuleSession() override;

    // Back to the state of a new session: no module known or selected, nothing pending, the
    // list of kStartRows empty rows, a blank status line. The socket and the log stay.
    void resetToStart();

    // ---- the operator's actions
    // Empties the table and searches for every module.
    void search();
    // Asks, and writes the selected module's parameters. The entries are read only once the
    // question is answered: the ticks and replies that come while the box is open may have
    // ended a search and shown another record.
    void writeParameters(const std::function<ModuleEntries()>& readEntries);
    // Asks, and resets the selected module to its factory settings.
    void factoryReset();
    // The operator picked row n of the list: module n is selected and its record shown.
    void selectModule(int n);
    // The operator picked or typed a protocol: the destination entries follow it.
    void protocolEdited(const QString& text);

    // ---- what arrives
    // One datagram taken by the socket.
    void handleDatagram(const QByteArray& datagram);

    // ---- state
    ModuleOperation operation() const { return m_operation; }
    int tickCount() const { return m_tickCount; }
    int selectedModule() const { return m_selectedModule; }
    int moduleCount() const { return m_table.count(); }
    // The request sent on every tick of the pending operation (the last one sent once it ended).
    const ModulePacket& pendingRequest() const { return m_request; }
    // Tests and harnesses put records in place of search replies through the mutable one.
    const ModuleRecordTable& records() const { return m_table; }
    ModuleRecordTable& records() { return m_table; }

    // The list of modules: its rows (the header not counted), numbered 1 to listRowCount().
    int listRowCount() const { return int(m_rows.size()); }
    ModuleListRow listRow(int n) const { return m_rows.value(n - 1); }
    QString statusText() const { return m_status; }
    // Whether the destination entries take part, as the protocol rule said last (they do at first).
    bool destinationEntriesUsed() const { return m_destinationEntriesUsed; }
    QStringList logLines() const { return m_log; }

    ModuleSocket& socket() const { return *m_socket; }
    IntervalTimer& tickTimer() const { return *m_timer; }

signals:
    // The list now has `rows` rows: the ones past the old count are empty, those past the new
    // one are gone.
    void listResized(int rows);
    void listRowChanged(int n);
    // The entries are to show this record.
    void recordShown(const ModuleRecordTexts& record);
    // The destination entries are to be enabled (true) or disabled.
    void destinationEntriesEnabled(bool enabled);
    void statusChanged(const QString& text);
    void logged(const QString& line);

private:
    void onTick();
    void log(const QString& line);
    void setStatus(const QString& text);
    void resizeList(int rows);
    void fillListRow(int n);
    void showRecord(int n);
    // Binds the module socket if needed; false (after the error box) when it cannot be bound.
    bool openSocket();
    // Sends the pending request; a failure ends the operation with a status line.
    bool sendRequest();
    // The start shared by search, write and reset.
    void startOperation(ModuleOperation op, const QString& status);
    void stopOperation();
    void replyWhileWriting(const ModulePacket& reply, const QByteArray& datagram);

    Prompter& m_prompter;
    ModuleSocket* m_socket = nullptr;
    IntervalTimer* m_timer = nullptr;

    ModuleRecordTable m_table;
    ModulePacket m_request;
    ModuleOperation m_operation = ModuleOperation::Idle;
    int m_tickCount = 0;
    int m_selectedModule = 0;
    QList<ModuleListRow> m_rows;
    QString m_status;
    QStringList m_log;
    bool m_destinationEntriesUsed = true;
};
