#pragma once
#include "SysModBase.h"

#include <QByteArray>

class UartManager;

// Joins the serial port to the module bus: bytes read climb as message 14 to
// target, frames sent down as message 13 are written to the port.
class SysModUart : public SysModBase
{
    Q_OBJECT
public:
    explicit SysModUart(UartManager* uartManager);
    ~SysModUart() override;

    void handleEvent(int target, int message, QObject* args);

    int target = 3;
    UartManager* uartManager = nullptr;

public Q_SLOTS:
    void transferFromUart(QByteArray data, int dataLen);

private:
    void writeToUart(QObject* args);
};
