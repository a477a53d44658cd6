// The firmware-update road of the serial watch drivers, from the unpacking of
// the package to the identification after the reboot: the operations the rest
// of the driver calls and the update timers' slots. Until the road is built
// each step that would start it ends the update as failed, so the main window
// is enabled again.
#include "SerialWatchDriver.h"

#include "ActionsEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "VelaDfuUart.h"

void SerialWatchDriver::updateNotAvailable(const char* step)
{
    Log::error(QStringLiteral("Firmware update is not available (") + QLatin1String(step)
                                       + QStringLiteral(")."));
    sendToViews(ActionsEnum::ActionUpgradeFailed);
    sendToViews(ActionsEnum::ActionEnableAllComponents);
}

void SerialWatchDriver::extractFirmwarePackage()
{
    updateNotAvailable("extractFirmwarePackage");
}

void SerialWatchDriver::prepareFirmwareInfoThenStart()
{
    updateNotAvailable("prepareFirmwareInfoThenStart");
}

void SerialWatchDriver::reportUpgradeProgress()
{
    EventArgsUpgradeProgress progress;
    progress.done = _upgradeBytesDone;
    progress.total = _upgradeBytesTotal;
    sendToViews(ActionsEnum::ActionUpgradeProgress, &progress);
}

void SerialWatchDriver::handleUpdateBlpEvent(int, int, QObject*) {}
void SerialWatchDriver::handleDapEvent(int, int, QObject*) {}
void SerialWatchDriver::forwardDfuData(int, int, QObject*) {}
void SerialWatchDriver::handleConnectivityUpgradeResult(int, int, QObject*) {}

void SerialWatchDriver::stopUpdateRoad()
{
    for (QTimer* timer : {&_waitForBootloaderReadyTimer, &_waitForDownloadAgentReadyTimer,
                          &_sleepAfterBeginTransactionTimer, &_t602WaitForPeerAckTimer,
                          &_waitForRestartTransferringTimer, &_waitForDeviceRebootTimer})
        timer->stop();
    if (_dfuUart) {
        _dfuUart->disconnect();
        _dfuUart->deleteLater();
        _dfuUart = nullptr;
    }
}

void SerialWatchDriver::_waitForBootloaderReadyTimer_onExpiry() {}
void SerialWatchDriver::_waitForDownloadAgentReadyTimer_onExpiry() {}
void SerialWatchDriver::_waitForRestartTransferring_onExpiry() {}
void SerialWatchDriver::_sleepAfterBeginTransaction_onExpiry() {}
void SerialWatchDriver::_t602WaitForPeerAckTimer_onExpiryGenericHandler() {}
void SerialWatchDriver::_waitForDeviceRebootTimer_afterReboot() {}
