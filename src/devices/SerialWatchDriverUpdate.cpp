// The firmware-update operations and timer slots of the serial watch drivers,
// under the names the rest of the program knows; the road itself is UpdateRoad.
#include "SerialWatchDriver.h"

#include "UpdateRoad.h"

// Each of these operations hands straight to the UpdateRoad owned by _update, so _update must
// exist before any update call or timer expiry reaches the driver.
void SerialWatchDriver::extractFirmwarePackage()
{
    _update->extractFirmwarePackage();
}

void SerialWatchDriver::prepareFirmwareInfoThenStart()
{
    _update->prepareFirmwareInfoThenStart();
}

void SerialWatchDriver::enterBootloader()
{
    _update->enterBootloader();
}

void SerialWatchDriver::sendDownloadAgent()
{
    _update->sendDownloadAgent();
}

void SerialWatchDriver::upgradeNextPart()
{
    _update->upgradeNextPart();
}

void SerialWatchDriver::downloadAssets()
{
    // Index 0 of flashImages() is the assets image, the first entry of the base list, so this
    // writes the assets image and leaves any later image to the road.
    _update->downloadFlashImage(0);
}

void SerialWatchDriver::downloadApp()
{
    _update->downloadApp();
}

void SerialWatchDriver::startConnectivityUpgrade()
{
    _update->startConnectivityUpgrade();
}

void SerialWatchDriver::stopConnectivityUpgrade()
{
    _update->stopConnectivityUpgrade();
}

void SerialWatchDriver::reportUpgradeProgress()
{
    _update->reportUpgradeProgress();
}

void SerialWatchDriver::handleUpdateBlpEvent(int, int event, QObject*)
{
    // The source and the arguments are dropped: UpdateRoad's bootloader handler decides on the
    // event number alone.
    _update->handleBlpEvent(event);
}

void SerialWatchDriver::handleDapEvent(int, int event, QObject* args)
{
    _update->handleDapEvent(event, args);
}

void SerialWatchDriver::forwardDfuData(int, int, QObject* args)
{
    _update->forwardDfuData(args);
}

void SerialWatchDriver::handleConnectivityUpgradeResult(int, int, QObject* args)
{
    _update->handleConnectivityUpgradeResult(args);
}

void SerialWatchDriver::stopUpdateRoad()
{
    _update->stop();
}

QList<SerialWatchDriver::FlashImage> SerialWatchDriver::flashImages() const
{
    // The base list holds one image, the assets image at _assetsFlashAddress (0x200000 unless a
    // platform changes it); list order is writing order, so an override that appends keeps assets
    // first.
    return {{_assetsImagePath, _assetsFlashAddress, QStringLiteral("Need to upgrade assets file.")}};
}

void SerialWatchDriver::_waitForBootloaderReadyTimer_onExpiry()
{
    _update->bootloaderReadyExpired();
}

void SerialWatchDriver::_waitForDownloadAgentReadyTimer_onExpiry()
{
    _update->agentReadyExpired();
}

void SerialWatchDriver::_waitForRestartTransferring_onExpiry()
{
    _update->restartExpired();
}

void SerialWatchDriver::_sleepAfterBeginTransaction_onExpiry()
{
    _update->settleExpired();
}

void SerialWatchDriver::_t602WaitForPeerAckTimer_onExpiryGenericHandler()
{
    // The timer named for the 602 peer acknowledgement ends UpdateRoad's wait for the tunnel to
    // open.
    _update->tunnelOpenExpired();
}

void SerialWatchDriver::_waitForDeviceRebootTimer_afterReboot()
{
    _update->rebootExpired();
}
