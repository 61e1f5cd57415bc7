// The TCP server beside a plain one, in the same run: `subclock --headless` with its TCP_Server
// channel on 127.0.0.1, and a plain C-style server of this benchmark's own (epoll, a timerfd on
// the second edges, one send() per clock), each with the same number of loopback clocks
// connected, every clock from an address of its own (127.1.x.y for the program, 127.3.x.y for
// the plain server). For each server: its CPU per clock and second, and how late the frames of
// its first and its last clock arrive after the start of the second they carry (the kernel's
// receive time, SO_TIMESTAMPNS).
//
//   bench_tcpclocks [--program PATH] [--clocks N] [--seconds S] [--settle S] [--check]
#include "processcpu.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exits with status 1, which keeps a run that could not be made apart from the status 2 of a
// missed goal under --check. std::exit does not unwind main, so its locals are not destroyed.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_tcpclocks: %s\n", what.c_str());
    std::exit(1);
}

constexpr qint64 kNsPerSecond = 1'000'000'000;

// The wall clock, not a monotonic one: the frames carry time of day and the kernel's receive
// stamps are on this clock too, so the two can be subtracted.
qint64 realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Puts the tens in the high four bits and the units in the low four: 59 gives 0x59. A year
// overflows the byte and keeps its low part: 2024 gives 202 * 16 + 4 = 3236, modulo 256 that is
// 0xA4.
quint8 packed(int v)
{
    return quint8(((v / 10) * 16 + v % 10) % 256);
}
// Undoes packed() for 0 to 99: 0x59 gives 5 * 10 + 9 = 59. The digits are not checked, so 0x5A
// gives 60.
int bcd(quint8 b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}

// The 36-byte frame of a second, its four groups carrying the date and time of day.
void buildFrame(time_t second, quint8* frame)
{
    tm t{};
    localtime_r(&second, &t);
    for (int g = 0; g < 4; ++g) {
        // Groups are 9 bytes long, so they start at 0, 9, 18 and 27. All four are filled alike
        // here; carriedSecondNs() reads the one at 9.
        quint8* p = frame + g * 9;
        p[0] = 0xAA;
        p[1] = 0x00;
        p[2] = packed(t.tm_year + 1900);
        p[3] = packed(t.tm_mon + 1);
        p[4] = packed(t.tm_mday);
        // tm_wday counts from 0 for Sunday, so the byte runs from 1 for Sunday to 7 for Saturday.
        p[5] = quint8(t.tm_wday + 1);
        p[6] = packed(t.tm_hour);
        p[7] = packed(t.tm_min);
        p[8] = packed(t.tm_sec);
    }
}

// The start of the second a frame's current-time group (bytes 9 to 17) carries, on the day of
// its arrival; -1 when it is not a frame of that day.
qint64 carriedSecondNs(const quint8* frame, qint64 arrivalNs)
{
    const quint8* g = frame + 9;
    if (g[0] != 0xAA || g[1] != 0x00)
        return -1;
    // The date comes from the arrival and only hour, minute and second from the frame, so the
    // packed year, which has lost its century, need not be decoded.
    const time_t arrival = time_t(arrivalNs / kNsPerSecond);
    tm t{};
    localtime_r(&arrival, &t);
    t.tm_hour = bcd(g[6]);
    t.tm_min = bcd(g[7]);
    t.tm_sec = bcd(g[8]);
    // Lets mktime work out whether daylight saving time applies to the changed time of day,
    // instead of keeping the flag of the arrival.
    t.tm_isdst = -1;
    const time_t carried = mktime(&t);
    // A frame for 23:59:59 that arrives just after midnight is placed at the end of the new day,
    // nearly 24 hours off, and is rejected here rather than counted as a huge lateness.
    if (carried == time_t(-1) || std::llabs(arrivalNs - qint64(carried) * kNsPerSecond) > 10 * kNsPerSecond)
        return -1;
    return qint64(carried) * kNsPerSecond;
}

