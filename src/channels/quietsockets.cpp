#include "channels/quietsockets.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <sys/epoll.h>
#include <unistd.h>
#endif

namespace {

// Qt reads a socket through a read notifier of its own, a child of the socket's engine.
void setReadNotifiers(QTcpSocket* socket, bool enabled)
{
    for (QSocketNotifier* n : socket->findChildren<QSocketNotifier*>())
        if (n->type() == QSocketNotifier::Read && n->isEnabled() != enabled)
            n->setEnabled(enabled);
}

bool hasReadNotifier(QTcpSocket* socket)
{
    for (QSocketNotifier* n : socket->findChildren<QSocketNotifier*>())
        if (n->type() == QSocketNotifier::Read)
            return true;
    return false;
}

} // namespace

QuietSockets::QuietSockets(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_watch = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_watch >= 0) {
        m_notifier = new QSocketNotifier(m_watch, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &QuietSockets::woken);
    }
#endif
}

QuietSockets::~QuietSockets()
{
#ifdef Q_OS_LINUX
    delete m_notifier;
    if (m_watch >= 0)
        ::close(m_watch);
#endif
}

void QuietSockets::add(QTcpSocket* socket)
{
    const int descriptor = int(socket->socketDescriptor());
    if (m_watch < 0 || descriptor < 0 || m_descriptors.contains(socket) || !hasReadNotifier(socket))
        return;
    // A descriptor closed without remove() has left the watch with its socket.
    if (QTcpSocket* before = m_sockets.value(descriptor))
        m_descriptors.remove(before);
    m_sockets.insert(descriptor, socket);
    m_descriptors.insert(socket, descriptor);
    // Qt's read of the socket ends in a readyRead: then back to the quiet watch (this
    // connection comes after the owner's, which has taken what there was).
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const int d = m_descriptors.value(socket, -1);
        if (d >= 0 && m_sockets.value(d) == socket) {
            setReadNotifiers(socket, false);
            watch(d, true);
        }
    });
    setReadNotifiers(socket, false);
    watch(descriptor, false);
}

void QuietSockets::remove(QTcpSocket* socket)
{
    const auto it = m_descriptors.constFind(socket);
    if (it == m_descriptors.cend())
        return;
    const int descriptor = *it;
    m_descriptors.erase(it);
    socket->disconnect(this);
    if (m_sockets.value(descriptor) != socket)
        return; // its descriptor went to another socket since
    m_sockets.remove(descriptor);
#ifdef Q_OS_LINUX
    // Nothing to do when the descriptor is closed already: closing it left the watch.
    if (socket->socketDescriptor() == descriptor)
        ::epoll_ctl(m_watch, EPOLL_CTL_DEL, descriptor, nullptr);
#endif
}

void QuietSockets::watch(int descriptor, bool again)
{
#ifdef Q_OS_LINUX
    // One wake-up per look: the socket is watched again once Qt has read it.
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.fd = descriptor;
    if (::epoll_ctl(m_watch, again ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &e) != 0) {
        // Not watched: Qt's own notifier watches it instead.
        if (QTcpSocket* s = m_sockets.value(descriptor))
            setReadNotifiers(s, true);
    }
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(again);
#endif
}

void QuietSockets::woken()
{
#ifdef Q_OS_LINUX
    epoll_event events[256];
    int n = 0;
    while ((n = ::epoll_wait(m_watch, events, 256, 0)) > 0) {
        for (int i = 0; i < n; ++i)
            if (QTcpSocket* s = m_sockets.value(events[i].data.fd))
                setReadNotifiers(s, true); // Qt reads it on the next turn
        if (n < 256)
            break;
    }
#endif
}
