#pragma once
#include <QObject>

class BaseDevice;
class EventArgsDevice;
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

    // ---- What the windows ask of the devices (bodies complete with the detection) ----
public:
    // Watches found in application mode.
    int connectedDeviceCount() const;
    // Watches that answered only in bootloader mode, and the first one's record
    // (owned by the list; null when there is none).
    int bootloaderDeviceCount() const;
    EventArgsDevice* firstBootloaderDevice() const;
    // The model the user chose for the watch found in bootloader mode: that
    // model's driver replaces the probe driver on the port, opens it without
    // identifying the watch and is filed as found in bootloader mode (devices 47).
    // Null when there is no such watch, the type is not a model choice or the
    // port does not open.
    BaseDevice* chooseBootloaderDeviceModel(int deviceType);
};
