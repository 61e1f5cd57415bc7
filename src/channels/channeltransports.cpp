#include "channels/channeltransports.h"

#include <utility>

ChannelTransports::ChannelTransports(const TransportContext& context, Lost lost)
    : m_context(context), m_lost(std::move(lost))
{
}

ClockTransport* ChannelTransports::transport(const QString& name)
{
    if (const auto made = m_made.find(name); made != m_made.end())
        return made->second.get();
    std::unique_ptr<ClockTransport> t = MakeClockTransport(name, m_context);
    if (!t)
        return nullptr;
    // Queued: the box is shown from the event loop, not from within the line's signal.
    QObject::connect(
        t.get(), &ClockTransport::lost, m_context.parent,
        [lost = m_lost, name](const QString& reason) { lost(name, reason); }, Qt::QueuedConnection);
    return m_made.emplace(name, std::move(t)).first->second.get();
}

ClockTransport* ChannelTransports::network(const QString& protocol)
{
    return NetworkTransportNames().contains(protocol) ? transport(protocol) : nullptr;
}

void ChannelTransports::closeNetwork()
{
    for (const auto& [name, t] : m_made)
        if (name != kSerialTransportName)
            t->close();
}
