#pragma once

#include "platform/result.h"

#include <QHash>
#include <QString>

// The log of frames that could not go out, by destination: the first failure of a run is one
// line with the system's reason, the end of the run one line with the count of frames not sent.
// A frame goes out once a second per clock, so a network that comes up late must neither fill
// the log nor pass in silence.
class SendErrorLog {
public:
    // A frame to `to` ("address port N") did not go out; why: the system's text.
    void failed(const QString& to, const QString& why);
    // A frame to `to` went out: a run of failures to it ends.
    void sent(const QString& to);
    // Every run ends (the channel closes, the connection went away); why: for the log.
    void endAll(const QString& why);
    // Frames not sent to `to` in its run now; 0 when it is in none.
    qint64 running(const QString& to) const { return m_runs.value(to); }

private:
    QHash<QString, qint64> m_runs; // failures in a row, by destination
};

// The run of failed sends of the channel open: the first failure of a run with its reason, and
// the count once a frame goes out again or the run is ended (the channel changes). The ticks
// repeat the error once a second; the log says it twice.
class SendErrorRun {
public:
    void note(const Result<>& sent);
    void end();

private:
    qint64 m_failed = 0; // failed sends in a row
};
