// The real program, end to end: starts build/bin/subclock on a private X server with a full
// schedule and the UDP_Server channel aimed at three loopback clocks, opens the channel as the
// operator does (click on "打开协议端口", OK on the box), then listens for the frames and says,
// for every datagram, how long after the start of the second it carries it arrived. Beside it,
// in the same run, a reference sender of its own sleeps to each second edge of the machine's
// clock and sends a 36-byte frame to the same three loopback clocks, on a port of their own, one
// after the other as the program does: the lateness that waking up and sending alone cost on the
// machine at that time, clock by clock.
//
//   bench_endtoend [--program PATH] [--seconds N] [--busy] [--settle S] [--check]
//
// Arrival times are the kernel's receive timestamps (CLOCK_REALTIME), so the listener's own
// scheduling does not count. --busy runs one busy loop per core during the measurement.
#include "processcpu.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The three clocks; the reference sender sends to the same addresses on a port of their own.
constexpr int kTargets = 3;
constexpr int kListened = kTargets;
// The settings in main spell out the same three addresses as one ";" list, so a change here has to
// be made there too. The position in this array is the clock number used in Arrival, analyse and
// the result table.
const char* const kTargetAddresses[kListened] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
// 86400 / 320 = 270 with no remainder, so a slot starts every 4 min 30 s and its two minutes end
// before the next one begins.
constexpr int kSlots = 320;

// Where BitBtn1 ("打开协议端口") sits in the main window: GroupBox4 (10, 341), GroupBox6 (5, 113)
// inside it, the button (322, 38, 100, 30) inside that; its middle, in window coordinates.
constexpr int kOpenButtonX = 10 + 5 + 322 + 50;
// Together with the line above this gives the point (387, 507). The click passes it to xdotool
// with --window, so it counts from the window's own corner and not from the screen's.
constexpr int kOpenButtonY = 341 + 113 + 38 + 15;

// std::exit does not destroy main's local objects and does not stop child processes. Once the
// program under test is running, main therefore gives up through abandon(), which cleans up before
// it comes here.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_endtoend: %s\n", what.c_str());
    std::exit(1);
}

// Uses the same clock as the kernel's receive timestamps and the reference sender's sleep, so the
// values can be subtracted from one another directly.
qint64 realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- processes

extern "C" char** environ;

// This process's environment with some entries replaced (an empty value: removed), made before
// fork: the child only execs.
struct Environment {
    // Copies the current environment without the names in changes, then appends those that have a
    // value. With {"DISPLAY", ""} an inherited DISPLAY entry is dropped and nothing takes its
    // place.
    explicit Environment(const std::vector<std::pair<std::string, std::string>>& changes)
    {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced = std::any_of(changes.begin(), changes.end(), [&](const auto& c) {
                // The "=" is part of the comparison, so a change to DISPLAY leaves a variable such
                // as DISPLAY_X alone.
                return entry.compare(0, c.first.size() + 1, c.first + "=") == 0;
            });
            if (!replaced)
                entries.push_back(entry);
        }
        for (const auto& [k, v] : changes)
            if (!v.empty())
                entries.push_back(k + "=" + v);
        // The pointers are taken after the last push_back, because a growing vector moves its
        // strings and would leave earlier pointers dangling. For the same reason a copy of this
        // object would still point into the strings of the original.
        for (auto& e : entries)
            pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// The result points into the strings of argv, so argv must outlive it. The closing null pointer is
// what exec takes as the end of the list.
std::vector<char*> argPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

struct Spawned {
    // Stays -1 for a process that was not started; stopProcess skips such a value, so cleanUp may
    // run at any stage of the start-up.
    pid_t pid = -1;
};

// Starts argv with extra environment entries, output to logPath; keepFd stays open in the child.
Spawned spawn(const std::vector<std::string>& argv,
              const std::vector<std::pair<std::string, std::string>>& env, const std::string& logPath,
              int keepFd = -1)
{
    // Both arrays are built before the fork because listener threads are already running by then.
    // The child has only the forking thread, and an allocation there could wait for a heap lock
    // that another thread held at the fork.
    Environment environment(env);
    std::vector<char*> args = argPointers(argv);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // Clears close-on-exec, so that the descriptor survives the exec under the same number
        // that was written into the child's arguments.
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        // Returns only when the exec failed. _exit then leaves without running the parent's exit
        // handlers or flushing its copied stdio buffers. The caller gets a pid either way, so a
        // program that could not be started shows up later, as a window or frame that does not
        // appear.
        execvpe(args[0], args.data(), environment.pointers.data());
        _exit(127);
    }
    return {pid};
}

void stopProcess(pid_t pid)
{
    // To kill(), 0 and -1 are not single processes but the own process group and every process
    // that may be signalled, so a pid that was never set must not get past this line.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Up to 50 rounds of 60 ms, about 3 s, for a tidy exit after SIGTERM. After that SIGKILL ends
    // the process, and the blocking waitpid collects it so that no zombie is left.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        sleepMs(60);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs a short command and returns its standard output; nothing when it failed or timed out.
std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& display,
                               int timeoutMs)
{
    int out[2];
    if (pipe(out) != 0)
        fail("pipe failed");
    Environment environment({{"DISPLAY", display}});
    std::vector<char*> args = argPointers(argv);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        execvpe(args[0], args.data(), environment.pointers.data());
        _exit(127);
    }
    // The parent must give up its write end: read() reports the end of the output only when no
    // writer is left, and with this copy open each call would run to its deadline.
    close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Still true after the loop means that the deadline passed before the output ended; the code
    // below tells a timeout from a finished command by it.
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 100 ms, so the deadline is looked at again even when the command
        // prints nothing.
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                open = false;
            else
                text.append(buf, size_t(n));
        }
    }
    close(out[0]);
    int status = 0;
    // Timed out: the command is killed and collected, and whatever it had printed so far is thrown
    // away.
    if (open) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    waitpid(pid, &status, 0);
    // Death by a signal and a non-zero exit status both give nothing, even if there was output. An
    // exec that failed in the child ends here too, with status 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> w;
    for (const QString& part :
         QString::fromStdString(s).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        w.push_back(part.toStdString());
    return w;
}

