#include "TessorArda.h"

#include "ActionsEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "ErrorCodes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

using namespace ErrorCodes;

namespace {

// Watch versions whose rules differ (compared as text, as the watch reports them).
const QLatin1String kVersionWithSession("1.01.05");
const QLatin1String kVersionShortTrack("1.01.02");
const QLatin1String kMajorVersion("1.03.01");
// Activities up to this start time cannot be read by watch version 1.01.02.
constexpr quint32 kLastUnreadableStart = 1427817638u;

} // namespace

TessorArda::TessorArda()
{
    deviceType = DeviceTessorArda;
    modelCode = QStringLiteral("arda");
    modelName = QStringLiteral("arda");
    deviceName = QStringLiteral("TessorArda");
    _sourceName = QStringLiteral("TessorArda");
    _removalModelCode = QByteArrayLiteral("arda");
    _unitErrorCode = errorCode(ErrFamilyArda, 3);
    _unitErrorLogName = QStringLiteral("TessorArda");
    _updateFailedLogName = QStringLiteral("TessorArda");
    _firstUpgradeLogLine = QStringLiteral("Start to upgrade firmware of Tessor Arda.");
    _probeDelay = &DriverTiming::probeDelayArda;
    _rebootWait = &DriverTiming::rebootWaitArda;
    _afterSyncWait = &DriverTiming::afterSyncWaitArda;
    _localFirmwareReady = &Globals::ardaFirmwareReady;
    _firmwareZipPath = &Globals::ardaFirmwareZipPath;
    _checkModeSetByListRead = true;
    _preUpgradeCheck = true;
    std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));
    _connectivityHexName = QStringLiteral("Quorva_ARDA_BLE_iar.hex");
    _assetsImageName = QStringLiteral("assets.bin");
    _appImageName = QStringLiteral("arda.bin");
    _downloadAgentPath = QStringLiteral(":/resources/ardada.bin");
    resolveImagePaths();
}

RecordPlatform TessorArda::recordPlatform() const
{
    return RecordPlatform::arda(_sourceName);
}

void TessorArda::waitForTessorArdaStart()
{
    requestDeviceInfo();
}

SerialWatchDriver::SyncRules TessorArda::syncRules() const
{
    // Before 1.01.05 the watch removes nothing one by one: the handled
    // activities go together at the end of a good pass.
    const bool withSession = firmwareVersion >= kVersionWithSession;
    const bool shortTrack = firmwareVersion == kVersionShortTrack;
    SyncRules rules;
    rules.openSession = withSession;
    rules.dailyPhase = false;
    rules.removeEachActivity = withSession;
    rules.removeListAtEnd = !withSession;
    rules.clearDailyAtEnd = false;
    rules.confirmClearAtEnd = withSession;
    rules.shortTrackRequest = shortTrack;
    rules.toleratesLapCountMismatch = shortTrack;
    rules.resetModulesAtFinal = true;
    return rules;
}

bool TessorArda::isMajorUpdate()
{
    return newFirmwareVersion >= kMajorVersion && (firmwareVersion.isEmpty() || firmwareVersion < kMajorVersion);
}

void TessorArda::onBootloaderAnswer()
{
    // The probe met a watch in its bootloader: the user picks its model.
    auto* record = new EventArgsDevice();
    record->portName = portName;
    record->device = this;
    record->portInfo = portInfo;
    record->systemLocation = systemLocation;
    sendToDevices(ActionsEnum::ActionBootloaderDeviceFound, record);
}

bool TessorArda::skipsActivityOnDataError(int code) const
{
    if (code != errorCode(ErrFamilyRcp, 3) || firmwareVersion != kVersionShortTrack || _recordQueue.isEmpty())
        return false;
    const auto start = static_cast<quint32>(_recordQueue.first().value(QStringLiteral("Time")).toInt());
    return start <= kLastUnreadableStart;
}

QStringList TessorArda::imageNames() const
{
    return {_connectivityHexName, _assetsImageName, _unifontImageName, _appImageName};
}

void TessorArda::setImagePaths(const QString& folder)
{
    SerialWatchDriver::setImagePaths(folder);
    _unifontImagePath = QFileInfo(QDir(folder), _unifontImageName).absoluteFilePath();
}
