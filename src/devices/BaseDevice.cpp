/*
 * Gives every device driver its shared plumbing: do-nothing defaults, the opening and reopening of
 * the serial port through a UartManager, the one-time identification report, and helpers that emit
 * actions toward the views, servers, devices or the module bus. reopenLostPort and isPortLost both
 * answer false until openPort has created the UartManager. A successful reopen sets a flag that
 * takePortOpenedAgain reads and clears.
 */
#include "BaseDevice.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Log.h"
#include "SysModsController.h"
#include "UartManager.h"

// Deleting a null controller does nothing. The port is closed before its manager is deleted, and
// both pointers are nulled.
BaseDevice::~BaseDevice()
{
    // The modules go first: SysModUart disconnects from a live port object.
    delete sysModsController;
    sysModsController = nullptr;
    if (uartManager) {
        uartManager->close();
        delete uartManager;
        uartManager = nullptr;
    }
}

// The defaults do nothing, so a driver overrides only what its device supports. isMajorUpdate
// answers false unless overridden.
void BaseDevice::handleMessage(int, int, QObject*) {}
void BaseDevice::upgradeFirmware() {}
void BaseDevice::prepareFirmwareInfoThenStart() {}
void BaseDevice::syncData() {}
void BaseDevice::syncData(bool, int) {}
void BaseDevice::syncDataFinal(bool) {}
void BaseDevice::continueVelaUpload() {}
void BaseDevice::uploadActivity() {}
void BaseDevice::checkDeviceEnvironmentBeforeUpgrade() {}
void BaseDevice::updateWithUnsyncedActivities() {}
void BaseDevice::showSyncDataResult() {}
void BaseDevice::createSysModController(const QSerialPortInfo&, bool) {}
void BaseDevice::createEmptyDevice() {}
bool BaseDevice::isMajorUpdate() { return false; }
void BaseDevice::setRootPath(const QString&) {}

bool BaseDevice::openPort(const QSerialPortInfo& port, int baudRate)
{
    // A real port supplies the name and, unless one is already set, the system location. With a
    // null port, as for a pseudo-terminal, the name falls back to the stored system location.
    if (!port.isNull()) {
        portName = port.portName();
        if (systemLocation.isEmpty())
            systemLocation = port.systemLocation();
    } else if (portName.isEmpty()) {
        portName = systemLocation;
    }
    portInfo = port;
    uartManager = new UartManager(port, systemLocation);
    connect(uartManager, &UartManager::portLost, this, &BaseDevice::portLost);
    // A baudRate of zero or less leaves the UartManager at its own default speed.
    if (baudRate > 0)
        uartManager->setBaudRate(baudRate);
    if (uartManager->open())
        return true;
    Log::info(QStringLiteral("The serial port(") + portName + QStringLiteral(") cannot open."));
    return false;
}

bool BaseDevice::reopenLostPort()
{
    // Only a port that a loss closed is reopened; a port that is open, or was never opened,
    // returns false untouched.
    if (!uartManager || !uartManager->isLost())
        return false;
    if (uartManager->open()) {
        Log::info(QStringLiteral("The serial port(") + portName + QStringLiteral(") is open again."));
        _portOpenedAgain = true;
        return true;
    }
    Log::info(QStringLiteral("The serial port(") + portName + QStringLiteral(") cannot open."));
    return false;
}

void BaseDevice::retryUpgrade(RetryStep step)
{
    // The reopen's result is ignored: the step runs even when the port stays closed.
    reopenLostPort();
    runRetryStep(step);
}

void BaseDevice::runRetryStep(RetryStep step)
{
    if (step == RetryStep::Transfer)
        prepareFirmwareInfoThenStart();
    else
        checkDeviceEnvironmentBeforeUpgrade();
}

bool BaseDevice::takePortOpenedAgain()
{
    const bool reopened = _portOpenedAgain;
    _portOpenedAgain = false;
    return reopened;
}

bool BaseDevice::isPortLost() const
{
    return uartManager && uartManager->isLost();
}

void BaseDevice::reportDeviceState(int state, const QString& code)
{
    // Only the first report identifies the device. Any later report tells the views the update is
    // done, and no record is built.
    if (!identificationPending) {
        // The identification after a firmware update: the update is complete.
        Q_EMIT controllersCommunication(ControllersEnum::ControllerViews, ActionsEnum::ActionFirmwareUpdateDone, nullptr);
        return;
    }
    identificationPending = false;

    // DevicesController takes over the records of 44 and 48; for 46 and 47 it
    // copies what it needs, so those are deleted here.
    auto* record = new EventArgsDevice();
    record->portName = portName;
    record->device = this;
    record->portInfo = portInfo;
    record->modelCode = modelCode;
    record->systemLocation = systemLocation;

    // Application, bootloader and other-model reports reset the modules when a controller exists.
    // Mass storage is reported as found in its application without touching modules.
    // DeviceStateNoAnswer and any unknown state send the no-answer action.
    switch (state) {
    case DeviceStateApplication:
        if (sysModsController)
            sysModsController->resetModules();
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionDeviceFoundInApplication, record);
        delete record;
        break;
    case DeviceStateBootloader:
        if (sysModsController)
            sysModsController->resetModules();
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionDeviceFoundInBootloader, record);
        delete record;
        break;
    case DeviceStateOtherModel:
        if (sysModsController)
            sysModsController->resetModules();
        // The code from the caller replaces the driver's own model code in the record.
        record->modelCode = code;
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionOtherModelFound, record);
        break;
    case DeviceStateMassStorage:
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionDeviceFoundInApplication, record);
        delete record;
        break;
    default:
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionDeviceNoAnswer, record);
        break;
    }
}

void BaseDevice::notifyBootloaderDeviceSelected(EventArgsDevice* record)
{
    Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionDeviceFoundInBootloader, record);
}

void BaseDevice::send(int target, int message, QObject* args)
{
    Q_EMIT transferData(target, message, args);
}

void BaseDevice::sendToViews(int action, QObject* args)
{
    Q_EMIT controllersCommunication(ControllersEnum::ControllerViews, action, args);
}

void BaseDevice::sendToServers(int action, QObject* args)
{
    Q_EMIT controllersCommunication(ControllersEnum::ControllerServers, action, args);
}

void BaseDevice::sendToDevices(int action, QObject* args)
{
    Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, action, args);
}
