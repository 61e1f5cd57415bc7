#pragma once

// What the session's and the window's tests share: modules for the simulator, and the wait for
// the requests and replies of a step, never a sleep.
#include "modulesim.h"

#include <QSignalSpy>
#include <QTest>

constexpr int kWait = 10000; // generous: CI machines may be busy

// A module with the given id, name and address; its other parameters follow from them.
inline SimulatedModule module(quint8 id, const QString& name, Ipv4Bytes ip, quint8 protocol = 2)
{
    SimulatedModuleSettings s;
    s.moduleAddress = {0x02, 0x00, 0x00, 0x00, 0x00, id};
    s.macAddress = {0x84, 0xC2, 0xE4, 0x10, 0x20, id};
    s.name = name;
    s.ipAddress = ip;
    s.subnetMask = {255, 255, 0, 0};
    s.gateway = {ip[0], ip[1], 0, 1};
    s.protocol = protocol;
    s.destinationIp = {ip[0], ip[1], 0, 9};
    s.destinationPort = 6001;
    s.localPort = 7001;
    return MakeSimulatedModule(s);
}

// Waits until the simulator has handled `sent` requests and the socket has taken `replies`
// datagrams in all; false (with the counts) when they are not exactly those.
inline bool settle(const QSignalSpy& requests, const QSignalSpy& received, int sent, int replies)
{
    (void)QTest::qWaitFor([&] { return requests.count() >= sent && received.count() >= replies; }, kWait);
    if (requests.count() == sent && received.count() == replies)
        return true;
    qWarning("expected %d requests and %d replies, have %d and %d", sent, replies, int(requests.count()),
             int(received.count()));
    return false;
}
