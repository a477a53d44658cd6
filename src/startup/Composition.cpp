#include "Composition.h"

#include "CentralController.h"
#include "BaseDevice.h"
#include "ControllersEnum.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "ServersController.h"
#include "TessorArda.h"
#include "TessorBrio.h"
#include "TessorBrio2.h"
#include "ViewsController.h"

namespace {

template <typename Controller>
CentralController::Endpoint endpointOf()
{
    CentralController::Endpoint e;
    e.instance = [] { return static_cast<QObject*>(Controller::instance()); };
    e.connectToHub = [](QObject* controller, CentralController* hub) {
        QObject::connect(static_cast<Controller*>(controller), &Controller::controllersCommunication, hub,
                         &CentralController::handleControllersCommunication);
    };
    e.handle = [](int controller, int action, QObject* args) {
        Controller::instance()->handleControllersCommunication(controller, action, args);
    };
    return e;
}

void registerDrivers()
{
    // Driver classes are registered here as they are built.
    DeviceRegistry::registerCreator(BaseDevice::DeviceTessorArda, [] { return new TessorArda(); });
    DeviceRegistry::registerCreator(BaseDevice::DeviceTessorBrio, [] { return new TessorBrio(); });
    DeviceRegistry::registerCreator(BaseDevice::DeviceTessorBrio2, [] { return new TessorBrio2(); });
}

} // namespace

void registerComponents()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    CentralController::registerController(ControllersEnum::ControllerViews, endpointOf<ViewsController>());
    CentralController::registerController(ControllersEnum::ControllerDevices, endpointOf<DevicesController>());
    CentralController::registerController(ControllersEnum::ControllerServers, endpointOf<ServersController>());
    registerDrivers();
}
