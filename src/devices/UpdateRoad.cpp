#include "UpdateRoad.h"

#include "ActionsEnum.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "IntelHexInputStream.h"
#include "Log.h"
#include "MessageEnum.h"
#include "SafeZip.h"
#include "SerialWatchDriver.h"
#include "SysModBlp.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "TimingProfile.h"
#include "UartManager.h"
#include "VelaDfuUart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using A = ActionsEnum;
using M = MessageEnum;
using S = SysModsEnum;

// A package holds a few images for a watch with 16 MB of external flash.
constexpr qint64 kPackageSizeCap = 32LL * 1024 * 1024;

bool exists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

int fileSize(const QString& path)
{
    // Progress counts in 32 bits, as the watch's own counters do.
    return static_cast<int>(QFileInfo(path).size() & 0xFFFFFFFF);
}

} // namespace

UpdateRoad::UpdateRoad(SerialWatchDriver& driver)
    : d(driver)
{
    // The waits are minimum times the watch relies on (its reboot, the agent's
    // settling, the chip behind the tunnel): a coarse timer may end them early.
    for (QTimer* timer : {&d._waitForBootloaderReadyTimer, &d._waitForDownloadAgentReadyTimer,
                          &d._sleepAfterBeginTransactionTimer, &d._t602WaitForPeerAckTimer,
                          &d._waitForRestartTransferringTimer, &d._waitForDeviceRebootTimer})
        timer->setTimerType(Qt::PreciseTimer);
    _agentQuestionTimer.setSingleShot(true);
    QObject::connect(&_agentQuestionTimer, &QTimer::timeout, &d, [this] { agentQuestionExpired(); });
}

UpdateRoad::~UpdateRoad() = default;

// ---- package ----------------------------------------------------------------

void UpdateRoad::extractFirmwarePackage()
{
    Globals* globals = Globals::instance();
    const QString imageFolder = QFileInfo(d._appImagePath).absolutePath();
    // A development folder in use keeps its images: they are written as they are.
    if (QDir(imageFolder) != QDir(globals->workDir)) {
        Log::info(QStringLiteral("Images are taken from ") + imageFolder + QStringLiteral("."));
        prepareFirmwareInfoThenStart();
        return;
    }
    // Images left by an earlier package must not be written with this one.
    for (const QString& name : d.imageNames()) {
        const QString path = QDir(imageFolder).filePath(name);
        if (!name.isEmpty() && QFileInfo::exists(path))
            QFile::remove(path);
    }
    const QString package = d._firmwareZipPath ? globals->*(d._firmwareZipPath) : QString();
    if (!exists(package)) {
        failPackage(QString());
        return;
    }
    const Platform::ZipExtraction unpacked =
        Platform::extractZipSafely(package, globals->workDir, kPackageSizeCap, globals->ownWorkFiles());
    if (!unpacked.ok) {
        failPackage(unpacked.error);
        return;
    }
    prepareFirmwareInfoThenStart();
}

void UpdateRoad::failPackage(const QString& why)
{
    if (!why.isEmpty())
        Log::error(QStringLiteral("The firmware package is refused: ") + why + QLatin1Char('.'));
    d.sendToViews(A::ActionDownloadFailed);
    d.sendToViews(A::ActionEnableAllComponents);
}

// ---- sizing and start -------------------------------------------------------

void UpdateRoad::prepareFirmwareInfoThenStart()
{
    // Whatever an earlier attempt left running ends here.
    stop();
    forgetStartedSteps();

    Log::info(d._firstUpgradeLogLine);
    d._upgradeBytesDone = 0;
    d._upgradeBytesTotal = 0;
    if (d.isMajorUpdate()) {
        // The box is modal: the update goes on once the user closed it, and
        // another watch may be on the cable's end by then.
        QDeviceBool notice;
        notice.value = true;
        d.sendToViews(A::ActionMajorUpdateNotice, &notice);
        verifyWatchThen(AfterCheck::Images);
        return;
    }
    sizeImagesAndEnterBootloader();
}

