#pragma once

// The transport the time frames go out on, once a channel is open: the port box handed to it
// as the operator retypes it, the last frame kept for a connection that comes back, and the run
// of failed sends logged (SendErrorRun).
#include "channels/senderrors.h"
#include "clock/clocktypes.h"
#include "platform/result.h"

#include <QByteArray>
#include <QString>

class ClockTransport;

class ChosenTransport {
public:
    // t: the transport of the frames from now on; none: no frames. Another one than before ends
    // the run of failed sends and takes the port box (portText) as it is now, which the message
    // of the opening may have seen retyped.
    void choose(ClockTransport* t, const QString& portText);
    ClockTransport* chosen() const { return m_chosen; }
    // The port box retyped: read once per change, not for every datagram.
    void setPortText(const QString& text);
    // The frame on the transport chosen; nothing when none is.
    Result<> send(const ClockFrameBytes& frame, const QString& serialText);
    // The last frame sent again at once when t is the one chosen (its connection is back).
    void resendOn(const ClockTransport* t);

private:
    ClockTransport* m_chosen = nullptr;
    QByteArray m_lastFrame; // the last frame handed to a transport, and its text
    QString m_lastSerialText;
    SendErrorRun m_sendErrors;
};
