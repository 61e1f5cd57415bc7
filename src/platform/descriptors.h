#pragma once

#include <QList>

// Open descriptors of the process (files, sockets, the window system's connection). A process
// that runs out of them fails in many places, some of which do not recover: a new window or box
// can leave the window system's connection waiting for good. These helpers keep some headroom.
namespace Descriptors {

// The soft limit is raised towards the hard one, to kSoftLimitCap at most (descriptors beyond
// the classic 1024 break libraries that still wait on select()). Unix only; elsewhere nothing.
constexpr long kSoftLimitCap = 4096;
void RaiseSoftLimit();

// The soft limit on the descriptors of the process now; -1 when there is none to speak of
// (Windows, where sockets are not counted against one).
long SoftLimit();

// Whether count more descriptors can be opened right now (they are opened and closed again).
bool Available(int count);

} // namespace Descriptors

// A few descriptors held back from the start for the window system: released when a window or
// a box is about to open with too few descriptors left, taken again once there are enough.
class DescriptorReserve {
public:
    static constexpr int kHeld = 16;
    static constexpr int kNeeded = 8; // what a new box or window needs at least

    DescriptorReserve() = default;
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    // The one of the program.
    static DescriptorReserve& instance();

    // Takes kHeld descriptors unless held already.
    void fill();
    // Before opening a window or a box: when fewer than kNeeded descriptors are free, the
    // reserve is let go; when the reserve was let go earlier and enough are free again, it is
    // taken back.
    void makeRoom();
    int held() const { return static_cast<int>(m_held.size()); }

private:
    void release();
    QList<int> m_held;
};
