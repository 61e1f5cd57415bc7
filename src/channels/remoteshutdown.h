#pragma once

// The remote shutdown of the clocks: four shutdown datagrams to each clock of a list, from the
// socket of the datagram transports.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class HostResolver;
class UdpChannel;

class RemoteShutdown : public QObject {
    Q_OBJECT
public:
    // What cannot be sent is told through tell, once per shutdown (the window's error box).
    using Tell = std::function<void(const QString& text)>;

    RemoteShutdown(UdpChannel& udp, HostResolver& resolver, Tell tell, QObject* parent = nullptr);

    // Four datagrams to each host on the port portText names (sending opens the socket again):
    // at once, in list order, to every host whose address is known; to a name not looked up yet
    // once the resolver answers, off the window's thread. A port that is no number sends
    // nothing; a name that does not resolve is told (the first one of this shutdown), and the
    // others get theirs all the same.
    void send(const QStringList& hosts, const QString& portText);

private:
    UdpChannel& m_udp;
    HostResolver& m_resolver;
    Tell m_tell;
};
