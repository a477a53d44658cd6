#include "UartManager.h"

#include "Log.h"

#include <QSet>

namespace {

// Every UartManager alive. Never destroyed, so a port released late in the
// process's end still finds it.
QSet<UartManager*>& livePorts()
{
    static auto* ports = new QSet<UartManager*>();
    return *ports;
}

} // namespace

UartManager::UartManager(const QSerialPortInfo& info, const QString& systemLocation)
{
    if (systemLocation.isEmpty()) {
        port.setPort(info);
        portName = info.portName();
    } else {
        port.setPortName(systemLocation);
        portName = info.isNull() ? systemLocation : info.portName();
    }
    connect(&port, &QSerialPort::readyRead, this, &UartManager::receiveData);
    // Unwatched, a vanished device leaves the port signalling readiness for ever
    // and the event loop spinning; the error closes the port instead.
    connect(&port, &QSerialPort::errorOccurred, this, &UartManager::handlePortError);
    livePorts().insert(this);
}

UartManager::~UartManager()
{
    livePorts().remove(this);
    disconnect(&port, &QSerialPort::errorOccurred, this, &UartManager::handlePortError);
    port.close();
    disconnect(&port, &QSerialPort::readyRead, this, &UartManager::receiveData);
}

bool UartManager::open()
{
    if (port.isOpen())
        port.close();
    port.setBaudRate(baudRate, QSerialPort::AllDirections);
    port.setDataBits(static_cast<QSerialPort::DataBits>(dataBits));
    port.setParity(static_cast<QSerialPort::Parity>(parity));
    port.setStopBits(static_cast<QSerialPort::StopBits>(stopBits));
    port.setFlowControl(static_cast<QSerialPort::FlowControl>(flowControl));
    if (!port.open(QIODevice::ReadWrite))
        return false;
    // A lost device counts as back only once its path opened again.
    lost = false;
    return true;
}

void UartManager::close()
{
    port.close();
}

void UartManager::closeAll()
{
    for (UartManager* uart : QSet<UartManager*>(livePorts()))
        uart->close();
}

void UartManager::write(const QByteArray& data)
{
    // A device that has gone is not reopened behind the driver's back.
    if (lost)
        return;
    if (!port.isOpen() && !port.open(QIODevice::ReadWrite))
        return;
    port.write(data);
    // Out at once rather than on the next turn of the event loop.
    port.flush();
}

void UartManager::setBaudRate(int baud)
{
    baudRate = baud;
    port.setBaudRate(baud, QSerialPort::AllDirections);
}

void UartManager::setDataBits(int bits)
{
    dataBits = bits;
    port.setDataBits(static_cast<QSerialPort::DataBits>(bits));
}

void UartManager::setParity(int value)
{
    parity = value;
    port.setParity(static_cast<QSerialPort::Parity>(value));
}

void UartManager::setStopBits(int bits)
{
    stopBits = bits;
    port.setStopBits(static_cast<QSerialPort::StopBits>(bits));
}

void UartManager::setFlowControl(int value)
{
    flowControl = value;
    port.setFlowControl(static_cast<QSerialPort::FlowControl>(value));
}

bool UartManager::isPortAvailable() const
{
    return !lost && port.error() != QSerialPort::ResourceError;
}

bool UartManager::isOpen() const
{
    return port.isOpen();
}

void UartManager::receiveData()
{
    const QByteArray bytes = port.readAll();
    Q_EMIT transferData(bytes, bytes.size());
}

void UartManager::handlePortError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // A failed open reports its error too (EIO gives ResourceError): a port
    // that never opened has lost nothing, and its caller says it cannot open.
    if (lost || !port.isOpen())
        return;
    Log::error(QStringLiteral("The serial port(") + portName + QStringLiteral(") is gone."));
    giveUpDevice();
}

void UartManager::giveUpDevice()
{
    if (lost)
        return;
    lost = true;
    port.close();
    Q_EMIT portLost();
}
