/*
 * Routes a device's own transferData signal back into that device. A message whose target lies in
 * the endpoint range goes to its handleMessage, any other is dropped, and error reports are
 * re-emitted as errorMessage.
 */
#include "SysModsController.h"

#include "BaseDevice.h"
#include "SysModsEnum.h"

SysModsController::SysModsController(BaseDevice* device, UartManager*)
    : device(device)
{
    // A direct connection runs handleEvent inside the device's emit, while the message args still
    // exist.
    if (device)
        connect(device, &BaseDevice::transferData, this, &SysModsController::handleEvent, Qt::DirectConnection);
}

SysModsController::~SysModsController()
{
    if (device)
        disconnect(device, &BaseDevice::transferData, this, &SysModsController::handleEvent);
}

void SysModsController::setCupTarget(int) {}
void SysModsController::setVelaCupTarget(int) {}
void SysModsController::setUartTarget(int) {}
void SysModsController::setRcpTarget(int) {}
void SysModsController::setLocalFileTarget(int) {}
void SysModsController::resetModules() {}

void SysModsController::handleEvent(int target, int message, QObject* args)
{
    // Both bounds count: targets 13 and 21 pass, 11 or 22 are dropped, and nothing passes without
    // a device.
    if (target >= SysModsEnum::EndpointFirst && target <= SysModsEnum::EndpointLast && device)
        device->handleMessage(target, message, args);
}

void SysModsController::handleErrorMessage(int code, QString text)
{
    Q_EMIT errorMessage(code, text);
}
