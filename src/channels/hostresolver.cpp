#include "channels/hostresolver.h"

#include "channels/channeltexts.h"

#include <QHostInfo>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// A host text turned into an address: an address literal as it stands, otherwise a name looked
// up by the system (this blocks until the system answers). IPv4 answers are preferred since
// the clocks' modules speak IPv4.
AddressOrError systemLookUp(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                return a;
        return info.addresses().first();
    }
    const QString why =
        info.error() == QHostInfo::NoError ? QStringLiteral("Host not found") : info.errorString();
    return Failure(ChannelText::NameNotResolved(host, why));
}

} // namespace

struct SystemHostResolver::Shared {
    struct Request {
        QString host;
        QPointer<QObject> context; // looked at on the context's thread only
        Answer answer;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> requests;
    bool alive = true;
    bool working = false; // the thread has been started
    Resolve resolve;
    // Receives the answers on the thread that made the resolver; deleted with the resolver.
    std::unique_ptr<QObject> inbox = std::make_unique<QObject>();

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !alive || !requests.empty(); });
            if (!alive)
                return;
            Request request = std::move(requests.front());
            requests.pop_front();
            lock.unlock();
            const AddressOrError result = resolve(request.host);
            lock.lock();
            if (!alive)
                return;
            // Posted under the lock: the inbox cannot go meanwhile.
            QMetaObject::invokeMethod(
                inbox.get(),
                [request = std::move(request), result] {
                    if (request.context)
                        request.answer(result);
                },
                Qt::QueuedConnection);
        }
    }
};

SystemHostResolver::SystemHostResolver(Resolve resolve) : m_shared(std::make_shared<Shared>())
{
    m_shared->resolve = resolve ? std::move(resolve) : Resolve(systemLookUp);
}

AddressOrError SystemHostResolver::resolveNow(const QString& host)
{
    return m_shared->resolve(host);
}

SystemHostResolver::~SystemHostResolver()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->alive = false;
    m_shared->requests.clear();
    m_shared->inbox.reset(); // answers already posted go with it
    lock.unlock();
    m_shared->wake.notify_all();
}

void SystemHostResolver::lookup(const QString& host, QObject* context, Answer answer)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->requests.push_back({host, context, std::move(answer)});
    if (!m_shared->working) {
        // Detached: a look-up that hangs in the system must not hold the program's exit.
        try {
            std::thread([shared = m_shared] { shared->run(); }).detach();
            m_shared->working = true;
        } catch (const std::system_error&) {
            // No thread to be had now: the requests wait for the next look-up to try again.
        }
    }
    m_shared->wake.notify_one();
}
