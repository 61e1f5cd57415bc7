#pragma once

// A resolver that answers only when the test says so, and asks no name server at all: a slow or
// unreachable one is a look-up the test never answers.
#include "channels/hostresolver.h"
#include "expectedtexts.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class FakeHostResolver final : public HostResolver {
public:
    struct Request {
        QString host;
        QPointer<QObject> context;
        Answer answer;
        bool answered = false;
    };

    void lookup(const QString& host, QObject* context, Answer answer) override
    {
        requests.append({host, context, std::move(answer)});
    }
    AddressOrError resolveNow(const QString& host) override
    {
        heldCallers.append(host);
        return nowAnswer ? nowAnswer(host) : fail(host);
    }

    // The hosts asked for and not answered yet, oldest first.
    QStringList pending() const
    {
        QStringList out;
        for (const Request& r : requests)
            if (!r.answered)
                out << r.host;
        return out;
    }
    // Answers the oldest open request for host; false when there is none.
    bool answer(const QString& host, const AddressOrError& result)
    {
        for (Request& r : requests)
            if (!r.answered && r.host == host) {
                r.answered = true;
                if (r.context)
                    r.answer(result);
                return true;
            }
        return false;
    }
    static AddressOrError address(const QString& text) { return QHostAddress(text); }
    static AddressOrError fail(const QString& host)
    {
        return Failure(ExpectedText::kNameNotResolved.arg(host, "Host not found"));
    }

    QList<Request> requests;
    QStringList heldCallers; // hosts resolveNow was asked for
    std::function<AddressOrError(const QString&)> nowAnswer;
};