// Takes host and port in host byte order and converts both; callers pass plain numbers such as
// kLoopback.
sockaddr_in address(quint32 host, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host);
    return a;
}
constexpr quint32 kLoopback = 0x7F000001;

// 127.<net>.x.y for clock n, an address of its own for each.
quint32 clockAddress(int net, int n)
{
    // The last byte runs from 1 to 250, so it is never 0 or 255. Clock 999 of net 1 gets 999 / 250
    // = 3 and 999 % 250 + 1 = 250, that is 127.1.3.250.
    return (127u << 24) | quint32(net) << 16 | quint32(n / 250) << 8 | quint32(n % 250 + 1);
}

// ---- the plain server: what a sender that does nothing else costs

[[noreturn]] void plainServer(int listener)
{
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    itimerspec every{};
    every.it_interval.tv_sec = 1;
    // The first expiry is the next whole second of the wall clock, 12.4 giving 13; the interval
    // then keeps the timer on the second edges. It is an absolute time, so timerfd_settime needs
    // TFD_TIMER_ABSTIME.
    every.it_value.tv_sec = time_t(realtimeNs() / kNsPerSecond + 1);
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &every, nullptr);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &e);
    e.data.fd = timer;
    epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &e);
    std::vector<int> clocks;
    // The descriptor is taken by value because callers pass an element of the very vector that the
    // erase shifts.
    const auto dropClock = [&](int fd) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        clocks.erase(std::remove(clocks.begin(), clocks.end(), fd), clocks.end());
    };
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == timer) {
                // The expiry count is not used, but it has to be read: epoll reports the timer as
                // ready until then, and the loop would spin.
                quint64 expirations = 0;
                (void)!read(timer, &expirations, sizeof expirations);
                quint8 frame[36];
                // The second is read from the clock at sending time, not counted up, so after a
                // delay the frame carries the current second and missed ones are not sent later.
                buildFrame(time_t(realtimeNs() / kNsPerSecond), frame);
                // The index moves on only when the clock stays, since a drop shifts the next one
                // into its place. A full send buffer (EAGAIN) costs that clock this frame but not
                // its connection. MSG_NOSIGNAL turns a send to a closed peer into an error instead
                // of a signal that would end the process.
                for (size_t k = 0; k < clocks.size();)
                    if (send(clocks[k], frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                        errno != EAGAIN)
                        dropClock(clocks[k]);
                    else
                        ++k;
            } else if (fd == listener) {
                int c;
                // Takes every waiting connection in one go. The loop ends because the listener is
                // non-blocking; on a blocking one the last accept would hold up the timer.
                while ((c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    const int on = 1;
                    // Without this, Nagle's algorithm could hold back a small frame while earlier
                    // data is unacknowledged, and that would be measured as lateness.
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    e.data.fd = c;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, c, &e);
                    clocks.push_back(c);
                }
            } else {
                char buf[256];
                // What a clock sends is thrown away; the read is there to notice a closed or
                // failed connection. Bytes beyond the buffer make the descriptor ready again at
                // the next wait.
                const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN))
                    dropClock(fd);
            }
        }
    }
}

// ---- the clocks: connections that read everything, the first and last of each server timed

struct Timed {
    // Milliseconds from the start of the carried second to the arrival, one value per timed frame.
    std::vector<double> lateMs;
    // Bytes not yet making up a whole frame. TCP keeps no message boundaries, so they are kept
    // from one read to the next.
    std::vector<quint8> pending;
};

