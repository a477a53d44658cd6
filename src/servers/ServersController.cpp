#include "ServersController.h"

#include "BusTrace.h"
#include "ControllersEnum.h"
#include "SingleObject.h"

ServersController* ServersController::instance()
{
    return SingleObject<ServersController>::instance();
}

ServersController::ServersController()
    : QObject(nullptr)
{
}

void ServersController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("ServersController", controller, action, args);
    if (controller != ControllersEnum::ControllerServers) {
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
}
