#pragma once

#include "modules/modulepacket.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class QUdpSocket;

// One simulated CH9126 module: its identity and its record as it would answer a search.
struct SimulatedModule {
    MacBytes moduleAddress{};
    ModulePacket record;  // current parameters (command byte unused)
    ModulePacket factory; // what a factory reset brings back
};

// A record as a module sends it: magic, host address, name and network parameters.
struct SimulatedModuleSettings {
    MacBytes moduleAddress{};
    MacBytes macAddress{};
    QString name;
    Ipv4Bytes ipAddress{192, 168, 0, 200};
    Ipv4Bytes subnetMask{255, 255, 255, 0};
    Ipv4Bytes gateway{192, 168, 0, 1};
    quint8 protocol = 1;
    Ipv4Bytes destinationIp{192, 168, 0, 1};
    quint16 destinationPort = 5000;
    quint16 localPort = 5000;
};
SimulatedModule MakeSimulatedModule(const SimulatedModuleSettings& settings);

// "key=value,key=value": id (moduleAddress), mac, name (at most the 64 bytes of the field, in
// GBK), ip, mask, gateway, protocol (1-4 or its name), dest, dport, lport. The index gives the
// defaults of id and mac. Empty and an error on a bad description.
std::optional<SimulatedModule> ParseModuleOption(const QString& option, int index, QString* error);
std::optional<MacBytes> ParseMacText(const QString& text);

// How the simulator misbehaves, on the requests named in affects.
struct SimulatorFaults {
    bool silent = false;                  // ignore the request: no change, no answer
    bool ignoreWrites = false;            // answer a write with the record unchanged
    int delayMs = 0;                      // answer this late
    std::optional<MacBytes> wrongAddress; // answer with this moduleAddress instead of our own
    QSet<quint8> affects = everyRequest();

    // Search, write and reset. Built by insert: GCC 12 at -O3 warns of a dangling pointer
    // when a QSet member is filled from an initializer list (the list's array, inlined).
    static QSet<quint8> everyRequest()
    {
        QSet<quint8> requests;
        for (const quint8 command :
             {ModuleCommand::Search, ModuleCommand::WriteParameters, ModuleCommand::FactoryReset})
            requests.insert(command);
        return requests;
    }
};

// The pure part: what the modules answer to one request, and what it does to them.
struct SimulatorReply {
    int module = 0; // index into the module list
    ModulePacket packet;
};
QList<SimulatorReply> AnswerRequest(QList<SimulatedModule>& modules, const QByteArray& request,
                                    const SimulatorFaults& faults);

// Listens on a UDP address and port and answers each request to the address and port it
// came from.
class ModuleSimulator : public QObject {
    Q_OBJECT
public:
    explicit ModuleSimulator(QList<SimulatedModule> modules, QObject* parent = nullptr);

    // The error text when the address cannot be bound.
    std::optional<QString> listen(const QHostAddress& address, quint16 port);
    quint16 port() const;

    QList<SimulatedModule>& modules() { return m_modules; }
    SimulatorFaults faults;
    int requestsReceived = 0;
    int repliesSent = 0;

signals:
    // One line per datagram received or sent, for a person to follow.
    void logLine(const QString& line);
    void requestHandled();

private:
    void readPending();
    void sendReply(const QByteArray& bytes, const QHostAddress& to, quint16 port);

    QList<SimulatedModule> m_modules;
    QUdpSocket* m_socket = nullptr;
};

// One line describing a packet: command, moduleAddress, name and address.
QString DescribePacket(const ModulePacket& p);
