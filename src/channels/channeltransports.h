#pragma once

// The transports of the channels, each made by MakeClockTransport at the first step that needs
// it and kept, by its name (a protocol of the box, or kSerialTransportName).
#include "channels/clocktransport.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

class ChannelTransports {
public:
    // A transport's line went away (its name, the system's reason): called from the event loop
    // of context.parent, not from within the line's signal, so that it may open a box.
    using Lost = std::function<void(const QString& name, const QString& reason)>;

    // context: what the transports are made with (their parent, the shared UDP socket).
    ChannelTransports(const TransportContext& context, Lost lost);

    // The transport of a name; none for a name MakeClockTransport does not know.
    ClockTransport* transport(const QString& name);
    // The transport of a protocol the box lists (NetworkTransportNames()); none otherwise.
    ClockTransport* network(const QString& protocol);
    ClockTransport& serial() { return *transport(kSerialTransportName); }
    // Every network transport made so far closed.
    void closeNetwork();

private:
    TransportContext m_context;
    Lost m_lost;
    std::map<QString, std::unique_ptr<ClockTransport>> m_made; // by name
};
