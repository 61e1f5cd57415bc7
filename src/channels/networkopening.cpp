#include "channels/networkopening.h"

#include "channels/hostlookup.h"
#include "channels/hostresolver.h"
#include "channels/pendinganswers.h"

#include <utility>

namespace {

void finish(ClockTransport& t, const ChannelEndpoint& at, const Result<>& opened,
            const NetworkOpening::Done& done)
{
    if (!opened)
        t.close();
    done(at, opened);
}

} // namespace

NetworkOpening::NetworkOpening(HostResolver& resolver, QObject* context, PendingAnswers& answers)
    : m_resolver(resolver), m_context(context), m_answers(answers)
{
}

void NetworkOpening::open(ClockTransport& t, ChannelEndpoint at, bool holdCaller, StillWanted wanted,
                          Done done)
{
    const ClockTransport::AddressUse use = t.traits().address;
    const QString first = at.firstHost;
    if (use == ClockTransport::AddressUse::None)
        return openAt(t, at, holdCaller, done);
    if (first.isEmpty() && use == ClockTransport::AddressUse::FirstClockOrAny) {
        at.address = QHostAddress::Any;
        return openAt(t, at, holdCaller, done);
    }
    if (at.address.setAddress(first))
        return openAt(t, at, holdCaller, done);
    m_answers.abandon();
    m_resolver.lookup(
        first, m_context,
        m_answers.guard([this, &t, at, holdCaller, wanted, done](const AddressOrError& answer) mutable {
            if (!wanted())
                return;
            if (!answer.ok())
                return finish(t, at, Failure(answer.error()), done);
            at.address = *answer;
            openAt(t, at, holdCaller, done);
        }));
}

void NetworkOpening::openAt(ClockTransport& t, const ChannelEndpoint& at, bool holdCaller, const Done& done)
{
    if (holdCaller)
        return finish(t, at, t.open(at), done);
    // Nobody waits for this one: the window and the signals go on while the clock answers.
    t.openInBackground(
        at, m_answers.guard([&t, at, done](const Result<>& opened) { finish(t, at, opened, done); }));
}
