/*
 * Keeps a table from controller code to the endpoint the start-up code registered. When the hub is
 * first created, it creates and connects each registered controller in a fixed order. After that,
 * it passes every bus message it receives to the endpoint whose code matches the message's
 * controller argument.
 */
#include "CentralController.h"

#include "BusTrace.h"
#include "ControllersEnum.h"
#include "SingleObject.h"

#include <QMap>

namespace {

// The dispatch table: controller code -> registered endpoint.
QMap<int, CentralController::Endpoint>& endpoints()
{
    // This function-local static is filled before instance() and read on every message. A second
    // registration for the same code replaces the first, because QMap::insert overwrites.
    static QMap<int, CentralController::Endpoint> table;
    return table;
}

} // namespace

void CentralController::registerController(int controller, Endpoint endpoint)
{
    endpoints().insert(controller, std::move(endpoint));
}

bool CentralController::hasRegistrations()
{
    return !endpoints().isEmpty();
}

CentralController* CentralController::instance()
{
    return SingleObject<CentralController>::instance([](CentralController* hub) {
        // Views, servers, devices: the order the controllers have always been created in.
        for (int code : {ControllersEnum::ControllerViews, ControllersEnum::ControllerServers,
                         ControllersEnum::ControllerDevices}) {
            const auto it = endpoints().constFind(code);
            if (it == endpoints().constEnd())
                continue;
            it->connectToHub(it->instance(), hub);
        }
    });
}

CentralController::CentralController()
    : QObject(nullptr)
{
}

void CentralController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("CentralController", controller, action, args);
    const auto it = endpoints().constFind(controller);
    // A message for a code with no registration is traced and then dropped without any log line.
    if (it != endpoints().constEnd())
        it->handle(controller, action, args);
}
