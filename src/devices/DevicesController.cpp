#include "DevicesController.h"

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BusTrace.h"
#include "ControllersEnum.h"
#include "DeviceRegistry.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "ModelTable.h"
#include "SingleObject.h"
#include "TimingProfile.h"
#include "VolumeList.h"

namespace {

using A = ActionsEnum;
using D = BaseDevice;

// The model a watch named (exact, case-sensitive) among the seven the search
// creates; anything else, the codes of the model variants included, is taken
// for a Vela band.
int deviceTypeForModelCode(const QString& code)
{
    const ModelInfo* model = ModelTable::byModelCode(code);
    if (model && model->deviceType >= D::DeviceTessorArda && model->deviceType <= D::DeviceTessorCivaPlus)
        return model->deviceType;
    return D::DeviceVela;
}

} // namespace

DevicesController* DevicesController::instance()
{
    return SingleObject<DevicesController>::instance();
}

DevicesController::DevicesController()
    : QObject(nullptr)
    , connectedDevices(new QMap<QString, BaseDevice*>())
    , portLister(&Platform::availableSerialPorts)
{
    otherDeviceTimer.setSingleShot(true);
    otherDeviceTimer.setInterval(TimingProfile::current().otherDeviceDelay);
    connect(&otherDeviceTimer, &QTimer::timeout, this, &DevicesController::startOtherDevice);
    // Connected once here, so however often the search is started a tick runs one search.
    connect(Globals::instance()->deviceSearchTimer, &QTimer::timeout, this, &DevicesController::searchDevice);
}

DevicesController::~DevicesController()
{
    disconnect(Globals::instance()->deviceSearchTimer, &QTimer::timeout, this, &DevicesController::searchDevice);
    clearBootloaderDevices(true);
    disconnect(&otherDeviceTimer, &QTimer::timeout, this, &DevicesController::startOtherDevice);
    deleteConnectedDevices(connectedDevices);
    for (EventArgsDevice* record : qAsConst(detectionQueue)) {
        deleteDriver(record->device);
        delete record;
    }
    detectionQueue.clear();
    for (BaseDevice* local : {localTessorArda, localTessorBrio, localTessorCiva, localTessorCivaPlus, localVelaWatch})
        delete local;
    if (brio2Device && !connectedDevices->values().contains(brio2Device))
        delete brio2Device;
    delete connectedDevices;
    for (const QPointer<BaseDevice>& driver : qAsConst(madeDrivers))
        delete driver.data();
}

void DevicesController::setPortLister(PortLister lister)
{
    portLister = lister ? std::move(lister) : PortLister(&Platform::availableSerialPorts);
}

void DevicesController::startSearching()
{
    searchDevice();
    Globals::instance()->deviceSearchTimer->start();
}

void DevicesController::searchDevice()
{
    ++searches;
    if (searchMassStorage())
        listingSkipped = true;
    else
        searchSerialPorts();
}

bool DevicesController::searchMassStorage()
{
    bool found = false;
    for (const Platform::VolumeEntry& volume : Platform::mountedVolumes()) {
        if (!volume.valid)
            continue;
        const auto lowSize = static_cast<quint32>(static_cast<quint64>(volume.bytesTotal) & 0xFFFFFFFFu);
        if (!DeviceRegistry::isDiskModeVolume(lowSize, volume.fileSystemType.toLatin1()))
            continue;
        // Without a disk-mode driver in this program the serial search goes on.
        if (!DeviceRegistry::has(D::DeviceTessorBrio2))
            continue;
        found = true;
        if (!brio2Device) {
            BaseDevice* driver = DeviceRegistry::create(D::DeviceTessorBrio2);
            if (!driver)
                continue;
            driver->setRootPath(volume.rootPath);
            connect(driver, &BaseDevice::controllersCommunication, this,
                    &DevicesController::handleControllersCommunication);
            brio2Device = driver;
            driver->createSysModController(QSerialPortInfo(), false);
        }
    }
    return found;
}