bool onPath(const char* name)
{
    for (const QString& dir : qEnvironmentVariable("PATH").split(u':'))
        if (access(QDir(dir).filePath(QString::fromLatin1(name)).toLocal8Bit().constData(), X_OK) == 0)
            return true;
    return false;
}

// Reads one figure from /proc; key includes its colon. From "VmRSS:    51200 kB" the text after
// the key is trimmed to "51200 kB" and its first word gives 51200. The result is -1 when the file
// cannot be opened or has no such line, so it has to be called while the process still runs.
qint64 statusKb(pid_t pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// ---- the three loopback clocks

struct Arrival {
    // Index into kTargetAddresses of the socket that received the datagram.
    int target;
    qint64 ns;
    // Length as received, which may differ from 36. carriedSecondNs accepts exactly 36, so shorter
    // and longer datagrams end up as unreadable.
    int size;
    // The first 36 bytes at most; after a shorter datagram the rest is zero.
    std::array<quint8, 36> bytes;
};

// Holds one UDP socket per clock, all on one port, and a thread that records what arrives. The
// constructor binds and starts the thread, stop() ends it, and the recorded arrivals stay readable
// afterwards. The mutex guards m_arrivals, which main also reads while the thread is adding to it.
class Listener {
public:
    Listener()
    {
        // The kernel picks a port that is free on the first address, and it may be taken on
        // another. The whole set is then closed and tried again with a new port, up to 50 times;
        // m_port becomes non-zero only when all three are bound.
        for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
            closeAll();
            quint16 port = 0;
            bool ok = true;
            for (int t = 0; t < kListened && ok; ++t) {
                const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const int on = 1;
                setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
                const int rcvbuf = 1 << 20;
                // Asks for a buffer of 1 MiB so that datagrams can wait in the socket when this
                // thread gets the processor late, as it may with --busy. Their timestamps are set
                // on receipt and do not suffer from the wait.
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                inet_pton(AF_INET, kTargetAddresses[t], &a.sin_addr);
                // This descriptor is not in m_fds yet, so it is closed here; the ones bound before
                // it are closed by closeAll() at the start of the next attempt.
                if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    close(fd);
                    ok = false;
                    break;
                }
                // The first bind asked for port 0. getsockname tells which port the kernel chose,
                // and the remaining addresses are then bound to that same number, because the
                // settings carry a single port for the whole list.
                if (t == 0) {
                    socklen_t len = sizeof a;
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
                    port = ntohs(a.sin_port);
                }
                m_fds[t] = fd;
            }
            if (ok)
                m_port = port;
        }
        if (m_port == 0)
            fail("no free port on 127.0.0.1 to 127.0.0.3");
        if (pipe(m_wake) != 0)
            fail("pipe failed");
        // Started last, since loop() reads the descriptors and the pipe without a lock.
        m_thread = std::thread([this] { loop(); });
    }
    ~Listener()
    {
        // The thread has to end before its sockets are closed; otherwise it would poll descriptors
        // that are gone or already stand for something else.
        stop();
        closeAll();
    }
    quint16 port() const { return m_port; }
    void stop()
    {
        // Makes a second call harmless: cleanUp() stops the listener and the destructor calls
        // stop() again.
        if (!m_thread.joinable())
            return;
        // The thread sleeps in poll() without a time limit; this byte in the pipe is what wakes
        // it, and its value does not matter.
        const char c = 0;
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    std::vector<Arrival> arrivals()
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    int seenFrom(int target)
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_arrivals.begin(), m_arrivals.end(),
                                 [&](const Arrival& a) { return a.target == target; }));
    }

private:
    void closeAll()
    {
        for (int& fd : m_fds)
            if (fd >= 0) {
                close(fd);
                // Marked as closed, so that the next attempt or the destructor does not close a
                // number that has been reused in the meantime.
                fd = -1;
            }
    }
    void loop()
    {
        std::vector<pollfd> p;
        for (const int fd : m_fds)
            p.push_back({fd, POLLIN, 0});
        p.push_back({m_wake[0], POLLIN, 0});
        while (true) {
            if (poll(p.data(), p.size(), -1) < 0 && errno != EINTR)
                return;
            // The pipe was added last and is looked at first, so a stop takes precedence over
            // datagrams still waiting in the sockets.
            if (p.back().revents)
                return;
            // Takes one datagram per ready socket and round. If more are waiting, the next poll()
            // returns at once, as it reports the state of the socket and not a change in it.
            for (int t = 0; t < kListened; ++t)
                if (p[size_t(t)].revents & POLLIN)
                    receive(t);
        }
    }
    void receive(int t)
    {
        // Much larger than a frame, so that a datagram that is too long keeps a length other than
        // 36 and is not mistaken for a frame cut to size.
        quint8 buf[2048];
        char control[256];
        iovec iov{buf, sizeof buf};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(m_fds[t], &m, MSG_DONTWAIT);
        if (n < 0)
            return;
        qint64 ns = 0;
        // The kernel delivers the receive time as a control message beside the data. It is copied
        // out with memcpy because the control buffer is a plain char array without a guaranteed
        // alignment for timespec.
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                ns = qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
            }
        // Without a kernel timestamp the present time has to do; it then includes the delay until
        // this thread ran.
        if (ns == 0)
            ns = realtimeNs();
        Arrival a{t, ns, int(n), {}};
        std::memcpy(a.bytes.data(), buf, size_t(std::min<ssize_t>(n, 36)));
        std::lock_guard lock(m_mutex);
        m_arrivals.push_back(a);
    }

    // There must be as many -1 as clocks: an entry without an initialiser would be 0, a valid
    // descriptor, and closeAll() would close standard input.
    int m_fds[kListened] = {-1, -1, -1};
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
};

