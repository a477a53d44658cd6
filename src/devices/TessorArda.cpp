/*
 * Fills in the Arda model's settings on the serial watch driver and adapts the shared sync and
 * firmware update to it. The sync rules depend on the watch's firmware version string. The font
 * image is added to the flash images only when an update crosses to its version. The EPO upload
 * runs as a chain of RCP module messages: start request, start confirmation, data request,
 * progress, data end, finish request, finish confirmation. `endEpoUpdate` closes every path,
 * including an error while `_epoRunning` is set.
 */
#include "TessorArda.h"

#include "ActionsEnum.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "ModelTable.h"
#include "Globals.h"
#include "Log.h"
#include "MessageEnum.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UpdateRoad.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace {

// Watch versions whose rules differ (compared as text, as the watch reports them).
const QLatin1String kVersionWithSession("1.01.05");
// Plain string comparison orders these fixed-width versions correctly: "1.02.00" >= "1.01.05"
// holds because '2' > '1' at the first difference.
const QLatin1String kVersionShortTrack("1.01.02");
const QLatin1String kMajorVersion("1.03.01");
// Activities up to this start time cannot be read by watch version 1.01.02.
constexpr quint32 kLastUnreadableStart = 1427817638u;
const QLatin1String kEpoNotSent("EPO data was not sent to the watch.");

} // namespace

// The timing and globals fields hold pointers to members, which are read later through the current
// timing profile or `Globals` instance.
TessorArda::TessorArda()
{
    _removalModelCode = QByteArrayLiteral("arda");
    _unitErrorCode = ErrorCodes::ErrArdaDeviceError;
    _unitErrorLogName = QStringLiteral("TessorArda");
    _updateFailedLogName = QStringLiteral("TessorArda");
    _firstUpgradeLogLine = QStringLiteral("Start to upgrade firmware of Tessor Arda.");
    _probeDelay = &TimingProfile::ardaProbeDelay;
    _rebootWait = &TimingProfile::ardaRebootWait;
    _afterSyncWait = &TimingProfile::ardaAfterSyncWait;
    _localFirmwareReady = &Globals::ardaFirmwareReady;
    _firmwareZipPath = &Globals::ardaFirmwareZipPath;
    _checkModeSetByListRead = true;
    // False means the update road sends the download agent only when the bootloader-ready wait
    // runs out, not on the bootloader's ready byte.
    _agentOnReadyByte = false;
    _preUpgradeCheck = true;
    std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));
    applyModel(DeviceTessorArda);
}

void TessorArda::waitForTessorArdaStart()
{
    requestDeviceInfo();
}

// For firmware "1.01.02": `withSession` is false, so the list is removed at the end, and
// `shortTrack` is true. For "1.02.00": both flip. An empty version compares below "1.01.05" and
// gets the pre-session rules.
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
    return crossesFontVersion();
}

void TessorArda::onBootloaderAnswer(const QString& bootloaderName)
{
    // The probe met a watch in its bootloader: the user picks its model.
    auto* record = new EventArgsDevice();
    record->portName = portName;
    record->device = this;
    record->portInfo = portInfo;
    record->systemLocation = systemLocation;
    record->bootloaderName = bootloaderName;
    sendToDevices(ActionsEnum::ActionBootloaderDeviceFound, record);
}

// Only a timeout on firmware "1.01.02" with a record still queued can skip. The first queued
// record's "Time" field decides: at or before the limit, it is skipped. An empty queue never
// skips.
bool TessorArda::skipsActivityOnDataError(int code) const
{
    if (code != ErrorCodes::ErrRcpTimeout || firmwareVersion != kVersionShortTrack || _recordQueue.isEmpty())
        return false;
    const auto start = static_cast<quint32>(_recordQueue.first().value(QStringLiteral("Time")).toInt());
    return start <= kLastUnreadableStart;
}

QStringList TessorArda::imageNames() const
{
    // `extractFirmwarePackage` deletes these names from the work folder before unpacking, so the
    // font image left by an earlier package goes too.
    return {_connectivityHexName, _assetsImageName, _unifontImageName, _appImageName};
}

// The name is set before the base call and the path built after it. When the model table has no
// entry, the default "unifont.bin" stays.
void TessorArda::setImagePaths(const QString& folder)
{
    // The font image is the Arda platform's own; each model names its file.
    if (const ModelInfo* model = ModelTable::byType(deviceType))
        _unifontImageName = QLatin1String(model->unifontImage);
    SerialWatchDriver::setImagePaths(folder);
    _unifontImagePath = QFileInfo(QDir(folder), _unifontImageName).absoluteFilePath();
}

// New "1.03.01" over current "1.02.09" crosses; over "1.03.01" it does not. An unknown (empty)
// current version counts as crossing.
bool TessorArda::crossesFontVersion() const
{
    return newFirmwareVersion >= kMajorVersion && (firmwareVersion.isEmpty() || firmwareVersion < kMajorVersion);
}

