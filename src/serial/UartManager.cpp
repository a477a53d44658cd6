#include "UartManager.h"

UartManager::UartManager(const QSerialPortInfo& info, const QString& systemLocation)
    : info(info)
    , systemLocation(systemLocation)
{
}

bool UartManager::open() { return false; }
void UartManager::close() {}