void DevicesController::searchSerialPorts()
{
    // An identification under way holds the scan; a watch waiting for its
    // model choice holds it only while its port is listed.
    if (!probeMap.isEmpty() && !awaitsModelChoice()) {
        listingSkipped = true;
        return;
    }
    Globals* globals = Globals::instance();

    // One listing per search: it walks every terminal of the system. A port
    // whose driver saw its device go counts as missing even when its path is
    // back: what is there now (another watch, or the same one restarted) is
    // probed afresh at the next listing.
    const QSet<QString> lost = portsLostByTheirDrivers();
    QList<Platform::SerialPortEntry> listed;
    QStringList names;
    for (const Platform::SerialPortEntry& entry : portLister()) {
        if (lost.contains(entry.portName))
            continue;
        listed.append(entry);
        names.append(entry.portName);
    }

    ++listings;
    // A port first seen after searches that listed nothing may have come
    // before a port this listing misses went: it counts as listed before.
    const quint64 seenAt = listingSkipped ? listings - 1 : listings;
    listingSkipped = false;
    for (auto it = firstListed.begin(); it != firstListed.end();)
        it = names.contains(it.key()) ? std::next(it) : firstListed.erase(it);
    for (const QString& name : qAsConst(names)) {
        if (!firstListed.contains(name))
            firstListed.insert(name, seenAt);
    }

    bootloaderDevicesVanished(names);
    if (!probeMap.isEmpty())
        return;

    for (const QString& name : QStringList(knownPorts)) {
        if (!names.contains(name))
            deviceVanished(name);
    }
    // A parked port is tried again once it has gone and come back.
    for (const QString& name : QSet<QString>(parkedPorts)) {
        if (!names.contains(name))
            parkedPorts.remove(name);
    }

    if (globals->loggedIn && !connectedDevices->isEmpty())
        return;

    QStringList kept;
    for (const Platform::SerialPortEntry& entry : listed) {
        if (!entry.description.contains(QLatin1String("USB to UART")))
            continue;
        if (knownPorts.contains(entry.portName))
            kept.append(entry.portName);
        else if (!parkedPorts.contains(entry.portName))
            probeMap.insert(entry.portName, entry);
    }
    knownPorts = kept;

    for (auto it = probeMap.cbegin(); it != probeMap.cend(); ++it) {
        probeRounds[it.key()] = {D::DeviceTessorArda};
        startDriver(D::DeviceTessorArda, it.key(), it.value().systemLocation, it.value().info, false);
    }
    if (probeMap.isEmpty())
        globals->deviceCheckDone = true;
}

QSet<QString> DevicesController::portsLostByTheirDrivers() const
{
    QSet<QString> lost;
    const auto note = [&lost](const BaseDevice* driver) {
        if (driver && driver->isPortLost())
            lost.insert(driver->portName);
    };
    for (const BaseDevice* driver : qAsConst(*connectedDevices))
        note(driver);
    for (const EventArgsDevice* record : bootloaderDevices)
        note(record->device);
    for (const QPointer<BaseDevice>& driver : madeDrivers)
        note(driver.data());
    return lost;
}

void DevicesController::portLost()
{
    // A listing notices a watch that went only when its path is missing at a
    // tick; one back on the same path within a tick would never be probed.
    // The port's own report counts as a listing that misses it. While the
    // search pauses (a sync or update under way, its retry box waiting) no
    // listing runs, and the driver stays for the retry as it would then.
    if (Globals::instance()->deviceSearchTimer->isActive())
        searchDevice();
}

bool DevicesController::awaitsModelChoice() const
{
    for (const EventArgsDevice* record : bootloaderDevices) {
        if (probeMap.contains(record->portName))
            return true;
    }
    return false;
}

void DevicesController::bootloaderDevicesVanished(const QStringList& listed)
{
    for (int i = bootloaderDevices.size() - 1; i >= 0; --i) {
        EventArgsDevice* record = bootloaderDevices.at(i);
        if (listed.contains(record->portName))
            continue;
        bootloaderDevices.removeAt(i);
        const QString portName = record->portName;
        BaseDevice* driver = record->device;
        bootloaderDepartures.append({record->bootloaderMeeting, ++bootloaderClock, listings, record->bootloaderName});
        delete record;
        // A driver the user chose is filed and goes with the filed devices.
        if (driver && !connectedDevices->values().contains(driver))
            deleteDriver(driver);
        probeRounds.remove(portName);
        if (probeMap.contains(portName))
            probeDone(portName);
    }
}

