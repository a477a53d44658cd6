#pragma once
#include <QObject>

// The servers controller: starts one client per request kind and relays results.
class ServersController : public QObject
{
    Q_OBJECT
public:
    static ServersController* instance();
    ServersController();

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);
};
