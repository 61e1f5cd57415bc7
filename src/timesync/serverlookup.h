#pragma once

#include <QHostAddress>
#include <QString>

#include <functional>

class QObject;

// Looks the SNTP server's name up without holding the caller: the answer comes later, from the
// event loop of the context's thread, and not at all once the context is gone. The error is the
// text the operator is shown after "错误：".
class ServerLookup {
public:
    using Answer = std::function<void(const QHostAddress& address, const QString& error)>;
    virtual ~ServerLookup() = default;
    virtual void lookup(const QString& host, QObject* context, Answer answer) = 0;
};
