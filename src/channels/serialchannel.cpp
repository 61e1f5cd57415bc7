#include "channels/serialchannel.h"

#include <QSerialPort>

SerialChannel::SerialChannel(QObject* parent) : ClockTransport(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(static_cast<int>(e)); });
    // Nothing comes back on this line that we use; keep the input buffer from growing.
    connect(m_port, &QSerialPort::readyRead, m_port, [this] { m_port->readAll(); });
}

SerialChannel::~SerialChannel() = default;

const ClockTransport::Traits& SerialChannel::traits() const
{
    // The rest is the network channel's: the serial channel has its own steps and messages.
    static const Traits traits{.code = OutputChannelCode::Serial};
    return traits;
}

Result<> SerialChannel::open(const QString& portName)
{
    if (m_port->isOpen())
        m_port->close();
    m_port->clearError();
    m_port->setPortName(portName);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString why = m_port->errorString();
        m_port->clearError();
        return Failure(why);
    }
    // Some ports (pseudo-terminals, some adapters) have no modem lines; the line works without.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clearError();
    return Done();
}

void SerialChannel::close()
{
    if (m_port->isOpen())
        m_port->close();
}

bool SerialChannel::isOpen() const
{
    return m_port->isOpen();
}

QString SerialChannel::portName() const
{
    return m_port->portName();
}

void SerialChannel::write(const QByteArray& text)
{
    if (m_port->isOpen() && m_port->write(text) < 0 && m_port->isOpen())
        onError(QSerialPort::WriteError);
}

void SerialChannel::onError(int error)
{
    // The device gone (ResourceError), or a write or read the system refused: either way the
    // line carries nothing more until the port is opened again.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::WriteError ||
                      error == QSerialPort::ReadError;
    if (!gone || !m_port->isOpen())
        return;
    const QString why = m_port->errorString();
    m_port->close();
    m_port->clearError();
    emit lost(why);
}