void UpdateRoad::sizeImagesAndEnterBootloader()
{
    d.sendToViews(A::ActionShowProgress);
    reportUpgradeProgress();

    // Every image is checked here, before the watch leaves its application.
    if (exists(d._connectivityHexPath)) {
        Log::info(QStringLiteral("Need to upgrade connectivity file."));
        IntelHexInputStream hex(d._connectivityHexPath);
        if (!hex.scan() || !hex.isValid() || hex.imageSize() <= 0) {
            refuseImages(QStringLiteral("The connectivity image is not a valid Intel HEX file."));
            return;
        }
        d._upgradeBytesTotal += hex.imageSize();
    }
    const QList<SerialWatchDriver::FlashImage> flash = d.flashImages();
    for (const SerialWatchDriver::FlashImage& image : flash) {
        if (!exists(image.path))
            continue;
        Log::info(image.sizingLine);
        d._upgradeBytesTotal += fileSize(image.path);
    }
    if (!exists(d._appImagePath)) {
        refuseImages(QString());
        return;
    }
    if (fileSize(d._appImagePath) <= 0) {
        refuseImages(QStringLiteral("The application image is empty."));
        return;
    }
    Log::info(QStringLiteral("Need to upgrade app file."));
    d._upgradeBytesTotal += fileSize(d._appImagePath);
    enterBootloader();
}

void UpdateRoad::refuseImages(const QString& why)
{
    if (!why.isEmpty())
        Log::error(why);
    d.handleErrorMessage(ErrorCodes::ErrAppImageMissing, QString());
}

void UpdateRoad::reportUpgradeProgress()
{
    EventArgsUpgradeProgress progress;
    progress.done = d._upgradeBytesDone;
    progress.total = d._upgradeBytesTotal;
    d.sendToViews(A::ActionUpgradeProgress, &progress);
}

void UpdateRoad::addProgress(int bytes)
{
    d._upgradeBytesDone += bytes;
    reportUpgradeProgress();
}

// ---- bootloader and agent ---------------------------------------------------

void UpdateRoad::enterBootloader()
{
    if (!d.sysModsController)
        return;
    d.sysModsController->setCupTarget(S::ModuleBlp);
    d.send(S::ModuleBlp, M::MsgBlpStartReq, nullptr);
    d.send(S::ModulePcp, M::MsgPcpEnterBootloaderReq, nullptr);
    _stage = WatchStage::Bootloader;
    d._waitForBootloaderReadyTimer.start(TimingProfile::current().bootloaderReady);
}

void UpdateRoad::sendDownloadAgent()
{
    EventArgsBlpTransferDownloadAgentReq request;
    request.filePath = d._downloadAgentPath;
    request.expectedTargetName = knownBootloaderName();
    d.send(S::ModuleBlp, M::MsgBlpTransferDownloadAgentReq, &request);
}

void UpdateRoad::bootloaderReadyExpired()
{
    sendDownloadAgent();
}

void UpdateRoad::handleBlpEvent(int event)
{
    switch (event) {
    case M::MsgBlpReadyInd:
        // The agent goes once per attempt: a ready byte after the wait ran out is late.
        if (d._agentOnReadyByte && d._waitForBootloaderReadyTimer.isActive()) {
            d._waitForBootloaderReadyTimer.stop();
            sendDownloadAgent();
        }
        break;
    case M::MsgBlpTransferDownloadAgentCnf:
        // Still inside the bootloader module's emission: the agent's ready byte,
        // which follows the run command, already reaches the agent module.
        d.sysModsController->setCupTarget(S::ModuleDap);
        _stage = WatchStage::Agent;
        _agentStarted = true;
        d._waitForDownloadAgentReadyTimer.start(TimingProfile::current().agentReady);
        break;
    case M::MsgDapReadyInd:
        // Only the agent this attempt started begins the transaction: a late
        // ready byte must not start one during a retry box or a check.
        if (!d._waitForDownloadAgentReadyTimer.isActive())
            break;
        d._waitForDownloadAgentReadyTimer.stop();
        d.send(S::ModuleDap, M::MsgDapBeginTransactionReq, nullptr);
        break;
    default:
        break;
    }
}