void DevicesController::deviceVanished(const QString& portName)
{
    Globals* globals = Globals::instance();
    knownPorts.removeAll(portName);
    if (BaseDevice* driver = connectedDevices->take(portName)) {
        for (EventArgsDevice* record : qAsConst(bootloaderDevices)) {
            if (record->device == driver)
                record->device = nullptr;
        }
        deleteDriver(driver);
    }
    if (!connectedDevices->isEmpty()) {
        currentPort = connectedDevices->firstKey();
        globals->currentDeviceType = connectedDevices->first()->deviceType;
    } else {
        currentPort.clear();
        globals->currentDeviceType = 0;
    }
    if (globals->loggedIn)
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, A::ActionRefreshDevices, nullptr);
}

BaseDevice* DevicesController::startDriver(int deviceType, const QString& portName, const QString& systemLocation,
                                           const QSerialPortInfo& info, bool noProbe)
{
    BaseDevice* driver = DeviceRegistry::create(deviceType);
    if (!driver)
        return nullptr;
    madeDrivers.removeAll(QPointer<BaseDevice>());
    madeDrivers.append(driver);
    connect(driver, &BaseDevice::controllersCommunication, this, &DevicesController::handleControllersCommunication);
    connect(driver, &BaseDevice::identificationAbandoned, this, [this, driver]() { identificationAbandoned(driver); });
    followPortLoss(driver);
    // A pseudo-terminal has no port description: the driver opens it by its path.
    driver->portName = portName;
    driver->systemLocation = systemLocation;
    driver->createSysModController(info, noProbe);
    return driver;
}

void DevicesController::queueForOtherDevice(EventArgsDevice* record)
{
    detectionQueue.append(record);
    otherDeviceTimer.start(TimingProfile::current().otherDeviceDelay);
}

void DevicesController::startOtherDevice()
{
    // Reports that come while this runs (a driver that cannot open its port)
    // wait for the next expiry.
    const QList<EventArgsDevice*> queue = detectionQueue;
    detectionQueue.clear();
    for (EventArgsDevice* record : queue) {
        const QString portName = record->portName;
        const QString location = record->systemLocation;
        const QSerialPortInfo info = record->portInfo;
        const int type = deviceTypeForModelCode(record->modelCode);
        const bool portLost = record->device && record->device->isPortLost();
        deleteDriver(record->device);
        record->device = nullptr;
        delete record;

        // The device went during its identification: whatever comes back on
        // the path is probed afresh by the next listing, not parked as silent.
        if (portLost) {
            probeRounds.remove(portName);
            probeDone(portName);
            continue;
        }

        // One round per port: a model already tried there, or one this program
        // has no driver for, ends the round.
        QList<int>& tried = probeRounds[portName];
        if (!probeMap.contains(portName) || tried.contains(type) || !DeviceRegistry::has(type)) {
            parkPort(portName, "No known device answers on ");
            continue;
        }
        tried.append(type);
        startDriver(type, portName, location, info, false);
    }
}

void DevicesController::identificationAbandoned(BaseDevice* driver)
{
    // Only a bootloader answered the driver of the model the watch had named
    // (it may have been restarting): the driver reports nothing, so its port
    // ends its round here, or every later scan would wait on it.
    parkPort(driver->portName, "Only a bootloader answers on ");
    dropDriver(driver);
}

void DevicesController::parkPort(const QString& portName, const char* why)
{
    if (probeMap.contains(portName)) {
        Log::info(QLatin1String(why) + portName + QStringLiteral("."));
        parkedPorts.insert(portName);
    }
    probeRounds.remove(portName);
    probeDone(portName);
}

void DevicesController::probeDone(const QString& portName)
{
    probeMap.remove(portName);
    if (probeMap.isEmpty())
        Globals::instance()->deviceCheckDone = true;
}

void DevicesController::deleteDriver(BaseDevice* driver)
{
    if (!driver)
        return;
    if (driver == brio2Device)
        brio2Device = nullptr;
    delete driver;
}

void DevicesController::dropDriver(BaseDevice* driver)
{
    // It is still inside its own report; the disk-mode driver stays as the
    // marker that this volume was seen.
    if (!driver || driver == brio2Device)
        return;
    for (EventArgsDevice* record : qAsConst(bootloaderDevices)) {
        if (record->device == driver)
            record->device = nullptr;
    }
    driver->deleteLater();
}

