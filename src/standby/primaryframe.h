#pragma once

// Which datagrams at the clock port are the primary's. A standby hears everything that reaches
// its clock port: the primary's frames, its own frames when its address is in its own list,
// other programs, junk. Only a clock frame from a PC of its chain (the primary, then the
// standbys before this one) keeps it quiet; the time it carries is checked, never a reason to
// take over: a primary whose clock is off still sends.
#include "clock/framedecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

enum class Hearing {
    Counts,      // a time frame of a PC of the chain, whatever time it carries
    Shutdown,    // a remote shutdown, from anyone (the watch decides whether it counts)
    WrongLength, // not 36 bytes
    Malformed,   // markers or digits wrong
    OwnAddress,  // one of our own frames, come back
    NotPrimary,  // anything else from an address that is not in the chain
};

struct HeardDatagram {
    Hearing hearing = Hearing::Malformed;
    DecodedFrame frame;  // decoded when the datagram got that far
    int chainIndex = -1; // the sender's place in the chain (0: the primary)
    // For a time frame: its current time (the date and the second it carries; invalid when that
    // is no real date or time) and that time minus our clock when it arrived, in ms.
    QDateTime frameTime;
    qint64 offsetMs = 0;
};

struct ListeningRule {
    // The chain, as text ("10.0.0.1"): the primary first, then the standbys before this one.
    QStringList chain;
    // Whether a sender address is one of this PC's own; asked only for frames that decode.
    std::function<bool(const QString&)> isOwnAddress;
};

// Judges one datagram: bytes, the sender's address as text (IPv4 dotted), and our clock at its
// arrival. A time frame counts when it is 36 bytes long, decodes, and its sender is in the chain
// and not us.
HeardDatagram JudgeDatagram(const QByteArray& bytes, const QString& sender, const QDateTime& now,
                            const ListeningRule& rule);

// The current time of a decoded time frame: the date and time of its second group, in the time
// zone of like (our local time). Invalid when the frame's date or time is no real one.
QDateTime FrameCurrentTime(const DecodedFrame& frame, const QDateTime& like);