// ---- reading a frame

int bcd(quint8 b)
{
    // Two decimal digits in one byte: 0x59 gives 5 * 10 + 9 = 59.
    return (b >> 4) * 10 + (b & 0x0F);
}
quint8 packed(int v)
{
    // Packs 59 as 0x59. A year does not fit: 2024 gives 202 * 16 + 4 = 3236, and modulo 256 that
    // leaves 164 (0xA4). carriedSecondNs therefore does not decode the date bytes but packs the
    // candidate date and compares the results.
    return quint8(((v / 10) * 16 + v % 10) % 256);
}

// The start of the second that the frame's current-time group carries, in nanoseconds since
// the epoch, taken on the local day of its arrival (or the day before or after, near midnight).
std::optional<qint64> carriedSecondNs(const Arrival& a)
{
    // A frame is four groups of nine bytes, and this is the second one, bytes 9 to 17. From g on:
    // 0xAA, 0x00, year, month, day, weekday, hour, minute, second.
    const quint8* g = a.bytes.data() + 9;
    if (a.size != 36 || g[0] != 0xAA || g[1] != 0x00)
        return std::nullopt;
    const time_t arrival = time_t(a.ns / 1'000'000'000);
    // The frame has no full date to convert, so candidate days are tried. A frame of 23:59:59 that
    // arrives just after midnight is first placed on the new day, where the date bytes do not
    // match; the shift of -1 then finds the right one.
    for (const int dayShift : {0, -1, 1}) {
        tm t{};
        localtime_r(&arrival, &t);
        // May become 0 or go past the end of the month; mktime brings it back to a real date. With
        // tm_isdst at -1, mktime also works out itself whether summer time applies.
        t.tm_mday += dayShift;
        t.tm_hour = bcd(g[6]);
        t.tm_min = bcd(g[7]);
        t.tm_sec = bcd(g[8]);
        t.tm_isdst = -1;
        const time_t carried = mktime(&t);
        if (carried == time_t(-1))
            continue;
        tm check{};
        localtime_r(&carried, &check);
        // Compared with the date after mktime's correction, not with the fields put in. The
        // weekday counts from 1 for Sunday, one more than tm_wday.
        const bool dateMatches = g[2] == packed(check.tm_year + 1900) && g[3] == packed(check.tm_mon + 1) &&
                                 g[4] == packed(check.tm_mday) && g[5] == quint8(check.tm_wday + 1);
        const qint64 ns = qint64(carried) * 1'000'000'000;
        if (dateMatches && std::llabs(a.ns - ns) < 12LL * 3600 * 1'000'000'000)
            return ns;
    }
    return std::nullopt;
}

struct TargetFigures {
    int frames = 0;
    // Whole seconds that analyse() expects a frame for, the base for missed and doubled.
    int expectedSeconds = 0;
    int missed = 0;
    // Frames beyond the first for the same second: three frames of one second count as two.
    int doubled = 0;
    // Datagrams that arrived in the window but from which no second could be read; they are not
    // part of frames.
    int unreadable = 0;
    int over2 = 0; // frames later than 2 ms
    // These stay 0 when there were no frames, which would look like a perfect result, so the
    // verdict in main also asks for frames > 0.
    double medianMs = 0, p99Ms = 0, maxMs = 0, minMs = 0;
};

// Nearest-rank percentile, on a copy because it sorts. Of 60 values the p99 has rank ceil(59.4) =
// 60 and is the largest; the median has rank 30, the lower of the two middle ones. An empty list
// gives NaN, which fails any "<=" test it is put to.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

TargetFigures analyse(const std::vector<Arrival>& all, int target, qint64 fromNs, qint64 toNs)
{
    TargetFigures f;
    // The seconds that begin inside the window and whose frame has time to arrive in it.
    const qint64 firstSecond = (fromNs + 999'999'999) / 1'000'000'000;
    // With a window from 100.3 s to 160.3 s the first second is rounded up to 101 and the last is
    // floor(160.1) = 160, which makes 60 expected seconds. A window ending at 160.1 s would stop
    // at 159, as second 160 would have had less than 200 ms to arrive.
    const qint64 lastSecond = (toNs - 200'000'000) / 1'000'000'000;
    f.expectedSeconds = int(std::max<qint64>(0, lastSecond - firstSecond + 1));
    std::map<qint64, int> perSecond;
    std::vector<double> lateness;
    for (const Arrival& a : all) {
        if (a.target != target || a.ns < fromNs || a.ns > toNs)
            continue;
        const auto carried = carriedSecondNs(a);
        if (!carried) {
            ++f.unreadable;
            continue;
        }
        const qint64 second = *carried / 1'000'000'000;
        // Frames of the seconds cut off at the edges of the window are left out without being
        // counted, so they are neither doubled nor unreadable.
        if (second < firstSecond || second > lastSecond)
            continue;
        ++perSecond[second];
        // Measured from the start of the carried second, in milliseconds. It is negative when a
        // frame arrives before the second it announces, which is why the minimum is reported as
        // well.
        lateness.push_back(double(a.ns - *carried) / 1e6);
        if (lateness.back() > 2.0)
            ++f.over2;
    }
    f.frames = int(lateness.size());
    for (qint64 s = firstSecond; s <= lastSecond; ++s) {
        // Asks with count() first, because operator[] would insert an entry for each missing
        // second.
        const int n = perSecond.count(s) ? perSecond[s] : 0;
        if (n == 0)
            ++f.missed;
        else
            f.doubled += n - 1;
    }
    if (!lateness.empty()) {
        f.medianMs = percentile(lateness, 50);
        f.p99Ms = percentile(lateness, 99);
        f.maxMs = *std::max_element(lateness.begin(), lateness.end());
        f.minMs = *std::min_element(lateness.begin(), lateness.end());
    }
    return f;
}

QString hms(int s)
{
    s %= 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// kSlots slots of two minutes spread over the day: the engine parses every start each tick.
void writeSchedule(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write the data file");
    QTextStream out(&f);
    out << "[qvr2024]\r\nqvrzs=" << kSlots << "\r\n";
    for (int k = 1; k <= kSlots; ++k) {
        // Slot 1 starts at 00:00:00 and slot 320 at 319 * 270 = 86130 s, 23:55:30, ending at
        // 23:57:30, so with this count no slot runs past midnight.
        const int start = (k - 1) * (86400 / kSlots);
        out << "qvrkb" << k << '=' << hms(start) << "\r\nqvrsc" << k << "=00:02:00\r\nqvrjs" << k << '='
            << hms(start + 120) << "\r\n";
    }
}

// The program's visible windows other than the given one: its boxes.
std::vector<std::string> otherWindows(const std::string& display, pid_t pid, const std::string& mainWindow)
{
    // The name pattern "." matches any window whose title is not empty. A search that fails or
    // takes longer than 5 s gives an empty list, the same as no boxes.
    const auto out = run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."},
                         display, 5000);
    std::vector<std::string> w = out ? words(*out) : std::vector<std::string>{};
    w.erase(std::remove(w.begin(), w.end(), mainWindow), w.end());
    return w;
}

bool waitFor(int timeoutMs, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        sleepMs(100);
    }
    // One last look after the deadline, so that a condition met during the final sleep still
    // counts. The limit does not interrupt done() itself, which may take longer.
    return done();
}

// The reference sender: sleeps to each second edge of the machine's clock and sends the 36-byte
// frame of the second just begun from a plain UDP socket to each of the three clocks in turn, on
// the port of its own listener. Its frame carries the second as the program's does, so both are
// measured by the same rule, clock by clock.
class ReferenceSender {
public:
    explicit ReferenceSender(quint16 port)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            fail("no socket for the reference sender");
        for (int t = 0; t < kTargets; ++t) {
            m_to[t].sin_family = AF_INET;
            m_to[t].sin_port = htons(port);
            inet_pton(AF_INET, kTargetAddresses[t], &m_to[t].sin_addr);
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~ReferenceSender()
    {
        // The thread uses the socket, so it must have ended before the socket is closed.
        stop();
        close(m_fd);
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        // The thread sees this when its sleep to the next edge ends, so the join can take up to a
        // second.
        m_stop = true;
        m_thread.join();
    }

private:
    void loop()
    {
        while (!m_stop) {
            const qint64 now = realtimeNs();
            // From 100.3 s the next edge is 101 s. Exactly on an edge the following one is taken,
            // so the same second is not sent twice.
            const qint64 edge = (now / 1'000'000'000 + 1) * 1'000'000'000;
            const timespec at{time_t(edge / 1'000'000'000), 0};
            // The wake-up time is absolute: a sleep broken off by a signal is resumed towards the
            // same edge, and the time spent sending does not add up to a drift.
            while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            // The stop may have been asked for during the sleep; no further frame is sent then.
            if (m_stop)
                break;
            // The frame of the second begun, built after the wake-up as the program builds its own.
            const time_t second = time_t(edge / 1'000'000'000);
            tm t{};
            localtime_r(&second, &t);
            quint8 frame[36];
            // All four groups carry the current time. The evaluation reads the second one only,
            // but the datagram has to have the full 36 bytes to be accepted.
            for (int g = 0; g < 4; ++g) {
                quint8* p = frame + g * 9;
                p[0] = 0xAA;
                p[1] = 0x00;
                p[2] = packed(t.tm_year + 1900);
                p[3] = packed(t.tm_mon + 1);
                p[4] = packed(t.tm_mday);
                p[5] = quint8(t.tm_wday + 1);
                p[6] = packed(t.tm_hour);
                p[7] = packed(t.tm_min);
                p[8] = packed(t.tm_sec);
            }
            for (const sockaddr_in& to : m_to)
                sendto(m_fd, frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }

    int m_fd = -1;
    sockaddr_in m_to[kTargets]{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Runs in fixed stages: listeners and settings, X server, the program with its channel opened by a
// click, the headless program, the comparison processes, then the measurement. Exit status is 1
// when the run could not be made, 2 when a target was missed and --check was given, otherwise 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("subclock"));
    int seconds = 60;
    int settle = 3;
    bool busy = false;
    bool check = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto value = [&] {
            if (i + 1 >= args.size())
                fail(("missing value after " + a).toStdString());
            // Advances the loop's own index, so the value is not taken for the next option.
            return args[++i];
        };
        if (a == u"--program")
            program = value();
        else if (a == u"--seconds")
            seconds = value().toInt();
        else if (a == u"--settle")
            settle = value().toInt();
        else if (a == u"--busy")
            busy = true;
        else if (a == u"--check")
            check = true;
        else
            fail(("unknown argument " + a).toStdString() +
                 "\nusage: bench_endtoend [--program PATH] [--seconds N] [--settle S] [--busy] [--check]");
    }
    if (seconds < 5)
        fail("--seconds must be at least 5");
    if (access(program.toLocal8Bit().constData(), X_OK) != 0)
        fail("no program at " + program.toStdString());
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!onPath(tool))
            fail(std::string(tool) + " is not installed (scripts/bench installs it)");

    QTemporaryDir tmp;
    if (!tmp.isValid())
        fail("no temporary folder");
    const QString configHome = tmp.filePath(QStringLiteral("config"));
    const QString runtimeDir = tmp.filePath(QStringLiteral("runtime"));
    QDir().mkpath(configHome + QStringLiteral("/subclock"));
    QDir().mkpath(runtimeDir);
    // The XDG rules ask for a runtime folder that its owner alone can enter.
    chmod(runtimeDir.toLocal8Bit().constData(), 0700);

    // The listeners come before the settings files because the ports they were given are written
    // into those files.
    Listener listener;
    Listener headlessListener;  // the same three clocks on a port of their own
    Listener referenceListener; // and on another, the reference sender's
    const QString dataFile = tmp.filePath(QStringLiteral("schedule.ini"));
    writeSchedule(dataFile);
    {
        // Written as the program writes its settings, so the ";" of the address list is quoted.
        QSettings s(configHome + QStringLiteral("/subclock/QVR2024.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("String/qvrszwj"), dataFile);
        s.setValue(QStringLiteral("String/mbip"), QStringLiteral("127.0.0.1;127.0.0.2;127.0.0.3"));
        s.setValue(QStringLiteral("String/mbdkh"), QString::number(listener.port()));
        s.setValue(QStringLiteral("String/RJ45xylx"), QStringLiteral("UDP_Server"));
        // Puts the file on disk before the program that reads it is started.
        s.sync();
    }
    // The headless program: the same settings and data file, its channel reopened at start.
    const QString headlessConfig = tmp.filePath(QStringLiteral("headless-config"));
    QDir().mkpath(headlessConfig + QStringLiteral("/subclock"));
    {
        QSettings s(headlessConfig + QStringLiteral("/subclock/QVR2024.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("String/qvrszwj"), dataFile);
        s.setValue(QStringLiteral("String/mbip"), QStringLiteral("127.0.0.1;127.0.0.2;127.0.0.3"));
        s.setValue(QStringLiteral("String/mbdkh"), QString::number(headlessListener.port()));
        s.setValue(QStringLiteral("String/RJ45xylx"), QStringLiteral("UDP_Server"));
        s.setValue(QStringLiteral("String/lastchannel"), QStringLiteral("network"));
        s.sync();
    }

    // A private X server; it names its display through the pipe.
    int displayPipe[2];
    if (pipe(displayPipe) != 0)
        fail("pipe failed");
    const Spawned xserver = spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                  {}, tmp.filePath(QStringLiteral("xvfb.log")).toStdString(), displayPipe[1]);
    // With the parent's copy closed, an Xvfb that dies early shows as the end of the pipe in the
    // loop below, instead of a wait for the full 10 s.
    close(displayPipe[1]);
    std::string displayNumber;
    {
        pollfd p{displayPipe[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(displayPipe[0], &c, 1) != 1 || c == '\n')
                break;
            // Xvfb chooses a free display itself and writes its number followed by a newline, so
            // the digits are collected up to there.
            displayNumber += c;
        }
        close(displayPipe[0]);
    }
    if (displayNumber.empty()) {
        stopProcess(xserver.pid);
        fail("Xvfb did not start");
    }
    const std::string display = ":" + displayNumber;

    const Spawned subclock = spawn({program.toStdString()},
                                   {{"DISPLAY", display},
                                    {"XDG_CONFIG_HOME", configHome.toStdString()},
                                    {"XDG_RUNTIME_DIR", runtimeDir.toStdString()},
                                    {"QT_QPA_PLATFORM", "xcb"}},
                                   tmp.filePath(QStringLiteral("subclock.log")).toStdString());
    // The once-a-second label three times over: the CPU of one such window over a few minutes
    // varies by a third from run to run (where its wake-ups land), so the program is compared with
    // their median.
    constexpr int kLabels = 3;
    // Declared before cleanUp, which refers to them, and started later; until then their pid is -1
    // and stopping them does nothing.
    Spawned floor, floorShowingTime, headless;
    std::array<Spawned, kLabels> secondWindows;
    std::vector<pid_t> loops;
    std::optional<ReferenceSender> reference;
    const auto cleanUp = [&] {
        // The busy loops go first, so that the other processes get the processor to react to
        // SIGTERM. The X server goes last, because the windows depend on it.
        for (const pid_t p : loops) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        loops.clear();
        reference.reset();
        listener.stop();
        headlessListener.stop();
        referenceListener.stop();
        stopProcess(subclock.pid);
        stopProcess(headless.pid);
        stopProcess(floor.pid);
        stopProcess(floorShowingTime.pid);
        for (const Spawned& w : secondWindows)
            stopProcess(w.pid);
        stopProcess(xserver.pid);
    };
    const auto abandon = [&](const std::string& why) {
        cleanUp();
        fail(why);
    };

    // The main window, then the click on "打开协议端口" and OK on the box that follows.
    const auto mainWindow = run({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 std::to_string(subclock.pid), "--name", "V3\\.0"},
                                display, 30000);
    if (!mainWindow || words(*mainWindow).empty())
        abandon("the main window did not appear");
    const std::string window = words(*mainWindow).front();
    sleepMs(500);
    // A box that is already open would be mistaken for the one the click is meant to bring up.
    if (!otherWindows(display, subclock.pid, window).empty())
        abandon("a box is open right after start-up (see the program's own start-up checks)");
    run({"xdotool", "mousemove", "--window", window, std::to_string(kOpenButtonX),
         std::to_string(kOpenButtonY), "click", "1"},
        display, 5000);
    std::string box;
    waitFor(10000, [&] {
        const auto w = otherWindows(display, subclock.pid, window);
        if (!w.empty())
            box = w.front();
        return !box.empty();
    });
    if (box.empty())
        abandon("no box after the click on the open button");
    // The box gets the keyboard focus first, as xdotool sends the key to the window that has it;
    // Return then presses the default button.
    run({"xdotool", "windowfocus", "--sync", box, "key", "Return"}, display, 5000);
    if (!waitFor(5000, [&] { return otherWindows(display, subclock.pid, window).empty(); }))
        abandon("the box did not close");
    // The measurement may not start before the channel works: one frame on each clock shows that
    // the click, the box and the sending did what they should.
    if (!waitFor(5000, [&] {
            for (int t = 0; t < kTargets; ++t)
                if (listener.seenFrom(t) == 0)
                    return false;
            return true;
        }))
        abandon("no frames reach all three targets");

    // The headless program beside the window, without a display; its log in the temporary folder.
    headless = spawn({program.toStdString(), "--headless"},
                     {{"DISPLAY", ""},
                      {"XDG_CONFIG_HOME", headlessConfig.toStdString()},
                      {"XDG_STATE_HOME", tmp.filePath(QStringLiteral("state")).toStdString()},
                      {"XDG_RUNTIME_DIR", runtimeDir.toStdString()},
                      {"QT_QPA_PLATFORM", ""}},
                     tmp.filePath(QStringLiteral("headless.log")).toStdString());
    if (!waitFor(15000, [&] {
            for (int t = 0; t < kTargets; ++t)
                if (headlessListener.seenFrom(t) == 0)
                    return false;
            return true;
        }))
        abandon("no frames of the headless program reach all three targets");

    // Beside it from now on (its window opens only after the clicks), one 20 ms timer in a window
    // that does nothing else, the window that shows the time once a second, and the reference
    // sender, for comparison.
    const QString floorProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_timerfloor"));
    if (access(floorProgram.toLocal8Bit().constData(), X_OK) == 0) {
        const std::vector<std::pair<std::string, std::string>> env = {
            {"DISPLAY", display}, {"XDG_RUNTIME_DIR", runtimeDir.toStdString()}, {"QT_QPA_PLATFORM", "xcb"}};
        floor = spawn({floorProgram.toStdString()}, env,
                      tmp.filePath(QStringLiteral("timerfloor.log")).toStdString());
        floorShowingTime = spawn({floorProgram.toStdString(), "--show-time"}, env,
                                 tmp.filePath(QStringLiteral("timerfloor-time.log")).toStdString());
    }
    const QString secondProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_secondwindow"));
    if (access(secondProgram.toLocal8Bit().constData(), X_OK) == 0)
        for (int i = 0; i < kLabels; ++i)
            secondWindows[i] =
                spawn({secondProgram.toStdString()},
                      {{"DISPLAY", display},
                       {"XDG_RUNTIME_DIR", runtimeDir.toStdString()},
                       {"QT_QPA_PLATFORM", "xcb"}},
                      tmp.filePath(QStringLiteral("secondwindow-%1.log").arg(i + 1)).toStdString());
    reference.emplace(referenceListener.port());

    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (busy)
        for (long i = 0; i < cores; ++i) {
            const pid_t p = fork();
            if (p == 0) {
                // Volatile, so that the compiler has to keep the additions and the loop really
                // occupies a core. It has no exit of its own; cleanUp() ends it with SIGKILL.
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            loops.push_back(p);
        }
    // Keeps the start-up work of the processes just launched out of the CPU figures.
    sleepMs(settle * 1000);

    // The CPU counts are running totals, so a second reading after the sleep gives the use in
    // between. The same two moments also bound the frames that analyse() looks at.
    const qint64 from = realtimeNs();
    const qint64 cpuFrom = cpuNs(subclock.pid);
    const qint64 headlessFrom = cpuNs(headless.pid);
    const qint64 xFrom = cpuNs(xserver.pid);
    const qint64 floorFrom = cpuNs(floor.pid);
    const qint64 showingFrom = cpuNs(floorShowingTime.pid);
    std::array<qint64, kLabels> secondFrom{};
    for (int i = 0; i < kLabels; ++i)
        secondFrom[i] = cpuNs(secondWindows[i].pid);
    sleepMs(seconds * 1000);
    const qint64 to = realtimeNs();
    const qint64 cpuTo = cpuNs(subclock.pid);
    const qint64 headlessTo = cpuNs(headless.pid);
    const qint64 xTo = cpuNs(xserver.pid);
    const qint64 floorTo = cpuNs(floor.pid);
    const qint64 showingTo = cpuNs(floorShowingTime.pid);
    std::array<qint64, kLabels> secondTo{};
    for (int i = 0; i < kLabels; ++i)
        secondTo[i] = cpuNs(secondWindows[i].pid);
    // Has to be read before cleanUp(), as the /proc entries disappear with the processes. VmHWM is
    // the peak since the program started, so start-up counts towards it.
    const qint64 hwmKb = statusKb(subclock.pid, "VmHWM:");
    const qint64 rssKb = statusKb(subclock.pid, "VmRSS:");
    const qint64 headlessHwmKb = statusKb(headless.pid, "VmHWM:");
    const qint64 headlessRssKb = statusKb(headless.pid, "VmRSS:");
    if (cpuTo < 0)
        abandon("the program ended during the run");
    if (headlessTo < 0)
        abandon("the headless program ended during the run");
    cleanUp();

    const std::vector<Arrival> arrivals = listener.arrivals();
    const std::vector<Arrival> headlessArrivals = headlessListener.arrivals();
    const std::vector<Arrival> referenceArrivals = referenceListener.arrivals();
    // The time that really passed, not the requested seconds: sleeping and reading the counters
    // take a little longer, and the shares are divided by this.
    const double span = double(to - from) / 1e9;
    const double hz = 1e9; // the CPU counts are in nanoseconds
    // Percent of one core: 0.6 s of CPU time in 60 s is 1 %.
    const double cpuShare = double(cpuTo - cpuFrom) / hz / span * 100.0;
    const double xShare = double(xTo - xFrom) / hz / span * 100.0;
    // With every core busy the limits for the maximum and the p99 are wider; the limit for the
    // median and the ratios to the references stay the same.
    const double maxTarget = busy ? 40.0 : 30.0;
    const double p99Target = busy ? 5.0 : 2.0;
    constexpr double kMedianTarget = 1.0;
    // Against the references of the same run: the median and the p99 of every target within
    // twice the reference sender's to the same clock, the CPU within 1.2 times the window showing
    // the time once a second.
    constexpr double kRatioTarget = 2.0;
    constexpr double kP99RatioTarget = 2.0;
    constexpr double kCpuRatioTarget = 1.2;

    std::printf("subclock end to end: %.1f s, %s, %d slots, UDP_Server to 127.0.0.1-3 port %u\n", span,
                busy ? qPrintable(QStringLiteral("every core busy (%1 busy loops)").arg(cores))
                     : "machine otherwise idle",
                kSlots, listener.port());
    std::printf(
        "lateness of each datagram after the start of the second it carries (kernel receive time);\n"
        "ref: a plain sender that sleeps to each second edge and sends the frame to the same three\n"
        "clocks in turn (port %u); /ref: the program's figure over the reference's to the same clock\n",
        referenceListener.port());
    if (seconds < 300)
        std::printf("(%d frames a clock: the p99 is one of the latest three frames; a run of 300 s or more "
                    "gives a p99 of its own)\n",
                    seconds);
    std::printf("%-14s %7s %8s %9s %9s %9s %9s %7s %7s %8s %9s %9s\n", "target", "frames", "seconds",
                "min ms", "median ms", "p99 ms", "max ms", ">2 ms", "missed", "doubled", "/ref med",
                "/ref p99");
    bool ok = true;
    const auto row = [](const std::string& name, const TargetFigures& f, double ratio, double p99Ratio) {
        std::printf("%-14s %7d %8d %9.3f %9.3f %9.3f %9.3f %7d %7d %8d %9.2f %9.2f\n", name.c_str(), f.frames,
                    f.expectedSeconds, f.minMs, f.medianMs, f.p99Ms, f.maxMs, f.over2, f.missed, f.doubled,
                    ratio, p99Ratio);
        if (f.unreadable)
            std::printf("               %d datagrams that are no time frame of the day\n", f.unreadable);
    };
    for (int t = 0; t < kTargets; ++t) {
        const TargetFigures f = analyse(arrivals, t, from, to);
        const TargetFigures ref = analyse(referenceArrivals, t, from, to);
        // Without a usable reference figure the ratio is NaN. The "<=" tests below are then false,
        // so a run without a reference cannot meet the targets.
        const double ratio = ref.medianMs > 0 ? f.medianMs / ref.medianMs : NAN;
        const double p99Ratio = ref.p99Ms > 0 ? f.p99Ms / ref.p99Ms : NAN;
        row(kTargetAddresses[t], f, ratio, p99Ratio);
        row(std::string("  ref ") + kTargetAddresses[t], ref, 1, 1);
        ok = ok && ref.frames > 0 && f.frames > 0 && f.medianMs <= kMedianTarget && f.p99Ms <= p99Target &&
             f.maxMs <= maxTarget && ratio <= kRatioTarget && p99Ratio <= kP99RatioTarget && f.missed == 0 &&
             f.doubled == 0 && f.unreadable == 0;
    }
    {
        // All the program's datagrams together, against all the reference's.
        const auto lateness = [&](const std::vector<Arrival>& from_) {
            std::vector<double> all;
            for (const Arrival& a : from_)
                if (a.ns >= from && a.ns <= to)
                    if (const auto carried = carriedSecondNs(a))
                        all.push_back(double(a.ns - *carried) / 1e6);
            return all;
        };
        const std::vector<double> all = lateness(arrivals), refAll = lateness(referenceArrivals);
        const double median = percentile(all, 50), refMedian = percentile(refAll, 50);
        std::printf("all clocks: program median %.3f ms, p99 %.3f ms; reference median %.3f ms, p99 %.3f ms; "
                    "median / reference median: %.2f\n",
                    median, percentile(all, 99), refMedian, percentile(refAll, 99), median / refMedian);
    }
    {
        // The headless program's datagrams, against the same reference.
        for (int t = 0; t < kTargets; ++t) {
            const TargetFigures f = analyse(headlessArrivals, t, from, to);
            std::printf("headless %-10s %7d frames, median %.3f ms, p99 %.3f ms, max %.3f ms, missed %d, "
                        "doubled %d\n",
                        kTargetAddresses[t], f.frames, f.medianMs, f.p99Ms, f.maxMs, f.missed, f.doubled);
            // The headless program is held to completeness here, with no frame missed or doubled;
            // its lateness is printed but not judged.
            ok = ok && f.frames > 0 && f.missed == 0 && f.doubled == 0 && f.unreadable == 0;
        }
    }
    // For information: a missing reading gives NaN in the printed line and does not affect the
    // verdict.
    const double floorShare =
        floorFrom >= 0 && floorTo >= 0 ? double(floorTo - floorFrom) / hz / span * 100.0 : NAN;
    std::printf("program CPU: %.3f %% of one core (%.2f s in %.1f s); X server: %.3f %%\n", cpuShare,
                double(cpuTo - cpuFrom) / hz, span, xShare);
    std::printf("an empty window with one 20 ms timer: %.3f %% of one core; program / empty window: %.2f\n",
                floorShare, cpuShare / floorShare);
    if (showingFrom >= 0 && showingTo >= 0) {
        const double share = double(showingTo - showingFrom) / hz / span * 100.0;
        std::printf(
            "the same window showing the time, repainted once a second: %.3f %%; program / it: %.2f\n", share,
            cpuShare / share);
    }
    std::array<double, kLabels> labelShares{};
    for (int i = 0; i < kLabels; ++i)
        labelShares[i] = secondFrom[i] >= 0 && secondTo[i] >= 0
                             ? double(secondTo[i] - secondFrom[i]) / hz / span * 100.0
                             : NAN;
    std::array<double, kLabels> sortedShares = labelShares;
    std::sort(sortedShares.begin(), sortedShares.end());
    // The middle of the three sorted values, so a single window with an unusually high or low
    // reading does not move the goal for the program.
    const double secondShare = sortedShares[kLabels / 2];
    static_assert(kLabels == 3, "the line below names three");
    std::printf("a window showing the time, its timer on each second edge (%d of them, each %.3f, %.3f and "
                "%.3f %%): median %.3f %%; program / it: %.2f\n",
                kLabels, labelShares[0], labelShares[1], labelShares[2], secondShare, cpuShare / secondShare);
    std::printf("program memory: peak resident (VmHWM) %.1f MB, resident at the end %.1f MB\n",
                double(hwmKb) / 1024.0, double(rssKb) / 1024.0);
    const double headlessShare = double(headlessTo - headlessFrom) / hz / span * 100.0;
    std::printf("headless program, same run: CPU %.3f %% of one core (window / headless %.2f); peak resident "
                "%.1f MB, at the end %.1f MB (window / headless %.2f)\n",
                headlessShare, cpuShare / headlessShare, double(headlessHwmKb) / 1024.0,
                double(headlessRssKb) / 1024.0, double(hwmKb) / double(headlessHwmKb));
    // Both halves must hold: with the window at 1.0 % CPU and 60 MB, the headless program has to
    // stay below 0.5 % and 30 MB. The test for > 0 keeps a failed reading of -1 from passing as
    // small.
    const bool headlessUnderHalf =
        headlessShare < 0.5 * cpuShare && headlessHwmKb > 0 && headlessHwmKb < hwmKb / 2;
    ok = ok && headlessUnderHalf;
    // secondShare > 0 fails for 0 and for NaN, so the CPU target cannot be met without a reading
    // of the once-a-second window. The 80 MB apply to the peak, not to the memory at the end.
    ok = ok && secondShare > 0 && cpuShare <= kCpuRatioTarget * secondShare && hwmKb > 0 &&
         double(hwmKb) / 1024.0 <= 80.0;
    std::printf("ratio: window CPU, channel open, / the once-a-second label's (median of 3): %.2f (%.3f / "
                "%.3f %%; goal <= "
                "%.1f): %s\n",
                cpuShare / secondShare, cpuShare, secondShare, kCpuRatioTarget,
                cpuShare <= kCpuRatioTarget * secondShare ? "met" : "NOT met");
    std::printf(
        "targets (median <= %.0f ms, p99 <= %.0f ms, max <= %.0f ms, median and p99 <= %.0fx and %.0fx the "
        "reference's, none missed or doubled, CPU <= %.1fx the once-a-second window's, peak memory <= 80 "
        "MB, the headless program under half the window's CPU and memory): "
        "%s\n",
        kMedianTarget, p99Target, maxTarget, kRatioTarget, kP99RatioTarget, kCpuRatioTarget,
        ok ? "met" : "NOT met");
    // Without --check a missed target is only printed and the status stays 0; with it, a script
    // can tell a missed target (2) from a run that broke off (1).
    return check && !ok ? 2 : 0;
}
