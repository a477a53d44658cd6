#pragma once
#include <QObject>

// The hub of the controller bus. A message travels: sender, its own controller,
// the hub, the target controller; every hop is a direct call.
//
// Message objects: the sender creates one with new and deletes it when its
// emission returns (a server client, which may be deleted during its own
// emission, uses deleteLater). Handlers never delete or keep what they receive;
// only DevicesController takes over the EventArgsDevice records of 44, 45 and 48.
class CentralController : public QObject
{
    Q_OBJECT
public:
    static CentralController* instance();
    CentralController();

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);
};
