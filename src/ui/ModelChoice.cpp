#include "ModelChoice.h"

#include "BaseDevice.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"

namespace ModelChoice {

const Model kModels[5] = {
    {BaseDevice::DeviceTessorArda, "Tessor Arda", ":/resources/login_1.png", ":/resources/login_2.png", 147},
    {BaseDevice::DeviceTessorBrio, "Tessor Brio", ":/resources/login_3.png", ":/resources/login_4.png", 178},
    {BaseDevice::DeviceTessorCiva, "Tessor Civa", ":/resources/login_5.png", ":/resources/login_6.png", 209},
    {BaseDevice::DeviceTessorCivaPlus, "Tessor Civa Plus", ":/resources/login_7.png", ":/resources/login_8.png", 239},
    {BaseDevice::DeviceVelaWatch, "Quorva VelaWatch", ":/resources/login_9.png", ":/resources/login_10.png", 270},
};

void copyRecord(const EventArgsDevice* from, EventArgsDevice* to)
{
    if (!from || !to)
        return;
    to->portName = from->portName;
    to->device = from->device;
    to->portInfo = from->portInfo;
    to->modelCode = from->modelCode;
    to->systemLocation = from->systemLocation;
    to->bootloaderName = from->bootloaderName;
    to->bootloaderMeeting = from->bootloaderMeeting;
}

bool apply(int deviceType, EventArgsDevice* record)
{
    DevicesController* devices = DevicesController::instance();
    // The watch the window was shown for, wherever it stands in the list; when
    // it left its port and can only be the watch met in its bootloader on
    // another, there.
    const EventArgsDevice* target = devices->bootloaderDeviceOn(*record);
    copyRecord(target, record);
    BaseDevice* driver = target ? devices->chooseBootloaderDeviceModel(record->portName, deviceType) : nullptr;
    if (!driver) {
        Globals::instance()->logger->error(
            QStringLiteral("The chosen model could not be set up for the watch on %1.").arg(record->portName));
        return false;
    }
    // The devices controller owns the driver; the window's copy only names it.
    record->device = driver;
    return true;
}

} // namespace ModelChoice
