#include "DevicesController.h"

#include "BaseDevice.h"
#include "BusTrace.h"
#include "ControllersEnum.h"
#include "DeviceRegistry.h"
#include "Globals.h"
#include "SingleObject.h"
#include "TimingProfile.h"

#include <QTimer>

DevicesController* DevicesController::instance()
{
    return SingleObject<DevicesController>::instance();
}

DevicesController::DevicesController()
    : QObject(nullptr)
    , otherDeviceTimer(new QTimer(this))
{
    otherDeviceTimer->setSingleShot(true);
    otherDeviceTimer->setInterval(TimingProfile::current().otherDeviceDelay);
    connect(otherDeviceTimer, &QTimer::timeout, this, &DevicesController::startOtherDevice);
    // Connected once here, so however often the search is started a tick runs one search.
    connect(Globals::instance()->deviceSearchTimer, &QTimer::timeout, this, &DevicesController::searchDevice);
}

void DevicesController::startSearching()
{
    searchDevice();
    Globals::instance()->deviceSearchTimer->start();
}

void DevicesController::searchDevice()
{
    ++searches;
}

void DevicesController::startOtherDevice() {}

BaseDevice* DevicesController::createDevice(int deviceType)
{
    if (deviceType < BaseDevice::DeviceTessorArda || deviceType > BaseDevice::DeviceTessorCivaPlus)
        return nullptr;
    BaseDevice* device = DeviceRegistry::create(deviceType);
    if (device)
        connect(device, &BaseDevice::controllersCommunication, this, &DevicesController::handleControllersCommunication);
    return device;
}

void DevicesController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("DevicesController", controller, action, args);
    if (controller != ControllersEnum::ControllerDevices) {
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
}
