#include "DevicesController.h"

#include "BusTrace.h"
#include "ControllersEnum.h"
#include "Globals.h"
#include "SingleObject.h"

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
    otherDeviceTimer->setInterval(1000);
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

void DevicesController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("DevicesController", controller, action, args);
    if (controller != ControllersEnum::ControllerDevices) {
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
}
