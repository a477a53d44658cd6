#pragma once
#include <QObject>

class BaseServer;
class ServerQuorvanet;
class ServerResource;
class ServerRun;
class ServerZarvo;

// The controller of the online services (controller 3): one fresh client per
// start message, at most one client of each kind, and every client result
// passed on to the views or the devices after the client is deleted.
class ServersController : public QObject
{
    Q_OBJECT
public:
    static ServersController* instance();
    ServersController();

    // The version client of a serial watch model, or null for a model that
    // has none (the bands and the disk-mode watch use the product checks).
    static ServerZarvo* createFirmwareServer(int deviceType);

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

public:
    ServerQuorvanet* accountClient = nullptr;
    ServerRun* runClient = nullptr;
    ServerZarvo* versionClient = nullptr;
    ServerResource* resourceClient = nullptr;

private:
    bool startRequest(int action, QObject* args);
    bool handleResult(int action, QObject* args);
    void validateStoredLogin();
    void connectClient(BaseServer* client);
    // A start for a busy kind is answered with that request's failure, so the
    // asker never waits for a result that will not come.
    void answerBusy(int action);
};
