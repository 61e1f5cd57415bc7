#pragma once

// Which datagrams at the clock port are the primary's. A standby hears everything that reaches
// its clock port: the primary's frames, its own frames when its address is in its own list,
// other programs, junk. Only a frame the primary would have sent to the clocks keeps it quiet.
#include "clock/framedecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// How far the second a frame carries may lie from our own clock for the frame to count (ms).
inline constexpr qint64 kPrimaryTimeToleranceMs = 2000;

enum class Hearing {
    Counts,      // a time frame of the primary
    Shutdown,    // the primary's remote shutdown
    WrongLength, // not 36 bytes
    Malformed,   // markers or digits wrong
    TimeOff,     // a frame whose current time is more than 2 s from ours, or no date at all
    OwnAddress,  // one of our own frames, come back
    NotPrimary,  // from another sender than the one we were told to listen to
};

struct HeardDatagram {
    Hearing hearing = Hearing::Malformed;
    DecodedFrame frame; // decoded when the datagram got that far
    // For a time frame: its current time (the date and the second it carries) and that time
    // minus our clock when it arrived, in ms.
    QDateTime frameTime;
    qint64 offsetMs = 0;
};

struct ListeningRule {
    // The primary's address as text ("10.0.0.1"); empty: any sender that is not ourselves.
    QString primary;
    // Whether a sender address is one of this PC's own; asked only for frames that decode.
    std::function<bool(const QString&)> isOwnAddress;
};

// Judges one datagram: bytes, the sender's address as text (IPv4 dotted), and our clock at its
// arrival. A time frame counts when it is 36 bytes long, decodes, its current time lies within
// kPrimaryTimeToleranceMs of now, and its sender is not us and, with a primary named, is that one.
HeardDatagram JudgeDatagram(const QByteArray& bytes, const QString& sender, const QDateTime& now,
                            const ListeningRule& rule);

// The current time of a decoded time frame: the date and time of its second group, in the time
// zone of like (our local time). Invalid when the frame's date or time is no real one.
QDateTime FrameCurrentTime(const DecodedFrame& frame, const QDateTime& like);
