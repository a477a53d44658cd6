#pragma once
#include <QList>
#include <QSerialPortInfo>
#include <QString>

namespace Platform {

// One serial port as the device search sees it.
struct SerialPortEntry
{
    QString portName;        // what logs and the device lists use
    QString systemLocation;  // what UartManager opens
    QString description;     // "USB to UART" for the watches' bridge
    QSerialPortInfo info;    // null for the extra ports
};

// The serial ports of the machine plus every path named in QUORVA_EXTRA_PORTS
// (';'-separated) that exists now. Extra ports stand for a watch's USB-to-serial
// bridge: named by their path and described "USB to UART".
QList<SerialPortEntry> availableSerialPorts();

// The entry of one port name or system location; empty entry when not present.
SerialPortEntry findSerialPort(const QString& nameOrLocation);

} // namespace Platform
