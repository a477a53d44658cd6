/*
 * Wires the three controllers into the hub and registers the device drivers, once per process.
 * Each controller is described to CentralController by an endpoint of three functions built from
 * its type. Each driver is described by a creator keyed by device type.
 */
#include "Composition.h"

#include "BaseDevice.h"
#include "CentralController.h"
#include "ControllersEnum.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "ModelVariants.h"
#include "ServersController.h"
#include "TessorArda.h"
#include "TessorBrio.h"
#include "TessorBrio2.h"
#include "TessorCiva.h"
#include "Vela.h"
#include "VelaX.h"
#include "ViewsController.h"

namespace {

template <typename Controller>
CentralController::Endpoint endpointOf()
{
    CentralController::Endpoint e;
    // Each lambda reaches the controller through its static instance() rather than holding a
    // pointer.
    e.instance = [] { return static_cast<QObject*>(Controller::instance()); };
    e.connectToHub = [](QObject* controller, CentralController* hub) {
        // Connects the controller's outgoing signal to the hub's slot; the cast assumes the object
        // came from this endpoint's instance().
        QObject::connect(static_cast<Controller*>(controller), &Controller::controllersCommunication, hub,
                         &CentralController::handleControllersCommunication);
    };
    e.handle = [](int controller, int action, QObject* args) {
        Controller::instance()->handleControllersCommunication(controller, action, args);
    };
    return e;
}

template <typename Driver>
void registerDriver(int deviceType)
{
    // Each creator returns a newly allocated driver as a BaseDevice pointer.
    DeviceRegistry::registerCreator(deviceType, [] { return static_cast<BaseDevice*>(new Driver); });
}

void registerDrivers()
{
    // Driver classes are registered here as they are built.
    registerDriver<TessorArda>(BaseDevice::DeviceTessorArda);
    registerDriver<TessorBrio>(BaseDevice::DeviceTessorBrio);
    registerDriver<TessorCiva>(BaseDevice::DeviceTessorCiva);
    registerDriver<VelaWatch>(BaseDevice::DeviceVelaWatch);
    registerDriver<TessorCivaPlus>(BaseDevice::DeviceTessorCivaPlus);
    // KavrelPilot and the five generic models have their classes but no
    // creator: neither the search nor the model choice makes them.
    registerDriver<Vela>(BaseDevice::DeviceVela);
    registerDriver<VelaX>(BaseDevice::DeviceVelaX);
    registerDriver<TessorBrio2>(BaseDevice::DeviceTessorBrio2);
    // TessorBrio2::isBrio2 is registered as the disk-mode test, separately from the type-keyed
    // creators.
    DeviceRegistry::registerDiskModeTest(&TessorBrio2::isBrio2);
}

} // namespace

void registerComponents()
{
    // A static flag makes later calls return at once, so controllers and drivers are registered
    // only once.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Controllers are registered before the drivers, under the ids Views, Devices and Servers.
    CentralController::registerController(ControllersEnum::ControllerViews, endpointOf<ViewsController>());
    CentralController::registerController(ControllersEnum::ControllerDevices, endpointOf<DevicesController>());
    CentralController::registerController(ControllersEnum::ControllerServers, endpointOf<ServersController>());
    registerDrivers();
}