void DevicesController::onDeviceFoundInApplication(EventArgsDevice* record)
{
    fileDevice(record, true);
}

void DevicesController::onDeviceFoundInBootloader(EventArgsDevice* record)
{
    fileDevice(record, false);
}

void DevicesController::fileDevice(EventArgsDevice* record, bool application)
{
    Globals* globals = Globals::instance();
    const QString portName = record ? record->portName : QString();
    BaseDevice* driver = record ? record->device : nullptr;
    if (!driver) {
        Log::error(application ? QStringLiteral("Wrong device format in Application")
                                    : QStringLiteral("Wrong device format in bootloader"));
    } else if (globals->loggedIn && !connectedDevices->isEmpty() && connectedDevices->value(portName) != driver) {
        dropDriver(driver);
    } else {
        if (!knownPorts.contains(portName))
            knownPorts.append(portName);
        BaseDevice* previous = connectedDevices->value(portName);
        connectedDevices->insert(portName, driver);
        if (previous && previous != driver)
            dropDriver(previous);
        currentPort = portName;
        globals->currentDeviceType = driver->deviceType;
        if (application) {
            Log::info(QStringLiteral("Get one ") + driver->getDeviceName() + QStringLiteral(" in ") + portName
                           + QStringLiteral("."));
            if (globals->loggedIn)
                emitViews(A::ActionDeviceConnected);
        } else {
            Log::info(QStringLiteral("Get one ") + driver->getDeviceName() + QStringLiteral(" in boorloader"));
        }
    }
    probeRounds.remove(portName);
    probeDone(portName);
}

BaseDevice* DevicesController::createDevice(int deviceType)
{
    if (deviceType < D::DeviceTessorArda || deviceType > D::DeviceTessorCivaPlus)
        return nullptr;
    BaseDevice* driver = DeviceRegistry::create(deviceType);
    if (driver) {
        connect(driver, &BaseDevice::controllersCommunication, this,
                &DevicesController::handleControllersCommunication);
        followPortLoss(driver);
    }
    return driver;
}

void DevicesController::followPortLoss(BaseDevice* driver)
{
    // Queued: the report comes from inside the port's own error signal, and
    // the search may delete the driver that holds the port.
    connect(driver, &BaseDevice::portLost, this, &DevicesController::portLost, Qt::QueuedConnection);
}

BaseDevice* DevicesController::chooseBootloaderDeviceModel(const QString& portName, int deviceType)
{
    // The newest report for the port, should the port have been reported twice.
    EventArgsDevice* record = nullptr;
    for (EventArgsDevice* entry : qAsConst(bootloaderDevices)) {
        if (entry->portName == portName)
            record = entry;
    }
    if (!record)
        return nullptr;
    BaseDevice* driver = createDevice(deviceType);
    if (!driver)
        return nullptr;
    BaseDevice* probe = record->device;
    // The probe holds the port: it goes first, so the new driver can open it.
    if (probe) {
        probe->disconnect(this);
        record->device = nullptr;
        delete probe;
    }
    driver->portName = record->portName;
    driver->systemLocation = record->systemLocation;
    // The forced update that follows knows the watch by its bootloader's name.
    driver->bootloaderName = record->bootloaderName;
    driver->createSysModController(record->portInfo, true);
    if (!driver->sysModsController) {
        Log::error(QStringLiteral("The serial port(") + record->portName + QStringLiteral(") cannot open."));
        // Its report that nothing answers waits in the re-probe queue: it goes
        // with the driver, or the re-probe would delete the driver a second time.
        for (int i = detectionQueue.size() - 1; i >= 0; --i) {
            if (detectionQueue.at(i)->device == driver)
                delete detectionQueue.takeAt(i);
        }
        delete driver;
        return nullptr;
    }
    record->device = driver;
    driver->notifyBootloaderDeviceSelected(record);
    return driver;
}

