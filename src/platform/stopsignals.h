#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// The requests from outside to end the program, delivered as a signal on the thread that made
// this object: on Linux SIGTERM, SIGINT and SIGHUP (their handler only writes to a pipe that an
// event-loop notifier reads), on Windows Ctrl+C, Ctrl+Break, closing the console, logging off
// and shutting down (the console's control handler). One object per program.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Windows: the console's control handler waits for this after closing the console or at
    // shutdown, as the process ends the moment the handler returns. Call it once everything is
    // closed. Elsewhere it does nothing.
    void finished();

signals:
    // what: the signal or the event, as "SIGTERM" or "CTRL_CLOSE_EVENT"
    void stopRequested(const QString& what);

private:
    void deliver(int code);

    QSocketNotifier* m_notifier = nullptr;
};
