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

    // The record a model choice acts on, for the window's copy of the record
    // it was shown for: that record while it stands. When its watch left, a
    // bootloader names no watch, so another record is taken for the same watch
    // met again only where it can be no other: its port was first listed
    // after the window's port left, it is the only such record, no other watch
    // met in its bootloader left since the window's record was met, and its
    // bootloader gave the same non-empty name as the window's. Null otherwise.
    EventArgsDevice* bootloaderDeviceOn(const EventArgsDevice& shownFor) const;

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
    // What the model choice needs to tell a watch that moved from another
    // one: one clock for the meetings and departures of watches met in their
    // bootloaders (a record carries its meeting), each departure, and the
    // listing in which each listed port was first seen.
    struct BootloaderDeparture
    {
        quint64 meeting = 0; // of the record that went
        quint64 at = 0;      // on the same clock
        quint64 listing = 0; // the listing that missed its port
        QString bootloaderName;
    };
    quint64 bootloaderClock = 0;
    QList<BootloaderDeparture> bootloaderDepartures;
    quint64 listings = 0;
    QMap<QString, quint64> firstListed;
    // A search since the last listing listed nothing (a probe of another port
    // held it, or the disk-mode watch was found).
    bool listingSkipped = false;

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
