#pragma once

#include "channels/clocktransport.h"

#include <QObject>
#include <QString>

class QSerialPort;

// The RS485 line: one serial port at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS on. Writes never wait: a port that went away (an adapter pulled out, a
// write or read the system refuses) is closed, takes nothing until it is opened again, and says
// so once through lost(). The transport of the serial channel (kSerialTransportName): it
// carries the decimal text of each frame, never the raw bytes.
class SerialChannel final : public ClockTransport {
    Q_OBJECT
public:
    explicit SerialChannel(QObject* parent = nullptr);
    ~SerialChannel() override;

    const Traits& traits() const override;
    // Closes the port if it is open, sets the line and opens portName (a device path or, on
    // Windows, "COMn"). The system's reason when it does not exist or another program holds it.
    Result<> open(const QString& portName);
    Result<> open(const ChannelEndpoint& at) override { return open(at.device); }
    // Lets the port go (nothing when it is not open).
    void close() override;
    bool isOpen() const override;
    QString portName() const;

    void write(const QByteArray& text);
    Result<> send(const QByteArray&, const QString& serialText) override
    {
        write(serialText.toLatin1());
        return Done();
    }

private:
    void onError(int error);
    QSerialPort* m_port = nullptr;
};
