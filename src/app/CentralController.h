#pragma once
#include <QObject>

#include <functional>

// The hub of the controller bus. A message travels: sender, its own controller,
// the hub, the target controller; every hop is a direct call.
//
// The hub knows the three controllers only through what the start-up code
// registers for each controller code before the hub's first use: how to reach
// (and so create) the controller, how to connect its bus signal to the hub, and
// its handler. Creating the hub creates and connects every registered controller.
//
// Message objects: the sender creates one with new and deletes it when its
// emission returns (a server client, which may be deleted during its own
// emission, uses deleteLater). Handlers never delete or keep what they receive;
// only DevicesController takes over the EventArgsDevice records of 44, 45 and 48.
class CentralController : public QObject
{
    Q_OBJECT
public:
    struct Endpoint
    {
        // Returns the controller, creating it on first use.
        std::function<QObject*()> instance;
        // Connects the controller's controllersCommunication signal to the hub.
        std::function<void(QObject* controller, CentralController* hub)> connectToHub;
        std::function<void(int controller, int action, QObject* args)> handle;
    };

    // Called by the start-up code, once per controller code, before instance().
    static void registerController(int controller, Endpoint endpoint);
    static bool hasRegistrations();

    static CentralController* instance();
    CentralController();

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);
};
