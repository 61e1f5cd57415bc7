#pragma once

// The opening of a network transport at its endpoint, once the controller has read the entries
// into it: the first clock's address as the transport wants it, then the transport opened.
#include "channels/clocktransport.h"

#include <functional>

class HostResolver;
class PendingAnswers;
class QObject;

class NetworkOpening {
public:
    // Where the opening ended: the endpoint as opened (its address filled in), and whether the
    // transport opened or why not (the system's or the resolver's reason; the transport is closed
    // again). Called once, now or from the event loop; not at all when the answers were
    // abandoned meanwhile.
    using Done = std::function<void(const ChannelEndpoint& at, const Result<>& opened)>;
    // Asked when a name's answer comes: false, and the opening is for nothing.
    using StillWanted = std::function<bool()>;

    // resolver: the clocks' names, looked up with context (the owner, whose answers are
    // answers: the same owner's PendingAnswers, which a later step abandons).
    NetworkOpening(HostResolver& resolver, QObject* context, PendingAnswers& answers);

    // Every local address for a server without one, an address as typed, or a name looked up
    // off the window's thread (the earlier answers abandoned); then t opens, holding the caller
    // (a click, as a blocking connect does) or in the background.
    void open(ClockTransport& t, ChannelEndpoint at, bool holdCaller, StillWanted wanted, Done done);

private:
    void openAt(ClockTransport& t, const ChannelEndpoint& at, bool holdCaller, const Done& done);

    HostResolver& m_resolver;
    QObject* m_context;
    PendingAnswers& m_answers;
};