// Owns one server's client sockets. Once a Reader runs, its thread calls read() while the main
// thread takes copies of the results, so byte counts and timings are guarded by m_mutex.
class Clocks {
public:
    // Connects the clocks one after another and ends the benchmark at the first failure. The count
    // must be at least 2 for the first and the last clock to be different ones, which main checks.
    Clocks(int net, quint16 port, int count) : m_count(count)
    {
        for (int n = 0; n < count; ++n) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in from = address(clockAddress(net, n), 0);
            const sockaddr_in to = address(kLoopback, port);
            const int on = 1;
            // Asks for a receive time with the data, which read() picks out of the control
            // messages. Set before connecting, so it already holds for the first bytes.
            setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
                connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
                fail("a clock could not connect (descriptor limit?): " + std::string(std::strerror(errno)));
            // Set after connect, so that connect itself still waits for its result.
            fcntl(fd, F_SETFL, O_NONBLOCK);
            m_fds.push_back(fd);
        }
        m_bytes.assign(size_t(count), 0);
    }
    ~Clocks()
    {
        for (const int fd : m_fds)
            close(fd);
    }
    int fd(int n) const { return m_fds[size_t(n)]; }
    int count() const { return m_count; }
    // Reads what a clock has; frames of the first and the last clock are timed when timing.
    void read(int n, bool timing)
    {
        quint8 buf[4096];
        char control[256];
        for (;;) {
            // The message header is built anew for each call, because recvmsg overwrites
            // msg_controllen with the length it used.
            iovec iov{buf, sizeof buf};
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(m_fds[size_t(n)], &m, MSG_DONTWAIT);
            if (got <= 0) {
                // No data left (EAGAIN) is the normal end of the loop. An end of stream or another
                // error counts the clock as closed, once however often it is reported. The flags
                // exist only after prepare().
                if ((got == 0 || errno != EAGAIN) && !m_seenClosed[size_t(n)]) {
                    m_seenClosed[size_t(n)] = true;
                    ++m_closed;
                }
                return;
            }
            std::lock_guard lock(m_mutex);
            m_bytes[size_t(n)] += got;
            if (n != 0 && n != m_count - 1)
                continue;
            qint64 ns = 0;
            // One stamp serves the whole read: if two frames come out of the buffer together, both
            // are timed with it.
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    ns = qint64(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
                }
            Timed& t = n == 0 ? m_first : m_last;
            t.pending.insert(t.pending.end(), buf, buf + got);
            // Frames are cut every 36 bytes from the start of the connection. The bytes are
            // removed whether the frame is timed or not, and collected before timing starts too;
            // otherwise later frames would be read from the wrong offset.
            while (t.pending.size() >= 36) {
                const qint64 carried = carriedSecondNs(t.pending.data(), ns);
                if (timing && ns > 0 && carried > 0)
                    t.lateMs.push_back(double(ns - carried) / 1e6);
                t.pending.erase(t.pending.begin(), t.pending.begin() + 36);
            }
        }
    }
    std::vector<qint64> bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    // Returns a copy, so the caller can work on it while the reading thread goes on adding values.
    Timed first()
    {
        std::lock_guard lock(m_mutex);
        return m_first;
    }
    Timed last()
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }
    int closed() const { return m_closed; }
    // Reader calls this before it starts its thread; read() indexes these flags without checking
    // their size. Afterwards only that thread touches them, so they need no lock.
    void prepare() { m_seenClosed.assign(size_t(m_count), false); }

private:
    int m_count;
    std::vector<int> m_fds;
    std::vector<bool> m_seenClosed;
    std::atomic<int> m_closed{0};
    std::mutex m_mutex;
    std::vector<qint64> m_bytes;
    Timed m_first, m_last;
};

// One thread reads every clock of both servers.
class Reader {
public:
    Reader(Clocks& a, Clocks& b) : m_sets{&a, &b}
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        for (int s = 0; s < 2; ++s) {
            m_sets[s]->prepare();
            for (int n = 0; n < m_sets[s]->count(); ++n) {
                epoll_event e{};
                e.events = EPOLLIN;
                // Packs the set into the upper 32 bits and the clock into the lower: clock 5 of
                // the second set is 0x100000005. loop() splits it again.
                e.data.u64 = quint64(s) << 32 | quint32(n);
                epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_sets[s]->fd(n), &e);
            }
        }
        // Started last, when the epoll descriptor and both sets are ready for loop() to use.
        m_thread = std::thread([this] { loop(); });
    }
    // The thread is joined before the epoll descriptor it waits on is closed. The 100 ms timeout
    // in loop() bounds how long an idle thread takes to see m_stop.
    ~Reader()
    {
        m_stop = true;
        m_thread.join();
        close(m_epoll);
    }
    // Switched by the main thread around the measured span. Frames read while it is false are
    // still counted in bytes but not timed.
    std::atomic<bool> timing{false};