void UpdateRoad::agentReadyExpired()
{
    d.handleErrorMessage(ErrorCodes::ErrDapAgentReadyTimeout, QStringLiteral("The download agent did not report ready."));
}

// ---- images -----------------------------------------------------------------

void UpdateRoad::handleDapEvent(int event, QObject* args)
{
    switch (event) {
    case M::MsgDapBeginTransactionCnf:
        d._sleepAfterBeginTransactionTimer.start(TimingProfile::current().agentSettle);
        break;
    case M::MsgDapTunnelDataInd:
        if (d._connectivityPhase == 3) {
            if (auto* tunnel = qobject_cast<EventArgsDapTunnelDataInd*>(args)) {
                EventArgsUartDataInd data;
                data.data = tunnel->data;
                d.send(S::EndpointDfuInput, M::MsgUartDataInd, &data);
            }
        }
        break;
    case M::MsgDapDownloadAssetsCnf:
        nextImageAfter(d._runningAssetDownload - 1);
        break;
    case M::MsgUpgradeProgressInd:
        if (auto* progress = qobject_cast<EventArgsUpgradeProgressInc*>(args))
            addProgress(progress->bytes);
        break;
    case M::MsgDapReadFlashStatusCnf:
        // The check's question to the agent: only this update's agent runs there.
        if (_checking && _agentQuestionTimer.isActive()) {
            _agentQuestionTimer.stop();
            agentAnswered();
        }
        break;
    case M::MsgDapDownloadAppCnf:
        _stage = WatchStage::Application;
        d.identificationPending = false;
        d.sendToDevices(A::ActionClearBootloaderDevices);
        d._waitForDeviceRebootTimer.start(TimingProfile::current().*(d._rebootWait));
        break;
    case M::MsgDeviceRebootedInd:
        d.sysModsController->resetModules();
        d.requestDeviceInfo();
        break;
    default:
        break;
    }
}

void UpdateRoad::settleExpired()
{
    upgradeNextPart();
}

void UpdateRoad::forgetStartedSteps()
{
    _stepsStarted.clear();
    d._runningAssetDownload = 0;
}

bool UpdateRoad::startStep(int step)
{
    if (_stepsStarted.contains(step)) {
        Log::warn(QStringLiteral("An update step was asked for a second time in one attempt; it is left out."));
        return false;
    }
    _stepsStarted.insert(step);
    return true;
}

void UpdateRoad::upgradeNextPart()
{
    if (!startStep(StepNextPart))
        return;
    if (exists(d._connectivityHexPath)) {
        if (startStep(StepConnectivity))
            startConnectivityUpgrade();
        return;
    }
    nextImageAfter(-1);
}

int UpdateRoad::nextFlashImage(int after) const
{
    const QList<SerialWatchDriver::FlashImage> flash = d.flashImages();
    for (int i = after + 1; i < flash.size(); ++i) {
        if (exists(flash.at(i).path))
            return i;
    }
    return -1;
}

void UpdateRoad::nextImageAfter(int after)
{
    const int next = nextFlashImage(after);
    if (next >= 0)
        downloadFlashImage(next);
    else
        downloadApp();
}

void UpdateRoad::downloadFlashImage(int index)
{
    const QList<SerialWatchDriver::FlashImage> flash = d.flashImages();
    if (index < 0 || index >= flash.size() || !startStep(index))
        return;
    d._runningAssetDownload = index + 1;
    EventArgsDapDownloadAssetsReq request;
    request.startAddress = flash.at(index).address;
    request.filePath = flash.at(index).path;
    d.send(S::ModuleDap, M::MsgDapDownloadAssetsReq, &request);
}

void UpdateRoad::downloadApp()
{
    if (!startStep(StepApp))
        return;
    // Gone since the sizing: the update cannot end well, and says so.
    if (!exists(d._appImagePath)) {
        refuseImages(QStringLiteral("The application image is gone."));
        return;
    }
    EventArgsDapDownloadAppReq request;
    request.romStartAddress = d._appFlashAddress;
    request.filePath = d._appImagePath;
    d.send(S::ModuleDap, M::MsgDapDownloadAppReq, &request);
}

