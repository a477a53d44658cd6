#include "ModelChoice.h"

#include "BaseDevice.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MainWindow.h"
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
}

bool apply(int deviceType, EventArgsDevice* record)
{
    bool portOpen = false;
    BaseDevice* driver = DevicesController::instance()->chooseBootloaderModel(deviceType, *record, &portOpen);
    if (!driver)
        return false;
    if (!portOpen) {
        Globals::instance()->logger->error(
            QStringLiteral("The serial port(%1) cannot open for the chosen model.").arg(record->portName));
        return false;
    }
    record->device = driver;
    driver->notifyBootloaderDeviceSelected(record);
    return true;
}

} // namespace ModelChoice