private:
    void loop()
    {
        epoll_event events[512];
        while (!m_stop) {
            const int n = epoll_wait(m_epoll, events, 512, 100);
            for (int i = 0; i < n; ++i) {
                const int s = int(events[i].data.u64 >> 32);
                const int k = int(events[i].data.u64 & 0xFFFFFFFF);
                m_sets[s]->read(k, timing);
                // A hung-up connection stays ready for epoll, so it is taken out after its last
                // read; otherwise each wait would return at once.
                if (events[i].events & (EPOLLHUP | EPOLLERR))
                    epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_sets[s]->fd(k), nullptr);
            }
        }
    }
    Clocks* m_sets[2];
    int m_epoll = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Nearest rank, on a copy because it sorts. With 60 values, p = 50 gives rank 30, index 29, and p
// = 99 gives ceil(59.4) = 60, index 59. No values give NAN, which fails the goal comparisons in
// main.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Binding to port 0 makes the kernel choose, and getsockname tells which port it was. The socket
// is closed again so that a server can bind the number itself.
quint16 freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(kLoopback, 0);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail("no free port on 127.0.0.1");
    close(fd);
    return ntohs(a.sin_port);
}

// Tests with a real connection that is dropped at once, so the server sees a few short-lived
// clients before the clocks come.
bool accepting(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = address(kLoopback, port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

// Asks with SIGTERM and polls 50 times, 60 ms apart, so about 3 s, before SIGKILL. Both ways reap
// the child. The guard matters because kill() takes 0 and negative numbers as groups of processes.
void stopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        sleepMs(60);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = "subclock";
    {
        char self[4096];
        // One byte is held back because readlink does not terminate the string. If it fails, the
        // bare name stays, which execl takes relative to the working directory.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            program = QDir(QFileInfo(QString::fromLocal8Bit(self)).absolutePath())
                          .filePath(QStringLiteral("subclock"))
                          .toStdString();
        }
    }
    int clocks = 1000, seconds = 60, settle = 3;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so the loop does not take it for an option next.
        const auto value = [&] {
            if (i + 1 >= argc)
                fail("missing value after " + a);
            return std::string(argv[++i]);
        };
        if (a == "--program")
            program = value();
        else if (a == "--clocks")
            clocks = std::atoi(value().c_str());
        else if (a == "--seconds")
            seconds = std::atoi(value().c_str());
        else if (a == "--settle")
            settle = std::atoi(value().c_str());
        else if (a == "--check")
            check = true;
        else
            fail("unknown argument " + a +
                 "\nusage: bench_tcpclocks [--program PATH] [--clocks N] [--seconds S] [--settle S] "
                 "[--check]");
    }
    // atoi gives 0 for text that is no number, so such values for --clocks and --seconds end here
    // as well.
    if (clocks < 2 || clocks > 2500 || seconds < 5)
        fail("--clocks from 2 to 2500, --seconds at least 5");
    // Three descriptors a clock pair here, one in each server, and room to spare.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit to the hard one before the forks, so both servers inherit it. With
    // 1000 clocks the check below asks for 2 * 1000 + 1100 = 3100.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < rlim_t(2 * clocks + 1100))
        fail("the descriptor limit is too low for " + std::to_string(clocks) + " clocks");

    // The plain server, a process of its own, started before any thread.
    const quint16 plainPort = freePort();
    // Listens before the fork, so connections can queue as soon as the child exists and this
    // server needs no waiting loop. Non-blocking, as the accept loop in plainServer() requires.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    {
        const sockaddr_in at = address(kLoopback, plainPort);
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener, 4096) != 0)
            fail("the plain server cannot listen");
    }
    const pid_t plain = fork();
    if (plain < 0)
        fail("fork failed");
    if (plain == 0)
        plainServer(listener);
    // The child has its own copy. With this one closed, the port stops listening when the child
    // ends.
    close(listener);

    // The program, headless, its TCP_Server channel reopened at start on 127.0.0.1.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        fail("no temporary folder");
    const QString configHome = tmp.filePath(QStringLiteral("config"));
    const QString runtimeDir = tmp.filePath(QStringLiteral("runtime"));
    QDir().mkpath(configHome + QStringLiteral("/subclock"));
    QDir().mkpath(runtimeDir);
    chmod(runtimeDir.toLocal8Bit().constData(), 0700);
    const QString dataFile = tmp.filePath(QStringLiteral("schedule.ini"));
    {
        FILE* f = std::fopen(qPrintable(dataFile), "w");
        if (!f)
            fail("cannot write the data file");
        std::fputs("[qvr2024]\r\nqvrzs=1\r\nqvrkb1=12:00:00\r\nqvrsc1=00:02:00\r\nqvrjs1=12:02:00\r\n", f);
        std::fclose(f);
    }
    const quint16 programPort = freePort();
    {
        QSettings s(configHome + QStringLiteral("/subclock/QVR2024.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("String/qvrszwj"), dataFile);
        s.setValue(QStringLiteral("String/mbip"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("String/mbdkh"), QString::number(programPort));
        s.setValue(QStringLiteral("String/RJ45xylx"), QStringLiteral("TCP_Server"));
        s.setValue(QStringLiteral("String/lastchannel"), QStringLiteral("network"));
        // Writes the settings to disk before the fork below, since the program reads them from the
        // file.
        s.sync();
    }
    const std::string logPath = tmp.filePath(QStringLiteral("headless.log")).toStdString();
    // These strings are built before the fork and must live until execl: putenv keeps the pointer
    // and makes no copy.
    const std::string config = "XDG_CONFIG_HOME=" + configHome.toStdString();
    const std::string state = "XDG_STATE_HOME=" + tmp.filePath(QStringLiteral("state")).toStdString();
    const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDir.toStdString();
    const pid_t subclock = fork();
    if (subclock < 0)
        fail("fork failed");
    if (subclock == 0) {
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        putenv(const_cast<char*>(config.c_str()));
        putenv(const_cast<char*>(state.c_str()));
        putenv(const_cast<char*>(runtime.c_str()));
        execl(program.c_str(), program.c_str(), "--headless", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the exit handlers inherited
        // from the parent, which then notices the failure by the port that never opens.
        _exit(127);
    }
    // For failures once both servers run: fail() alone would exit and leave them running.
    const auto abandon = [&](const std::string& why) {
        stopProcess(subclock);
        stopProcess(plain);
        fail(why);
    };
    // Waits up to 150 times 100 ms, about 15 s, for the program to open its port.
    for (int i = 0; i < 150 && !accepting(programPort); ++i)
        sleepMs(100);
    if (!accepting(programPort))
        abandon("the program does not listen on 127.0.0.1:" + std::to_string(programPort) + " (see " +
                logPath + ")");

    std::printf("TCP server, %d clocks each, %d s: subclock --headless (TCP_Server) and a plain server "
                "(epoll, a timerfd on the second edges, one send() per clock), in the same seconds\n",
                clocks, seconds);
    // Shows the heading before the long wait even when the output goes to a pipe or a file.
    std::fflush(stdout);
    int exitCode = 0;
    {
        // Inside this block the reader is declared after the clocks, so it is destroyed first: its
        // thread has ended before the sockets close, and both happen before the servers are
        // stopped.
        Clocks toProgram(1, programPort, clocks);
        Clocks toPlain(3, plainPort, clocks);
        Reader reader(toProgram, toPlain);
        // Keeps the cost of accepting the connections and the first frames out of the measurement.
        sleepMs(settle * 1000);
        const std::vector<qint64> programBefore = toProgram.bytes(), plainBefore = toPlain.bytes();
        reader.timing = true;
        const qint64 from = realtimeNs();
        const qint64 programFrom = cpuNs(subclock), plainFrom = cpuNs(plain);
        sleepMs(seconds * 1000);
        // Read in the same order as at the start, so both servers are measured over spans of
        // nearly the same length.
        const qint64 programTo = cpuNs(subclock), plainTo = cpuNs(plain);
        const qint64 to = realtimeNs();
        reader.timing = false;
        if (programTo < 0 || plainTo < 0)
            abandon("a server ended during the run");
        const double span = double(to - from) / 1e9;

        struct Row {
            const char* name;
            double cpuShare, usPerClock, firstMed, firstP99, lastMed, lastP99;
            int served, closed;
            size_t timed;
        };
        const auto row = [&](const char* name, Clocks& c, const std::vector<qint64>& before, qint64 cpu) {
            const std::vector<qint64> after = c.bytes();
            int served = 0;
            // Whole frames received in the span, against two fewer than its seconds: in 60 s, 2124
            // bytes are 59 frames, and 58 are enough.
            for (size_t k = 0; k < after.size(); ++k)
                served += (after[k] - before[k]) / 36 >= seconds - 2;
            const Timed first = c.first(), last = c.last();
            // With 0.6 s of CPU in a 60 s span and 1000 clocks, the share is 1.0 % of a core and
            // the cost 10 microseconds per clock and second.
            return Row{name,
                       double(cpu) / 1e9 / span * 100.0,
                       double(cpu) / 1e3 / span / clocks,
                       percentile(first.lateMs, 50),
                       percentile(first.lateMs, 99),
                       percentile(last.lateMs, 50),
                       percentile(last.lateMs, 99),
                       served,
                       c.closed(),
                       first.lateMs.size()};
        };
        const Row p = row("subclock", toProgram, programBefore, programTo - programFrom);
        const Row q = row("plain", toPlain, plainBefore, plainTo - plainFrom);
        std::printf("%-9s %8s %7s %12s %16s %16s %16s\n", "server", "served", "closed", "CPU % core",
                    "us/clock/second", "first med/p99 ms", "last med/p99 ms");
        for (const Row& r : {p, q})
            std::printf("%-9s %8d %7d %12.3f %16.2f %7.3f / %6.3f %7.3f / %6.3f\n", r.name, r.served,
                        r.closed, r.cpuShare, r.usPerClock, r.firstMed, r.firstP99, r.lastMed, r.lastP99);
        std::printf("(served: clocks that got a frame in every second but at most two of the run; "
                    "%zu and %zu frames of each first clock timed)\n",
                    p.timed, q.timed);
        constexpr double kCpuGoal = 1.3, kFirstGoal = 2.0;
        // Both servers ran in the same seconds on the same machine, so the goals are set on the
        // ratios and not on absolute times.
        const double cpuRatio = p.usPerClock / q.usPerClock;
        const double firstRatio = p.firstMed / q.firstMed;
        std::printf(
            "ratio: TCP server CPU per clock at %d clocks, subclock / plain server: %.2f (goal <= %.1f): "
            "%s\n",
            clocks, cpuRatio, kCpuGoal, cpuRatio <= kCpuGoal ? "met" : "NOT met");
        std::printf("ratio: TCP first clock's frame lateness (median), subclock / plain server: %.2f (%.3f / "
                    "%.3f ms; goal <= %.1f): %s\n",
                    firstRatio, p.firstMed, q.firstMed, kFirstGoal,
                    firstRatio <= kFirstGoal ? "met" : "NOT met");
        // Good ratios are not enough: a server that drops or skips clocks does less work, so every
        // clock must have been served and none closed.
        const bool ok =
            cpuRatio <= kCpuGoal && firstRatio <= kFirstGoal && p.served == clocks && p.closed == 0;
        if (p.served != clocks || p.closed)
            std::printf("subclock did not serve every clock: %d of %d, %d closed\n", p.served, clocks,
                        p.closed);
        // Without --check a missed goal is only printed and the status stays 0.
        exitCode = check && !ok ? 2 : 0;
    }
    stopProcess(subclock);
    stopProcess(plain);
    return exitCode;
}
