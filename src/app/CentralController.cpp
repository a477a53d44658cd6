#include "CentralController.h"

#include "BusTrace.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "ServersController.h"
#include "SingleObject.h"
#include "ViewsController.h"

CentralController* CentralController::instance()
{
    return SingleObject<CentralController>::instance([](CentralController* hub) {
        connect(ViewsController::instance(), &ViewsController::controllersCommunication, hub,
                &CentralController::handleControllersCommunication);
        connect(ServersController::instance(), &ServersController::controllersCommunication, hub,
                &CentralController::handleControllersCommunication);
        connect(DevicesController::instance(), &DevicesController::controllersCommunication, hub,
                &CentralController::handleControllersCommunication);
    });
}

CentralController::CentralController()
    : QObject(nullptr)
{
}

void CentralController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("CentralController", controller, action, args);
    switch (controller) {
    case ControllersEnum::ControllerViews:
        ViewsController::instance()->handleControllersCommunication(controller, action, args);
        break;
    case ControllersEnum::ControllerDevices:
        DevicesController::instance()->handleControllersCommunication(controller, action, args);
        break;
    case ControllersEnum::ControllerServers:
        ServersController::instance()->handleControllersCommunication(controller, action, args);
        break;
    default:
        break;
    }
}
