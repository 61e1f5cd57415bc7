/*
 * Looks up a server name through a HostResolver, borrowed from the caller or made and owned here,
 * and hands the result on.
 */
#include "app/sntplookup.h"

#include "channels/hostresolver.h"
#include "timesync/sntpclient.h"

SntpServerLookup::SntpServerLookup(HostResolver* resolver) : m_resolver(resolver)
{
    if (!m_resolver) {
        // The system's resolver with the texts of the SNTP client.
        m_own = std::make_unique<SystemHostResolver>(ResolveSntpServer);
        m_resolver = m_own.get();
    }
}

SntpServerLookup::~SntpServerLookup() = default;

void SntpServerLookup::lookup(const QString& host, QObject* context, Answer answer)
{
    // A failed lookup passes a null QHostAddress beside its error.
    m_resolver->lookup(host, context, [answer = std::move(answer)](const AddressOrError& r) {
        answer(r.ok() ? *r : QHostAddress(), r.error());
    });
}
