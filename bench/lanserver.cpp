// The TCP server on loopback, as a building's clocks and bad luck meet it: many clocks each from
// an address of its own (127.1.x.y), a host squatting it (127.2.0.1), a thousand clocks
// connecting within one second, and a clock that reads one frame every 2 s. The server is the
// program's TcpServerChannel, sending one frame at each second edge; each frame carries the
// time of its edge, so a clock knows how old what it reads is. Loopback only, bounded in count
// and time. Usage: bench_lanserver [slow-reader seconds, default 30]
#include "channels/tcpserverchannel.h"
#include "platform/descriptors.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

qint64 realMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

sockaddr_in at(quint32 host, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host);
    return a;
}

quint32 clockAddress(int n)
{
    return (127u << 24) | (1u << 16) | quint32(n / 250) << 8 | quint32(n % 250 + 1);
}

// One clock: its socket and what it read.
struct Clock {
    int fd = -1;
    bool established = false;
    bool closed = false; // the server closed it
    int frames = 0;
    qint64 firstFrameEdge = 0; // the edge carried by its first frame
    qint64 maxLagMs = 0;
    QByteArray partial;
};

// Opens a clock from host to the server; blocking or not.
void connectClock(Clock& c, quint32 host, quint16 port, bool blocking, int receiveBuffer = 0)
{
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (receiveBuffer > 0)
        ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in from = at(host, 0);
    const sockaddr_in to = at(INADDR_LOOPBACK, port);
    ::bind(c.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    const int r = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    c.established = r == 0;
}

// Reads what is there (at most maxBytes), counting whole frames and their age.
void readClock(Clock& c, qint64 maxBytes = 1 << 20)
{
    char buffer[4096];
    while (maxBytes > 0) {
        const ssize_t n =
            ::recv(c.fd, buffer, size_t(std::min<qint64>(sizeof buffer, maxBytes)), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            c.closed = true;
            return;
        }
        if (n < 0)
            return;
        maxBytes -= n;
        c.partial.append(buffer, n);
        while (c.partial.size() >= 36) {
            qint64 edge = 0;
            std::memcpy(&edge, c.partial.constData(), sizeof edge);
            c.partial.remove(0, 36);
            if (c.frames++ == 0)
                c.firstFrameEdge = edge;
            c.maxLagMs = std::max(c.maxLagMs, realMs() - edge);
        }
    }
}

// The server at its second edges, on the event loop.
struct Server {
    TcpServerChannel channel;
    std::vector<qint64> edges;
    Server()
    {
        if (const Result<> opened = channel.open(QHostAddress::LocalHost, 0); !opened)
            std::fprintf(stderr, "cannot listen: %s\n", qPrintable(opened.error()));
        schedule();
    }
    void schedule()
    {
        const qint64 now = realMs();
        QTimer::singleShot(int(1000 - now % 1000), Qt::PreciseTimer, &channel, [this] {
            const qint64 edge = realMs() / 1000 * 1000;
            QByteArray frame(36, '\x5a');
            std::memcpy(frame.data(), &edge, sizeof edge);
            channel.send(frame);
            edges.push_back(edge);
            schedule();
        });
    }
};

// Runs the event loop for ms, reading every clock as a clock does (unless told otherwise).
void run(int ms, std::vector<Clock>& clocks, bool read = true)
{
    const qint64 end = realMs() + ms;
    while (realMs() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (read)
            for (Clock& c : clocks)
                if (c.fd >= 0 && !c.closed)
                    readClock(c);
    }
}

void closeAll(std::vector<Clock>& clocks)
{
    for (Clock& c : clocks)
        if (c.fd >= 0)
            ::close(c.fd);
    clocks.clear();
}

void manyClocks(int count)
{
    Server s;
    std::vector<Clock> clocks(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        connectClock(clocks[size_t(i)], clockAddress(i), s.channel.serverPort(), true);
    run(5000, clocks);
    int served = 0, closed = 0;
    qint64 lag = 0;
    for (const Clock& c : clocks) {
        served += c.frames >= 4;
        closed += c.closed;
        lag = std::max(lag, c.maxLagMs);
    }
    std::printf("%4d well-behaved clocks: %d served (>= 4 frames in 5 s), %d closed, server keeps %d, max "
                "age %lld ms\n",
                count, served, closed, s.channel.clientCount(), qlonglong(lag));
    closeAll(clocks);
}

void squatters()
{
    Server s;
    std::vector<Clock> squat(64);
    for (Clock& c : squat)
        connectClock(c, (127u << 24) | (2u << 16) | 1u, s.channel.serverPort(), true);
    run(500, squat, false);
    std::vector<Clock> clocks(10);
    for (int i = 0; i < 10; ++i)
        connectClock(clocks[size_t(i)], clockAddress(i), s.channel.serverPort(), true);
    run(5000, clocks);
    int frames = 0, minFrames = 1 << 30;
    for (const Clock& c : clocks) {
        frames += c.frames;
        minFrames = std::min(minFrames, c.frames);
    }
    int squatKept = 0;
    for (Clock& c : squat) {
        readClock(c, 0);
        char b;
        const ssize_t n = ::recv(c.fd, &b, 1, MSG_DONTWAIT | MSG_PEEK);
        squatKept += !(n == 0 || (n < 0 && errno != EAGAIN));
    }
    std::printf("64 squatters from one address, then 10 clocks: the 10 got %d frames in 5 s (each >= %d); "
                "the squatter keeps %d connections\n",
                frames, minFrames, squatKept);
    closeAll(squat);
    closeAll(clocks);
}

void powerCut()
{
    Server s;
    constexpr int kCount = 1000;
    std::vector<Clock> clocks(kCount);
    // Spread over one second, not blocking, as clocks coming back after a power cut.
    const qint64 start = realMs();
    for (int i = 0; i < kCount; ++i) {
        while (realMs() < start + i) // one a millisecond
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        connectClock(clocks[size_t(i)], clockAddress(i), s.channel.serverPort(), false);
    }
    const qint64 burstEnd = realMs();
    run(3500, clocks);
    const qint64 nextEdge = (burstEnd / 1000 + 1) * 1000;
    int fromNextEdge = 0, served = 0, closed = 0, halfOpen = 0;
    for (Clock& c : clocks) {
        served += c.frames > 0;
        fromNextEdge += c.frames > 0 && c.firstFrameEdge <= nextEdge;
        closed += c.closed;
        halfOpen += c.frames == 0 && !c.closed;
    }
    std::printf("1000 clocks connecting within %lld ms: %d served, %d from the next second edge, %d closed, "
                "%d left half-open (no frame, no end); server keeps %d\n",
                qlonglong(burstEnd - start), served, fromNextEdge, closed, halfOpen, s.channel.clientCount());
    closeAll(clocks);
}

void slowReader(int seconds, int receiveBuffer)
{
    Server s;
    std::vector<Clock> clocks(1);
    Clock& c = clocks[0];
    connectClock(c, clockAddress(0), s.channel.serverPort(), true, receiveBuffer);
    qint64 maxLag = 0;
    int reads = 0;
    const qint64 end = realMs() + seconds * 1000;
    std::vector<Clock> none;
    while (realMs() < end && !c.closed) {
        run(2000, none, false);
        const int before = c.frames;
        readClock(c, 36); // one frame every 2 s
        if (c.frames > before) {
            ++reads;
            maxLag = std::max(maxLag, c.maxLagMs);
        }
    }
    std::printf(
        "a clock reading one frame every 2 s (receive buffer %s) for %d s: %d frames read, oldest %lld ms, "
        "%s\n",
        receiveBuffer ? "as small as the system allows" : "the system's default", seconds, reads,
        qlonglong(maxLag), c.closed ? "then closed by the server" : "still connected");
    closeAll(clocks);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Descriptors::RaiseSoftLimit();
    const int slowSeconds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 30;
    std::printf(
        "bound %d clocks, listen queue %d, %d per address, send buffer %d, frame dropped after %lld ms\n",
        TcpServerChannel::maxClients(), TcpServerChannel::listenBacklog(), TcpServerChannel::kMaxPerAddress,
        TcpServerChannel::kSendBufferBytes, qlonglong(TcpServerChannel::kStuckMs));
    manyClocks(100);
    manyClocks(200);
    squatters();
    powerCut();
    slowReader(slowSeconds, 0);
    slowReader(slowSeconds, 1);
    return 0;
}
