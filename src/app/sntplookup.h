#pragma once

#include "timesync/serverlookup.h"

#include <memory>

class HostResolver;

// The SNTP server's name looked up through a host resolver, off the caller's thread: the one
// given, or the system's with the texts of the SNTP client.
class SntpServerLookup final : public ServerLookup {
public:
    explicit SntpServerLookup(HostResolver* resolver = nullptr);
    ~SntpServerLookup() override;
    void lookup(const QString& host, QObject* context, Answer answer) override;

private:
    std::unique_ptr<HostResolver> m_own;
    HostResolver* m_resolver = nullptr;
};