QList<SerialWatchDriver::FlashImage> TessorArda::flashImages() const
{
    // The font image goes after the base images, so the update road reaches it last by index.
    QList<FlashImage> images = SerialWatchDriver::flashImages();
    // The font image is written, and counted, only for an update that crosses to the font's version.
    if (crossesFontVersion())
        images.append({_unifontImagePath, _unifontFlashAddress, QStringLiteral("Need to upgrade unifont file.")});
    return images;
}

void TessorArda::downloadUnifont()
{
    // The update road ignores an index outside `flashImages()` or a step already started in this
    // attempt.
    updateRoad().downloadFlashImage(1);
}

// ---- assistance data (EPO) --------------------------------------------------

void TessorArda::startEpoUpdate()
{
    Globals* globals = Globals::instance();
    // The counters are cleared before the checks, so a refused start shows no leftover progress.
    _upgradeBytesDone = 0;
    _upgradeBytesTotal = 0;
    if (!QFileInfo(globals->epoFilePath).isFile()) {
        endEpoUpdate(QStringLiteral("EPO file does not exist."));
        return;
    }
    if (!sysModsController) {
        endEpoUpdate(QStringLiteral("EPO data cannot be sent: the watch is not attached."));
        return;
    }
    // Only the low 32 bits of the file size are kept, as progress counts in an int.
    _upgradeBytesTotal = static_cast<int>(QFileInfo(globals->epoFilePath).size() & 0xFFFFFFFF);
    // With recorded data, the local-file module feeds the RCP module and takes its output.
    // Otherwise RCP writes through the CUP module.
    if (globals->enableTransferDataFromFile) {
        sysModsController->setLocalFileTarget(SysModsEnum::ModuleRcp);
        sysModsController->setRcpTarget(SysModsEnum::ModuleLocalFile);
    } else {
        sysModsController->setRcpTarget(SysModsEnum::ModuleCup);
    }
    _epoRunning = true;
    _epoSent = false;
    sendToViews(ActionsEnum::ActionShowProgress);
    reportEpoProgress();
    // The CUP replies must reach the RCP module before the start request goes out.
    sysModsController->setCupTarget(SysModsEnum::ModuleRcp);
    Log::info(QStringLiteral("Start to update EPO."));
    send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpEpoStartReq, nullptr);
}

void TessorArda::reportEpoProgress()
{
    EventArgsUpgradeProgress progress;
    progress.done = _upgradeBytesDone;
    progress.total = _upgradeBytesTotal;
    sendToViews(ActionsEnum::ActionEpoProgress, &progress);
}

bool TessorArda::handleOwnDataEvent(int event, QObject* args)
{
    switch (event) {
    case MessageEnum::MsgRcpEpoStartCnf: {
        auto* state = qobject_cast<EventArgsInteger*>(args);
        // Any value other than 1, or an argument of another type, ends the upload unsent.
        if (state && state->value == 1) {
            EventArgsEPOInfo info;
            info.filePath = Globals::instance()->epoFilePath;
            Log::info(QStringLiteral("Start to send EPO data."));
            send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpEpoDataReq, &info);
        } else {
            Log::info(QStringLiteral("Cannot start to send EPO data since gps state is not 0."));
            endEpoUpdate(kEpoNotSent);
        }
        return true;
    }
    case MessageEnum::MsgEpoProgressInd:
        if (auto* progress = qobject_cast<EventArgsUpgradeProgressInc*>(args)) {
            _upgradeBytesDone += progress->bytes;
            reportEpoProgress();
        }
        return true;
    case MessageEnum::MsgRcpEpoDataEndInd:
        // A failed end (the module gave up on the GPS state or on a block) still closes the exchange.
        _epoSent = !qobject_cast<EventArgsInteger*>(args);
        send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpEpoFinishReq, nullptr);
        return true;
    case MessageEnum::MsgRcpEpoFinishCnf:
        if (_epoSent)
            Log::info(QStringLiteral("Finish updating EPO."));
        endEpoUpdate(_epoSent ? QString() : kEpoNotSent);
        return true;
    default:
        return false;
    }
}

bool TessorArda::handleOwnDataError(int)
{
    // Outside an EPO upload the error is left unhandled here.
    if (!_epoRunning)
        return false;
    endEpoUpdate(kEpoNotSent);
    return true;
}

void TessorArda::endEpoUpdate(const QString& failure)
{
    // An empty failure means success and logs nothing.
    if (!failure.isEmpty())
        Log::error(failure);
    _epoRunning = false;
    _epoSent = false;
    sendToViews(ActionsEnum::ActionHideProgress);
}

void TessorArda::endSync()
{
    // The qualified call reaches the base version directly. Without it, the override below would
    // call `endSync` again without end.
    SerialWatchDriver::syncEndedWithoutUploads();
}

void TessorArda::syncEndedWithoutUploads()
{
    endSync();
}
