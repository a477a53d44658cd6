#include "TessorCiva.h"

#include "ErrorCodes.h"
#include "Globals.h"

TessorCiva::TessorCiva()
{
    _removalModelCode = QByteArrayLiteral("civa");
    _unitErrorCode = ErrorCodes::ErrCivaDeviceError;
    _unitErrorLogName = QStringLiteral("Tessor Civa");
    _updateFailedLogName = QStringLiteral("TessorCiva");
    _firstUpgradeLogLine = QStringLiteral("Start to upgrade firmware of Tessor Civa.");
    _probeDelay = &TimingProfile::civaProbeDelay;
    _rebootWait = &TimingProfile::civaRebootWait;
    _afterSyncWait = &TimingProfile::civaAfterSyncWait;
    _localFirmwareReady = &Globals::civaFirmwareReady;
    _firmwareZipPath = &Globals::civaFirmwareZipPath;
    applyModel(DeviceTessorCiva);
    // Decided on "TessorCiva.bin" before a model variant names its own images;
    // the flag is never cleared again.
    if (_imagesFromDevelopmentFolder)
        Globals::instance()->civaFirmwareReady = true;
}

void TessorCiva::waitForTessorCivaStart()
{
    requestDeviceInfo();
}

void TessorCiva::onOtherModelIdentity(const QString&)
{
    // Another model's name is no proof of a watch in application mode: the port
    // may hold a watch stuck in its bootloader.
    askBootloader();
}

bool TessorCiva::sessionBeforeActivityCheck() const
{
    // This firmware version lists its activities only inside an opened exchange.
    return firmwareVersion == QLatin1String("1.02.03") && deviceType == DeviceTessorCiva;
}