EventArgsDevice* DevicesController::bootloaderDeviceOn(const EventArgsDevice& shownFor) const
{
    const quint64 meeting = shownFor.bootloaderMeeting;
    // The newest record of the port, should the port have been reported twice.
    EventArgsDevice* onPort = nullptr;
    for (EventArgsDevice* entry : bootloaderDevices) {
        if (entry->portName == shownFor.portName && (meeting == 0 || entry->bootloaderMeeting == meeting))
            onPort = entry;
    }
    if (onPort || meeting == 0)
        return onPort;

    // The window's watch left. Choosing for another watch forces a model's
    // firmware on it, so only a record that can be no other watch is taken.
    const BootloaderDeparture* own = nullptr;
    for (const BootloaderDeparture& departure : bootloaderDepartures) {
        if (departure.meeting == meeting)
            own = &departure;
    }
    if (!own || own->bootloaderName.isEmpty())
        return nullptr;
    // Another watch met in its bootloader left meanwhile: the one met now may be it.
    for (const BootloaderDeparture& departure : bootloaderDepartures) {
        if (departure.meeting != meeting && departure.at > meeting)
            return nullptr;
    }
    // A port listed while the window's port was still listed holds another
    // watch, however late it was probed.
    EventArgsDevice* metAfter = nullptr;
    int count = 0;
    for (EventArgsDevice* entry : bootloaderDevices) {
        if (firstListed.value(entry->portName, 0) >= own->listing) {
            metAfter = entry;
            ++count;
        }
    }
    if (count != 1 || metAfter->bootloaderName != own->bootloaderName)
        return nullptr;
    return metAfter;
}

int DevicesController::bootloaderDeviceCount() const
{
    return bootloaderDevices.size();
}

bool DevicesController::currentIsBootloaderDevice() const
{
    return bootloaderDevices.size() == 1 && bootloaderDevices.first()->device
        && bootloaderDevices.first()->device == filedDevice();
}

EventArgsDevice* DevicesController::firstBootloaderDevice() const
{
    return bootloaderDevices.isEmpty() ? nullptr : bootloaderDevices.first();
}

int DevicesController::connectedDeviceCount() const
{
    return connectedDevices->size();
}

int DevicesController::knownPortCount() const
{
    return knownPorts.size();
}

void DevicesController::clearBootloaderDevices(bool deleteDrivers)
{
    for (EventArgsDevice* record : qAsConst(bootloaderDevices)) {
        BaseDevice* driver = record->device;
        // A driver chosen by the user is filed as well.
        const QString key = driver ? connectedDevices->key(driver) : QString();
        if (deleteDrivers && driver) {
            if (!key.isEmpty())
                connectedDevices->remove(key);
            deleteDriver(driver);
        } else if (driver && key.isEmpty()) {
            // The probe of a watch met in its bootloader while signed in:
            // nothing would refer to it, yet it would hold its port.
            driver->deleteLater();
        }
        delete record;
    }
    bootloaderDevices.clear();
    bootloaderDepartures.clear();
}

void DevicesController::deleteConnectedDevices(QMap<QString, BaseDevice*>* devices)
{
    if (!devices)
        return;
    const QList<BaseDevice*> drivers = devices->values();
    devices->clear();
    for (BaseDevice* driver : drivers)
        deleteDriver(driver);
}

void DevicesController::resetDevices()
{
    Globals::instance()->deviceCheckDone = false;
    knownPorts.clear();
    probeMap.clear();
    probeRounds.clear();
    parkedPorts.clear();
    clearBootloaderDevices(true);
    deleteConnectedDevices(connectedDevices);
    for (EventArgsDevice* record : qAsConst(detectionQueue)) {
        deleteDriver(record->device);
        delete record;
    }
    detectionQueue.clear();
    // A probe still identifying a port would hold it against the search that
    // follows: its probes could not open the port, their round would end and
    // the search be called done while the watch was still being identified.
    for (const QPointer<BaseDevice>& driver : QList<QPointer<BaseDevice>>(madeDrivers))
        deleteDriver(driver.data());
    madeDrivers.clear();
    brio2Device = nullptr;
}

BaseDevice* DevicesController::filedDevice() const
{
    return connectedDevices->value(currentPort, nullptr);
}

BaseDevice* DevicesController::currentDevice(bool allowLocalFile)
{
    if (!allowLocalFile || !Globals::instance()->enableTransferDataFromFile)
        return filedDevice();
    return localFileDevice();
}

