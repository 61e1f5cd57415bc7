#pragma once

// Wall clocks at 127.0.0.x for the tests: one UDP socket on every IPv4 address at one port the
// system chooses, which keeps the datagrams for all of them in the order they were sent and
// tells which address each was for. Only datagrams from and to loopback are counted.
//
// drain() sends a marker datagram of its own and returns everything that arrived before it,
// so that "nothing more was sent" needs no waiting on a clock.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QPair>
#include <QTest>
#include <QUdpSocket>

class LoopbackClocks {
public:
    using Received = QList<QPair<QString, QByteArray>>; // target address, bytes
    static constexpr int kWaitMs = 10000;

    LoopbackClocks()
    {
        [this] { QVERIFY(m_socket.bind(QHostAddress::AnyIPv4, 0)); }();
    }
    quint16 port() const { return m_socket.localPort(); }

    Received drain()
    {
        QUdpSocket marker;
        marker.writeDatagram("marker", QHostAddress(QStringLiteral("127.0.0.9")), port());
        Received out;
        QElapsedTimer deadline;
        deadline.start();
        while (deadline.elapsed() < kWaitMs) {
            if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(kWaitMs))
                break;
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                if (!d.senderAddress().isLoopback() || !d.destinationAddress().isLoopback())
                    continue;
                if (d.data() == "marker")
                    return out;
                out.append({d.destinationAddress().toString(), d.data()});
            }
        }
        [] { QFAIL("the marker datagram did not come back"); }();
        return out;
    }

    // The same, the bytes alone.
    QList<QByteArray> drainData()
    {
        QList<QByteArray> out;
        for (const auto& [to, data] : drain())
            out << data;
        return out;
    }

private:
    QUdpSocket m_socket;
};
