#pragma once
#include <QObject>

class BaseDevice;
class QTimer;

// The devices controller: finds watches, holds their drivers and dispatches the
// requests of the windows and the servers' results to the current driver.
class DevicesController : public QObject
{
    Q_OBJECT
public:
    static DevicesController* instance();
    DevicesController();

    // Runs one device search now and keeps searching every 2000 ms.
    void startSearching();
    // One tick of the search.
    void searchDevice();

    // A new driver of device type 1 to 7, connected to this controller; null for
    // any other type. The caller attaches it to its port.
    BaseDevice* createDevice(int deviceType);

    // How many searches ran (start-up order checks).
    int searchCount() const { return searches; }

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);
    void startOtherDevice();

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

private:
    QTimer* otherDeviceTimer = nullptr;
    int searches = 0;
};
