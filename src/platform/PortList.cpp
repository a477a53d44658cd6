/*
 * Lists serial ports as the device search sees them, appends paths named in the environment, and
 * looks one port up by name or location.
 */
#include "PortList.h"

#include <QFileInfo>

namespace Platform {

QList<SerialPortEntry> availableSerialPorts()
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation(), info.description(), info});

    // SkipEmptyParts ignores the empty items of ";;"; paths that do not exist now are left out.
    const QStringList extra = qEnvironmentVariable("QUORVA_EXTRA_PORTS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& path : extra) {
        if (!QFileInfo::exists(path))
            continue;
        ports.append({path, path, QStringLiteral("USB to UART"), QSerialPortInfo()});
    }
    return ports;
}

SerialPortEntry findSerialPort(const QString& nameOrLocation)
{
    // The list is rebuilt on every call; the first match wins.
    for (const SerialPortEntry& entry : availableSerialPorts()) {
        if (entry.portName == nameOrLocation || entry.systemLocation == nameOrLocation)
            return entry;
    }
    return {};
}

} // namespace Platform
