#pragma once

#include <QObject>
#include <QString>

class QSerialPort;

// The RS485 line: one serial port at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS on. Writes never wait: a port that went away (an adapter pulled out, a
// write or read the system refuses) is closed, takes nothing until it is opened again, and says
// so once through lost().
class SerialChannel : public QObject {
    Q_OBJECT
public:
    explicit SerialChannel(QObject* parent = nullptr);
    ~SerialChannel() override;

    // Closes the port if it is open, sets the line and opens portName (a device path or, on
    // Windows, "COMn"). False when it does not exist or another program holds it.
    bool open(const QString& portName);
    // Lets the port go (nothing when it is not open).
    void close();
    bool isOpen() const;
    QString portName() const;
    // The system's text for the last failed open or the loss of the port.
    QString lastError() const { return m_lastError; }

    void write(const QByteArray& text);

signals:
    // The open port went away and has been closed; reason: the system's text. Emitted from
    // within the port's own signal: a receiver that opens boxes should queue.
    void lost(const QString& reason);

private:
    void onError(int error);
    QSerialPort* m_port = nullptr;
    QString m_lastError;
};
