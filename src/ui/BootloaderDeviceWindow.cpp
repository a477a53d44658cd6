#include "BootloaderDeviceWindow.h"

#include "EventArgs.h"
#include "Globals.h"
#include "SingleObject.h"
#include "ViewsController.h"

BootloaderDeviceWindow* BootloaderDeviceWindow::instance()
{
    return SingleObject<BootloaderDeviceWindow>::instance();
}

BootloaderDeviceWindow::BootloaderDeviceWindow()
{
    setWindowTitle(Globals::instance()->appDisplayName);
    connect(this, &BaseWindow::controllersCommunication, ViewsController::instance(),
            &ViewsController::handleControllersCommunication);
}

BootloaderDeviceWindow::~BootloaderDeviceWindow()
{
    delete device;
}

void BootloaderDeviceWindow::setDevice(EventArgsDevice* record)
{
    if (!device)
        device = new EventArgsDevice();
    device->portName = record->portName;
    device->device = record->device;
    device->portInfo = record->portInfo;
    device->modelCode = record->modelCode;
    device->systemLocation = record->systemLocation;
}
