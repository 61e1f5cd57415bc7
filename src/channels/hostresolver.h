#pragma once

#include "channels/hostlookup.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Looks the clocks' host names up for the channels. lookup() never holds the caller: the answer
// comes later, from the event loop of the context's thread, and not at all once the context is
// gone. resolveNow() holds the caller until the answer, for the few steps that must have it.
class HostResolver {
public:
    using Answer = std::function<void(const AddressOrError&)>;
    virtual ~HostResolver() = default;
    virtual void lookup(const QString& host, QObject* context, Answer answer) = 0;
    virtual AddressOrError resolveNow(const QString& host) = 0;
};

// The system's resolver. The look-ups run one after another on a thread of its own, started at
// the first one; it makes no event loop, so it needs no descriptor of its own. A look-up still
// running when the resolver goes is left to finish, and its answer dropped.
class SystemHostResolver final : public HostResolver {
public:
    using Resolve = std::function<AddressOrError(const QString&)>;
    // resolve does the look-up itself, on the resolver's thread; none: the system's look-up of
    // the clocks' names (an address as it stands, IPv4 answers first, the channels' texts).
    explicit SystemHostResolver(Resolve resolve = {});
    ~SystemHostResolver() override;
    SystemHostResolver(const SystemHostResolver&) = delete;
    SystemHostResolver& operator=(const SystemHostResolver&) = delete;

    void lookup(const QString& host, QObject* context, Answer answer) override;
    AddressOrError resolveNow(const QString& host) override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
