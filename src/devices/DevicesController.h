#pragma once
#include "PortList.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class BaseDevice;
class EventArgsCheckUpgradeResponse;
class EventArgsDevice;

// The devices controller: finds the watches (a disk-mode volume first, then the
// USB-to-serial ports), identifies each with a probe driver, files the driver of
// the model that answered under its port name, and hands the windows' requests
// and the servers' results to the current driver.
class DevicesController : public QObject
{
    Q_OBJECT
public:
    static DevicesController* instance();
    DevicesController();
    ~DevicesController() override;

    // Runs one device search now and keeps searching every 2000 ms.
    void startSearching();

    // searchDevice's two halves.
    bool searchMassStorage();
    void searchSerialPorts();

    void onDeviceFoundInApplication(EventArgsDevice* record);
    void onDeviceFoundInBootloader(EventArgsDevice* record);

    // A new driver of device type 1 to 7, connected to this controller; null otherwise.
    BaseDevice* createDevice(int deviceType);

    // The model choice for a watch found in bootloader mode: on the port of
    // that watch's record, the chosen model's driver replaces the probe driver,
    // opens the port without identifying the watch and is filed as found in
    // bootloader mode (devices 47). Null when no record names the port, the type
    // is not a model choice, or the port does not open (the probe driver is gone
    // by then; the record stays in the list without a driver).
    BaseDevice* chooseBootloaderDeviceModel(const QString& portName, int deviceType);

    // The record of the watch met in its bootloader on that port. When the port
    // holds none (that watch left it) and exactly one watch was met in its
    // bootloader since, that one: a bootloader names no watch, so it is taken
    // for the same watch met again on another port. Null otherwise.
    EventArgsDevice* bootloaderDeviceOn(const QString& portName) const;

    int bootloaderDeviceCount() const;
    // Whether requests go to the driver chosen for the one watch met in its
    // bootloader; not when another watch was filed while that one waits.
    bool currentIsBootloaderDevice() const;
    EventArgsDevice* firstBootloaderDevice() const;
    int connectedDeviceCount() const;
    int knownPortCount() const;
    void clearBootloaderDevices(bool deleteDrivers);
    void deleteConnectedDevices(QMap<QString, BaseDevice*>* devices);

    // The driver a request is for (with allowLocalFile, the replay driver in local-file mode).
    BaseDevice* currentDevice(bool allowLocalFile);
    void prepareNewFirmwareNotice(EventArgsCheckUpgradeResponse* answer);

    // Where the serial scan takes its port list from (the platform's list by default).
    using PortLister = std::function<QList<Platform::SerialPortEntry>()>;
    void setPortLister(PortLister lister);

    // How many searches ran (start-up order checks).
    int searchCount() const { return searches; }

    // One row of the request dispatch (DevicesControllerDispatch.cpp).
    struct DispatchRow;

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);
    // One tick of the search.
    void searchDevice();

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

private Q_SLOTS:
    void startOtherDevice();

private:
    static const DispatchRow* findRow(int action);
    bool dispatch(int action, QObject* args);
    void emitViews(int action, QObject* args = nullptr);

    void queueForOtherDevice(EventArgsDevice* record);
    void fileDevice(EventArgsDevice* record, bool application);
    void probeDone(const QString& portName);
    // Ends the port's probe round: it is not probed again until it has left the port list.
    void parkPort(const QString& portName, const char* why);
    void identificationAbandoned(BaseDevice* driver);
    void dropDriver(BaseDevice* driver);
    void resetDevices();
    void deviceVanished(const QString& portName);
    // A port waits for the model choice of the watch met there in its bootloader.
    bool awaitsModelChoice() const;
    // Records (and probe drivers) of watches in their bootloaders whose ports are not listed go.
    void bootloaderDevicesVanished(const QStringList& listed);
    // Ports whose drivers saw their devices go (and that have not opened again).
    QSet<QString> portsLostByTheirDrivers() const;
    void followPortLoss(BaseDevice* driver);
    void portLost();
    BaseDevice* startDriver(int deviceType, const QString& portName, const QString& systemLocation,
                            const QSerialPortInfo& info, bool noProbe);
    BaseDevice* filedDevice() const;
    BaseDevice* localFileDevice();
    void deleteDriver(BaseDevice* driver);

    QStringList knownPorts;
    QMap<QString, Platform::SerialPortEntry> probeMap;
    QMap<QString, BaseDevice*>* connectedDevices = nullptr;
    QString currentPort;
    QTimer otherDeviceTimer;
    BaseDevice* localTessorArda = nullptr;
    BaseDevice* localTessorBrio = nullptr;
    BaseDevice* localTessorCiva = nullptr;
    BaseDevice* localTessorCivaPlus = nullptr;
    BaseDevice* localVelaWatch = nullptr;
    BaseDevice* brio2Device = nullptr;
    QList<EventArgsDevice*> detectionQueue;
    QList<EventArgsDevice*> bootloaderDevices;
    // When each record was met and when the last record of a port went, as
    // numbers of meetings: the model choice follows a watch that left its port
    // only to one met after that.
    quint64 bootloaderMeetings = 0;
    QHash<const EventArgsDevice*, quint64> bootloaderMetAt;
    QMap<QString, quint64> bootloaderGoneAt;

    // Device types tried on a port in its probe round; a port whose round ends
    // without an answer is parked until it leaves the port list.
    QMap<QString, QList<int>> probeRounds;
    QSet<QString> parkedPorts;
    int searches = 0;
    PortLister portLister;
    // Every driver this controller made; those still alive when it goes (probes
    // referenced by no list) go with it.
    QList<QPointer<BaseDevice>> madeDrivers;
};
