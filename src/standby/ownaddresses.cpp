/*
 * Answers from a cached set of interface addresses, held in the text form SenderText gives, so
 * that a sender's text compares equal.
 */
#include "standby/ownaddresses.h"

#include "standby/clockportlistener.h"

#include <QNetworkInterface>

bool OwnAddresses::contains(const QString& address)
{
    if (!m_age.isValid() || m_age.elapsed() >= kRefreshMs) {
        m_addresses.clear();
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            m_addresses.insert(SenderText(a));
        m_age.start();
    }
    return m_addresses.contains(address);
}