// ---- connectivity chip ------------------------------------------------------

void UpdateRoad::startConnectivityUpgrade()
{
    releaseEngine();
    d._dfuUart = new VelaDfuUart(true);
    QObject::connect(d._dfuUart, &VelaDfuUart::transferData, d.sysModsController, &SysModsController::handleEvent);
    EventArgsDapTunnelDataReq open;
    open.hexData = d._tunnelCommand;
    d._connectivityPhase = 1;
    d.send(S::ModuleDap, M::MsgDapTunnelDataReq, &open);
    d._t602WaitForPeerAckTimer.start(TimingProfile::current().connectivityOpenWait);
}

void UpdateRoad::stopConnectivityUpgrade()
{
    releaseEngine();
}

void UpdateRoad::releaseEngine()
{
    if (!d._dfuUart)
        return;
    // The engine may be inside its own emission: it goes once that returned.
    d._dfuUart->disconnect();
    d._dfuUart->deleteLater();
    d._dfuUart = nullptr;
}

void UpdateRoad::tunnelOpenExpired()
{
    // What the chip said to the tunnel command has been dropped; the transfer starts now.
    if (d._connectivityPhase != 1 || !d._dfuUart)
        return;
    d._connectivityPhase = 3;
    d._dfuUart->startTransfer(d._connectivityHexPath);
}

void UpdateRoad::forwardDfuData(QObject* args)
{
    auto* frame = qobject_cast<EventArgsUartDataReq*>(args);
    if (!frame)
        return;
    EventArgsDapTunnelDataReqInBytes tunnel;
    tunnel.data = frame->data;
    tunnel.length = frame->length;
    d.send(S::ModuleDap, M::MsgDapTunnelDataReq, &tunnel);
}

void UpdateRoad::handleConnectivityUpgradeResult(QObject* args)
{
    auto* result = qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args);
    if (!result)
        return;
    // One result per attempt: the engine that reported goes at once.
    releaseEngine();
    if (result->ok) {
        d._waitForRestartTransferringTimer.stop();
        d._connectivityPhase = 4;
        nextImageAfter(-1);
        return;
    }
    ++d._connectivityRetries;
    if (d._connectivityRetries < d._connectivityRetryLimit) {
        d._upgradeBytesDone = 0;
        d._waitForRestartTransferringTimer.start(TimingProfile::current().connectivityRestart);
        return;
    }
    d._connectivityRetries = 0;
    d.handleErrorMessage(ErrorCodes::ErrConnectivityUpgradeTimeout, QStringLiteral("Upgrade Connectivity Firmware Timeout."));
}

void UpdateRoad::restartExpired()
{
    // The repeat follows no box, yet the watch at the cable's end may have
    // been changed while the transfer failed: its agent is asked first.
    verifyWatchThen(AfterCheck::ChipRestart);
}

// ---- reboot -----------------------------------------------------------------

void UpdateRoad::rebootExpired()
{
    // Back through the router to the driver's own agent endpoint.
    d.send(S::EndpointDap, M::MsgDeviceRebootedInd, nullptr);
}

void UpdateRoad::stop()
{
    for (QTimer* timer : {&d._waitForBootloaderReadyTimer, &d._waitForDownloadAgentReadyTimer,
                          &d._sleepAfterBeginTransactionTimer, &d._t602WaitForPeerAckTimer,
                          &d._waitForRestartTransferringTimer, &d._waitForDeviceRebootTimer})
        timer->stop();
    releaseEngine();
    // A check or question under way ends with the road.
    _checking = false;
    _askingName = false;
    _questions.clear();
    _agentQuestionTimer.stop();
}

// ---- the watch on the port ---------------------------------------------------

void UpdateRoad::beginUpdate()
{
    // A watch met in its application starts there; one set up by the model
    // choice is in its bootloader.
    _stage = d._identifiedByOwnCode ? WatchStage::Application : WatchStage::Bootloader;
    _agentStarted = false;
    // A name an earlier update met is no proof in this one.
    _nameBeforeRetry.clear();
    if (d.sysModsController && d.sysModsController->blp)
        d.sysModsController->blp->agentTargetName.clear();
}

