/*
 * Fills in the Brio model's settings on the serial watch driver: error code, log names, timing
 * profile and firmware globals. It also names the firmware versions whose activity check must run
 * inside an opened session.
 */
#include "TessorBrio.h"

#include "ErrorCodes.h"
#include "Globals.h"

#include <QDateTime>

#include <cstdlib>

TessorBrio::TessorBrio()
{
    _removalModelCode = QByteArrayLiteral("brio");
    _unitErrorCode = ErrorCodes::ErrBrioDeviceError;
    _unitErrorLogName = QStringLiteral("Tessor Brio");
    _updateFailedLogName = QStringLiteral("TessorBrio");
    _firstUpgradeLogLine = QStringLiteral("Start to upgrade firmware of Tessor Brio.");
    _probeDelay = &TimingProfile::brioProbeDelay;
    _rebootWait = &TimingProfile::brioRebootWait;
    _afterSyncWait = &TimingProfile::brioAfterSyncWait;
    _localFirmwareReady = &Globals::brioFirmwareReady;
    _firmwareZipPath = &Globals::brioFirmwareZipPath;
    std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));
    applyModel(DeviceTessorBrio);
}

void TessorBrio::waitForTessorBrioStart()
{
    requestDeviceInfo();
}

bool TessorBrio::sessionBeforeActivityCheck() const
{
    // These firmware versions list their activities only inside an opened exchange.
    return (firmwareVersion == QLatin1String("1.02.04") && deviceType == DeviceTessorBrio)
        || (firmwareVersion == QLatin1String("1.01.04") && deviceType == DeviceKavrelPilot);
}
