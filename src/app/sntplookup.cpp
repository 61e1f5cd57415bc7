#include "app/sntplookup.h"

#include "channels/hostresolver.h"
#include "timesync/sntpclient.h"

namespace {

// The system's resolver with the texts of the SNTP client.
AddressOrError ResolveSntpServerText(const QString& host)
{
    return ResolveSntpServer(host);
}

} // namespace

SntpServerLookup::SntpServerLookup(HostResolver* resolver) : m_resolver(resolver)
{
    if (!m_resolver) {
        m_own = std::make_unique<SystemHostResolver>(ResolveSntpServerText);
        m_resolver = m_own.get();
    }
}

SntpServerLookup::~SntpServerLookup() = default;

void SntpServerLookup::lookup(const QString& host, QObject* context, Answer answer)
{
    m_resolver->lookup(host, context, [answer = std::move(answer)](const AddressOrError& r) {
        answer(r.ok() ? *r : QHostAddress(), r.error());
    });
}