QString UpdateRoad::knownBootloaderName() const
{
    if (!d.bootloaderName.isEmpty())
        return d.bootloaderName;
    const QString metByAgent =
        d.sysModsController && d.sysModsController->blp ? d.sysModsController->blp->agentTargetName : QString();
    return metByAgent.isEmpty() ? _nameBeforeRetry : metByAgent;
}

bool UpdateRoad::askBootloaderNameBeforeRetry()
{
    // Only a watch this update sent into its bootloader, still on its port, is asked.
    if (_stage != WatchStage::Bootloader || !knownBootloaderName().isEmpty() || !d.uartManager || d.isPortLost()
        || !d.sysModsController)
        return false;
    _askingName = true;
    d.askBootloader();
    return true;
}

void UpdateRoad::bootloaderNameAnswered(const QString& name)
{
    _askingName = false;
    _nameBeforeRetry = name;
    if (d.sysModsController)
        d.sysModsController->resetModules();
    d.sendToViews(A::ActionAskUpgradeRetry);
}

void UpdateRoad::verifyWatchThen(AfterCheck next)
{
    if (_checking) {
        Log::warn(QStringLiteral("The watch is being checked already; the request is left out."));
        return;
    }
    stop();
    _afterCheck = next;
    const bool reopened = d.takePortOpenedAgain();
    if (!d.uartManager || (!reopened && d.isPortLost())) {
        runAfterCheck(Shown::ByModel);
        return;
    }
    _checking = true;
    // A port that opened again may hold a watch just plugged in, whatever the
    // update left there; the agent is asked only where this update started one.
    switch (reopened ? WatchStage::Application : _stage) {
    case WatchStage::Application:
        _questions = {Question::Identity, Question::Bootloader};
        break;
    case WatchStage::Bootloader:
        _questions = {Question::Bootloader, Question::Identity};
        break;
    case WatchStage::Agent:
        _questions = {Question::Agent, Question::Bootloader, Question::Identity};
        break;
    }
    if (_agentStarted && !_questions.contains(Question::Agent))
        _questions.append(Question::Agent);
    if (d.sysModsController)
        d.sysModsController->resetModules();
    if (reopened) {
        // As for a watch just plugged in: it is asked who it is after the probe's start delay.
        d._waitForStartTimer.start(TimingProfile::current().*(d._probeDelay));
        return;
    }
    askNextQuestion();
}

void UpdateRoad::askNextQuestion()
{
    if (!_checking)
        return;
    if (_questions.isEmpty() || !d.sysModsController) {
        watchIsAnother(QStringLiteral("nothing answers"));
        return;
    }
    d.sysModsController->resetModules();
    switch (_questions.takeFirst()) {
    case Question::Identity:
        d.requestDeviceInfo();
        break;
    case Question::Bootloader:
        d.askBootloader();
        break;
    case Question::Agent:
        // A question without effect; the agent protocol has no wait of its own for it.
        d.sysModsController->setCupTarget(S::ModuleDap);
        d.send(S::ModuleDap, M::MsgDapReadFlashStatusReq, nullptr);
        _agentQuestionTimer.start(TimingProfile::current().agentStatusAnswer);
        break;
    }
}

void UpdateRoad::agentQuestionExpired()
{
    askNextQuestion();
}

void UpdateRoad::checkIdentity(QObject* args)
{
    auto* identity = qobject_cast<EventArgsStringInfo*>(args);
    if (!identity) {
        askNextQuestion();
        return;
    }
    const QStringList fields = identity->text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QString code = fields.value(0);
    const QString serial = fields.value(2);
    const QString answered =
        QStringLiteral("a watch in its application answers, model code \"%1\", serial \"%2\"").arg(code, serial);
    // A driver that met its watch only in its bootloader (the model choice's)
    // knows no identity to compare: a watch in its application is met afresh
    // by the search, and offered its update with the check for its activities.
    if (!d._identifiedByOwnCode) {
        watchIsAnother(answered + QStringLiteral(", and this update has met its watch only in its bootloader"));
        return;
    }
    // A watch that gave no serial is told by its model code alone, so it is
    // never locked out of its own updates.
    if (code == d.modelCode && (d.serialNumber.isEmpty() || serial == d.serialNumber)) {
        watchIsThisOne();
        return;
    }
    watchIsAnother(answered);
}

