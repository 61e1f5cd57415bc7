#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QString>

// This PC's own addresses, so a standby whose own frames come back to it (its address is in its
// own clock list too) does not take them for the primary's. Read from the interfaces at the
// first question and again when the answer is older than kRefreshMs (an address from DHCP can
// change); only frames that decode ask.
class OwnAddresses {
public:
    static constexpr qint64 kRefreshMs = 10000;
    bool contains(const QString& address);

private:
    QSet<QString> m_addresses;
    QElapsedTimer m_age;
};
