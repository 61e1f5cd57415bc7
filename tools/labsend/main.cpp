// The standby lab's other senders, for tests/standby and bench/: from a bound address to one or
// more ADDRESS:PORT,
//   --frames SECONDS [--shift S]  a clock frame at each second edge of this PC's clock moved by
//                                 S seconds (a primary whose clock is off), for SECONDS seconds
//   --shutdown [--count N]        the remote-shutdown frame N times (default 4)
//   --flood RATE SECONDS          junk (36-byte frames of a wrong kind and longer datagrams) at
//                                 RATE datagrams a second, in batches of sendmmsg
// and prints what it sent. Only ever run inside the lab's network namespaces.
#include "clock/clockframe.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: subclock-labsend --bind ADDRESS --to ADDRESS:PORT [--to ...]\n"
                 "         (--frames SECONDS [--shift S] | --shutdown [--count N] | --flood RATE SECONDS)\n");
    return 2;
}

double monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleepUntil(double at)
{
    for (;;) {
        const double left = at - monotonic();
        if (left <= 0)
            return;
        timespec t{time_t(left), long((left - double(time_t(left))) * 1e9)};
        nanosleep(&t, nullptr);
    }
}

bool address(const std::string& text, sockaddr_in& out)
{
    const auto colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(colon == std::string::npos ? 0 : quint16(std::atoi(text.c_str() + colon + 1)));
    return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string bind;
    std::vector<sockaddr_in> to;
    std::string mode;
    double seconds = 0, shift = 0, rate = 0;
    int count = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--bind")
            bind = next();
        else if (a == "--to") {
            sockaddr_in t{};
            if (!address(next(), t))
                return usage();
            to.push_back(t);
        } else if (a == "--frames") {
            mode = a;
            seconds = std::atof(next().c_str());
        } else if (a == "--shift")
            shift = std::atof(next().c_str());
        else if (a == "--shutdown")
            mode = a;
        else if (a == "--count")
            count = std::atoi(next().c_str());
        else if (a == "--flood") {
            mode = a;
            rate = std::atof(next().c_str());
            seconds = std::atof(next().c_str());
        } else
            return usage();
    }
    sockaddr_in local{};
    if (bind.empty() || to.empty() || mode.empty() || !address(bind, local))
        return usage();
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "subclock-labsend: cannot bind %s: %s\n", bind.c_str(), std::strerror(errno));
        return 1;
    }
    const auto sendTo = [&](const void* data, size_t size) {
        for (const sockaddr_in& t : to)
            sendto(s, data, size, 0, reinterpret_cast<const sockaddr*>(&t), sizeof t);
    };

    if (mode == "--shutdown") {
        const ClockFrameBytes frame = ShutdownFrame();
        for (int i = 0; i < count; ++i)
            sendTo(frame.data(), frame.size());
        std::printf("sent %d remote shutdowns to each address\n", count);
        return 0;
    }

    if (mode == "--frames") {
        const qint64 shiftMs = qint64(shift * 1000.0);
        const double end = monotonic() + seconds;
        int sent = 0;
        while (monotonic() < end) {
            // the next second edge of the shifted clock
            const QDateTime now = QDateTime::currentDateTime().addMSecs(shiftMs);
            const int toEdgeMs = 1000 - now.time().msec();
            sleepUntil(monotonic() + toEdgeMs / 1000.0);
            const QDateTime at = QDateTime::currentDateTime().addMSecs(shiftMs + 5);
            const ClockFrameBytes frame = BuildClockFrame(at, {}, {}, {});
            sendTo(frame.data(), frame.size());
            ++sent;
        }
        std::printf("sent %d frames %+.1f s from this PC's clock\n", sent, shift);
        return 0;
    }

    // The flood: 36-byte frames of a wrong kind and 200-byte junk, in batches, at the rate asked.
    constexpr int kBatch = 256;
    std::vector<char> small(36, char(0x5A)), big(200, 'j');
    std::vector<mmsghdr> messages(kBatch);
    std::vector<iovec> vectors(kBatch);
    long long sent = 0, refused = 0;
    const double start = monotonic();
    const double end = start + seconds;
    size_t target = 0;
    while (monotonic() < end) {
        for (int i = 0; i < kBatch; ++i) {
            std::vector<char>& d = i % 4 == 0 ? big : small;
            vectors[i] = {d.data(), d.size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &to[target];
            messages[i].msg_hdr.msg_namelen = sizeof to[target];
            target = (target + 1) % to.size();
        }
        const int n = sendmmsg(s, messages.data(), kBatch, 0);
        if (n > 0)
            sent += n;
        else
            ++refused;
        const double due = start + double(sent) / rate;
        if (due > monotonic())
            sleepUntil(due);
    }
    const double took = monotonic() - start;
    std::printf("flood: sent %lld datagrams in %.1f s (%.0f a second, asked %.0f)%s\n", sent, took,
                double(sent) / took, rate, refused ? " (some batches refused)" : "");
    return 0;
}