void UpdateRoad::checkBootloader(const QString& name)
{
    const QString known = knownBootloaderName();
    if (!known.isEmpty() && name == known) {
        watchIsThisOne();
        return;
    }
    watchIsAnother(
        known.isEmpty()
            ? QStringLiteral("a bootloader answers (\"%1\"), and this update has met no bootloader of its watch").arg(name)
            : QStringLiteral("a bootloader answers with the name \"%1\", this watch's bootloader gave \"%2\"")
                  .arg(name, known));
}

void UpdateRoad::checkNoBootloader()
{
    askNextQuestion();
}

void UpdateRoad::agentMetAnotherBootloader(const QString& name)
{
    watchIsAnother(QStringLiteral("a bootloader answers with the name \"%1\", this watch's bootloader gave \"%2\"")
                       .arg(name, knownBootloaderName()));
}

void UpdateRoad::agentAnswered()
{
    // Any watch's agent answers alike: only the name of the bootloader
    // behind it, compared by the agent's transfer, can show the watch, and a
    // bootloader that gave no name leaves nothing to compare.
    const QString known = knownBootloaderName();
    if (known.isEmpty()) {
        watchIsAnother(QStringLiteral("a download agent answers, and this watch's bootloader gave no name to compare"));
        return;
    }
    Log::info(QStringLiteral("A download agent answers on the serial port(") + d.portName
              + QStringLiteral("); the name of its bootloader is compared with \"") + known
              + QStringLiteral("\" next."));
    endCheck(Shown::ByAgentOnly);
}

void UpdateRoad::watchIsThisOne()
{
    Log::info(QStringLiteral("The watch on the serial port(") + d.portName
              + QStringLiteral(") is the one being updated; the update goes on."));
    endCheck(Shown::ByModel);
}

void UpdateRoad::endCheck(Shown shown)
{
    _checking = false;
    _questions.clear();
    if (d.sysModsController)
        d.sysModsController->resetModules();
    runAfterCheck(shown);
}

void UpdateRoad::runAfterCheck(Shown shown)
{
    switch (_afterCheck) {
    case AfterCheck::ActivityCheck:
        d.checkEnvironmentNow();
        break;
    case AfterCheck::Unpack:
        extractFirmwarePackage();
        break;
    case AfterCheck::Transfer:
        prepareFirmwareInfoThenStart();
        break;
    case AfterCheck::Images:
        sizeImagesAndEnterBootloader();
        break;
    case AfterCheck::ChipRestart:
        if (shown == Shown::ByAgentOnly) {
            repeatChipThroughBootloader();
            break;
        }
        // The check reset the modules: the chip answers through the agent again.
        if (d.sysModsController)
            d.sysModsController->setCupTarget(S::ModuleDap);
        stopConnectivityUpgrade();
        startConnectivityUpgrade();
        break;
    }
}

void UpdateRoad::repeatChipThroughBootloader()
{
    // Any watch's download agent answers as this one did, and the repeat
    // would go straight into the tunnel with nothing naming the model: the
    // watch goes back to its bootloader, whose name the agent's transfer
    // compares, and the steps run again from there, as after a granted retry,
    // with the chip's transfer first. Its repeats keep counting.
    forgetStartedSteps();
    enterBootloader();
}

void UpdateRoad::watchIsAnother(const QString& answer)
{
    Log::error(QStringLiteral("The watch on the serial port(") + d.portName
               + QStringLiteral(") cannot be shown to be the one being updated (") + answer
               + QStringLiteral("); the update ends."));
    stop();
    if (d.sysModsController)
        d.sysModsController->resetModules();
    // Whatever watch is there is the search's: it is probed afresh, and this
    // driver goes at the next listing, as for a watch that went.
    if (d.uartManager)
        d.uartManager->giveUpDevice();
    d.sendToViews(A::ActionUpgradeFailed);
    d.sendToViews(A::ActionEnableAllComponents);
}