BaseDevice* DevicesController::localFileDevice()
{
    const QString wanted = Globals::instance()->localFileDeviceType;
    const struct {
        const char* className;
        int type;
        BaseDevice** slot;
    } kLocalDrivers[] = {
        {"TessorArda", D::DeviceTessorArda, &localTessorArda},
        {"TessorBrio", D::DeviceTessorBrio, &localTessorBrio},
        {"TessorCiva", D::DeviceTessorCiva, &localTessorCiva},
        {"VelaWatch", D::DeviceVelaWatch, &localVelaWatch},
        {"TessorCivaPlus", D::DeviceTessorCivaPlus, &localTessorCivaPlus},
    };
    for (const auto& local : kLocalDrivers) {
        if (*local.slot)
            return *local.slot;
        if (wanted != QLatin1String(local.className))
            continue;
        BaseDevice* driver = DeviceRegistry::create(local.type);
        if (!driver)
            continue;
        connect(driver, &BaseDevice::controllersCommunication, this,
                &DevicesController::handleControllersCommunication);
        driver->createEmptyDevice();
        *local.slot = driver;
        return driver;
    }
    // The two band models have no recorded-file mode.
    Log::info(QStringLiteral("Do not support Quorva Vela features about local files"));
    Log::info(QStringLiteral("Do not support Quorva Vela features about local files"));
    if (!brio2Device && wanted == QLatin1String("TessorBrio2")) {
        if (BaseDevice* driver = DeviceRegistry::create(D::DeviceTessorBrio2)) {
            connect(driver, &BaseDevice::controllersCommunication, this,
                    &DevicesController::handleControllersCommunication);
            madeDrivers.append(driver);
            driver->createEmptyDevice();
            brio2Device = driver;
        }
    }
    return brio2Device;
}

void DevicesController::prepareNewFirmwareNotice(EventArgsCheckUpgradeResponse* answer)
{
    BaseDevice* driver = currentDevice(false);
    if (!driver) {
        Log::error(QStringLiteral("There's no connected device in automatically validating success."));
        return;
    }
    if (!answer)
        return;
    answer->forceUpgrade = driver->isForceUpgrade();
    driver->setNewFirmwareVersion(answer->number);
    driver->setForceUpgrade(false);
}

void DevicesController::emitViews(int action, QObject* args)
{
    Q_EMIT controllersCommunication(ControllersEnum::ControllerViews, action, args);
}

void DevicesController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("DevicesController", controller, action, args);
    if (controller != ControllersEnum::ControllerDevices) {
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
    Globals* globals = Globals::instance();
    switch (action) {
    case A::ActionOtherModelFound:
        if (auto* record = qobject_cast<EventArgsDevice*>(args))
            queueForOtherDevice(record);
        return;
    case A::ActionDeviceNoAnswer:
        if (auto* record = qobject_cast<EventArgsDevice*>(args)) {
            const bool wasVelaX = record->device && record->device->deviceType == D::DeviceVelaX;
            record->modelCode = wasVelaX ? QStringLiteral("Vela") : QStringLiteral("VelaX");
            queueForOtherDevice(record);
        }
        return;
    case A::ActionBootloaderDeviceFound:
        if (auto* record = qobject_cast<EventArgsDevice*>(args)) {
            record->bootloaderMeeting = ++bootloaderClock;
            bootloaderDevices.append(record);
            globals->deviceCheckDone = true;
            // Signed in, no model choice follows before the next login, which
            // offers the watch again: its port ends its round, or the search
            // would wait on it for good.
            if (globals->loggedIn)
                parkPort(record->portName, "Only a bootloader answers on ");
        }
        return;
    case A::ActionDeviceFoundInApplication:
        onDeviceFoundInApplication(qobject_cast<EventArgsDevice*>(args));
        return;
    case A::ActionDeviceFoundInBootloader:
        onDeviceFoundInBootloader(qobject_cast<EventArgsDevice*>(args));
        return;
    case A::ActionRefreshDevices:
        if (connectedDevices->isEmpty()) {
            globals->deviceSearchTimer->start();
            emitViews(A::ActionNoDeviceConnected);
        } else {
            emitViews(A::ActionEnableAllComponents);
        }
        return;
    case A::ActionResetDevices:
        resetDevices();
        return;
    case A::ActionClearBootloaderDevices:
        clearBootloaderDevices(false);
        return;
    default:
        dispatch(action, args);
        return;
    }
}
