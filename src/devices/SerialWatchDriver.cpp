/*
 * Drives a watch on a serial port. It opens the port, attaches a module controller whose error
 * signal lands in handleErrorMessage, identifies the watch, and routes endpoint messages to the
 * identity, time, bootloader and update handlers. Synchronisation goes to a SyncSession and
 * firmware updates to an UpdateRoad, both built around this driver. While the UpdateRoad is
 * checking the watch, identity and bootloader answers go to it rather than to first
 * identification. Model names and image files come from the model table through applyModel, which
 * resolves the image paths. Several small methods here only return defaults, such as claiming no
 * data event or error.
 */
#include "SerialWatchDriver.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "MessageEnum.h"
#include "ModelTable.h"
#include "PortList.h"
#include "SyncSession.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UpdateRoad.h"
#include "UartManager.h"
#include "VelaDfuUart.h"

#include <QDir>
#include <QFileInfo>

namespace {

using A = ActionsEnum;
using M = MessageEnum;
using S = SysModsEnum;
using namespace ErrorCodes;

// The bootloader and download-agent codes of a failed transfer step; each offers a retry.
bool isBootloaderFailure(int code)
{
    // The bootloader family is one range of codes plus ErrBlpWriteFailed outside it, so it depends
    // on the order of the error codes. handleErrorMessage tests the families in order, so a code
    // matching two families takes the first.
    return (code >= ErrBlpWrongState && code <= ErrBlpAgentInfoFailed) || code == ErrBlpWriteFailed;
}

bool isAgentFailure(int code)
{
    // The agent family is two separate ranges, both leading to the same retry counting.
    return (code >= ErrDapImageUnreadable && code <= ErrDapAppDownloadTimeout)
        || (code >= ErrConnectivityUpgradeTimeout && code <= ErrDapAppDownloadRejected);
}

bool isDataFailure(int code)
{
    // Codes in this range go to handleDataError, which handles them differently during a check, a
    // sync, or neither.
    return code >= ErrRcpBusy && code <= ErrRcpUnknownRecord;
}

} // namespace

// Both helpers keep a reference to this driver. identificationPending starts true, so an
// unexpected answer at first contact becomes a device state rather than a failed update.
SerialWatchDriver::SerialWatchDriver()
    : _sync(new SyncSession(*this))
    , _update(new UpdateRoad(*this))
{
    identificationPending = true;
    setUpTimer(_waitForBootloaderReadyTimer, &SerialWatchDriver::_waitForBootloaderReadyTimer_onExpiry);
    setUpTimer(_waitForDownloadAgentReadyTimer, &SerialWatchDriver::_waitForDownloadAgentReadyTimer_onExpiry);
    setUpTimer(_waitForRestartTransferringTimer, &SerialWatchDriver::_waitForRestartTransferring_onExpiry);
    setUpTimer(_sleepAfterBeginTransactionTimer, &SerialWatchDriver::_sleepAfterBeginTransaction_onExpiry);
    setUpTimer(_t602WaitForPeerAckTimer, &SerialWatchDriver::_t602WaitForPeerAckTimer_onExpiryGenericHandler);
    setUpTimer(_waitForStartTimer, &SerialWatchDriver::waitForStart);
    setUpTimer(_waitForDeviceRebootTimer, &SerialWatchDriver::_waitForDeviceRebootTimer_afterReboot);
    setUpTimer(_waitForDeviceRebootAfterSyncingTimer, &SerialWatchDriver::_waitForDeviceRebootTimer_afterSyncing);
}

// Timers are stopped and disconnected first so that none fires during teardown. Then the update
// road is stopped and the sync session destroyed.
SerialWatchDriver::~SerialWatchDriver()
{
    for (QTimer* timer : {&_waitForBootloaderReadyTimer, &_waitForDownloadAgentReadyTimer,
                          &_waitForRestartTransferringTimer, &_sleepAfterBeginTransactionTimer,
                          &_t602WaitForPeerAckTimer, &_waitForDeviceRebootTimer,
                          &_waitForDeviceRebootAfterSyncingTimer, &_waitForStartTimer}) {
        timer->stop();
        timer->disconnect(this);
    }
    stopUpdateRoad();
    // Closes a raw log this driver still holds, so later replies never reach it.
    _sync.reset();
}

// Single-shot: each start gives exactly one call to the slot, and starting a running timer
// reschedules it.
void SerialWatchDriver::setUpTimer(QTimer& timer, void (SerialWatchDriver::*slot)())
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, slot);
}

// ---- protocol stack ---------------------------------------------------------

void SerialWatchDriver::createSysModController(const QSerialPortInfo& port, bool noProbe)
{
    // A port that fails to open is reported as no answer and gets no modules. Otherwise, unless
    // noProbe is set, waitForStart runs after the delay that _probeDelay selects from the current
    // timing profile.
    if (!openPort(port)) {
        reportDeviceState(DeviceStateNoAnswer, QString());
        return;
    }
    attachModules(uartManager);
    if (!noProbe)
        _waitForStartTimer.start(TimingProfile::current().*_probeDelay);
}

void SerialWatchDriver::createEmptyDevice()
{
    // Builds the module controller with no UART behind it.
    attachModules(nullptr);
}

void SerialWatchDriver::attachModules(UartManager* uart)
{
    // The error signal is connected here, so errors from modules with a port and from modules
    // without one both reach handleErrorMessage.
    sysModsController = new SysModsController(this, uart);
    connect(sysModsController, &SysModsController::errorMessage, this, &SerialWatchDriver::handleErrorMessage);
}

bool SerialWatchDriver::isPortUsable() const
{
    // False before any port was opened, as well as when the manager reports the port unavailable.
    return uartManager && uartManager->isPortAvailable();
}

QString SerialWatchDriver::openBridgePort(const QStringList& excludedPorts)
{
    // A port already chosen is returned without a search. Otherwise the first port that is not
    // excluded and whose description names the USB bridge chip is taken. An empty return means
    // none matched.
    if (!portName.isEmpty())
        return portName;
    for (const Platform::SerialPortEntry& entry : Platform::availableSerialPorts()) {
        if (excludedPorts.contains(entry.portName)
            || !entry.description.contains(QLatin1String("Silicon Labs CP210x"), Qt::CaseSensitive))
            continue;
        portName = entry.portName;
        systemLocation = entry.systemLocation;
        // The port is kept whether it opened or not: its user asks isPortUsable.
        openPort(entry.info);
        // Its modules' errors reach the error slot like any other port's.
        attachModules(uartManager);
        break;
    }
    return portName;
}

void SerialWatchDriver::requestIei40()
{
    send(S::ModuleRcp, M::MsgRcpIei40Req, nullptr);
}

void SerialWatchDriver::dropHeadRecord()
{
    _sync->dropHeadRecord();
}

// ---- image folder -----------------------------------------------------------

void SerialWatchDriver::applyModel(int type)
{
    // An unknown type leaves every field as it was. A known one replaces all names from its table
    // row and resolves the image paths again.
    const ModelInfo* model = ModelTable::byType(type);
    if (!model)
        return;
    deviceType = type;
    modelCode = QLatin1String(model->modelCode);
    modelName = QLatin1String(model->modelName);
    deviceName = QLatin1String(model->className);
    _sourceName = QLatin1String(model->sourceName);
    _connectivityHexName = QLatin1String(model->connectivityImage);
    _assetsImageName = QLatin1String(model->assetsImage);
    _appImageName = QLatin1String(model->appImage);
    _downloadAgentPath = QLatin1String(model->agentResource);
    resolveImagePaths();
}

RecordPlatform SerialWatchDriver::recordPlatform() const
{
    // Falls back to the Brio description when deviceType has no row. Either way the source name is
    // overwritten by the driver's own.
    const ModelInfo* model = ModelTable::byType(deviceType);
    RecordPlatform platform = model ? RecordPlatform::forModel(*model) : RecordPlatform::brio(_sourceName);
    platform.sourceName = _sourceName;
    return platform;
}

void SerialWatchDriver::resolveImagePaths()
{
    // In development mode the development folder is used only when it holds this model's
    // application image; the other two images are then resolved there too, whether or not they
    // exist. Example: with workDir /w and the app image present in /w/QuorvaDevelopment, all three
    // paths point there.
    const Globals* globals = Globals::instance();
    QString folder = globals->workDir;
    if (globals->developmentMode) {
        const QString development = globals->workDir + QStringLiteral("/QuorvaDevelopment");
        if (QFileInfo(development).isDir() && QFileInfo(development + QLatin1Char('/') + _appImageName).isFile())
            folder = QDir(development).absolutePath();
    }
    // The absolute development path differs from workDir, so the flag is true exactly when the
    // development folder was picked.
    _imagesFromDevelopmentFolder = folder != globals->workDir;
    setImagePaths(folder);
}

QStringList SerialWatchDriver::imagePaths() const
{
    // The folder is taken from the resolved application image path, so all three paths share it.
    // The order follows imageNames: connectivity, assets, application.
    const QDir folder = QFileInfo(_appImagePath).absoluteDir();
    QStringList paths;
    for (const QString& name : imageNames())
        paths.append(QFileInfo(folder, name).absoluteFilePath());
    return paths;
}

QStringList SerialWatchDriver::imageNames() const
{
    return {_connectivityHexName, _assetsImageName, _appImageName};
}

void SerialWatchDriver::setImagePaths(const QString& folder)
{
    const QDir dir(folder);
    _connectivityHexPath = QFileInfo(dir, _connectivityHexName).absoluteFilePath();
    _assetsImagePath = QFileInfo(dir, _assetsImageName).absoluteFilePath();
    _appImagePath = QFileInfo(dir, _appImageName).absoluteFilePath();
}

// ---- routing ----------------------------------------------------------------

void SerialWatchDriver::handleMessage(int source, int event, QObject* args)
{
    // Routes by source endpoint and drops unknown sources.
    switch (source) {
    case S::EndpointPcp:
        handlePcpEvent(source, event, args);
        break;
    case S::EndpointRcp:
        handleRcpEvent(source, event, args);
        break;
    case S::EndpointBlp:
        handleBlpEvent(source, event, args);
        break;
    case S::EndpointDap:
        handleDapEvent(source, event, args);
        break;
    case S::EndpointDfu:
        // The DFU endpoint is split by event or args type, tested in order: progress, tunnelled
        // UART data to forward, then the connectivity upgrade result. Any other args are ignored.
        if (event == M::MsgUpgradeProgressInd) {
            // Progress with args of another type is dropped.
            if (auto* progress = qobject_cast<EventArgsUpgradeProgressInc*>(args))
                _update->addProgress(progress->bytes);
        } else if (qobject_cast<EventArgsUartDataReq*>(args)) {
            forwardDfuData(source, event, args);
        } else if (qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args)) {
            handleConnectivityUpgradeResult(source, event, args);
        }
        break;
    case S::EndpointDfuInput:
        // Tunnel bytes reach the transfer engine only while one exists.
        if (_dfuUart)
            _dfuUart->handleUartData(source, event, args);
        break;
    default:
        break;
    }
}

void SerialWatchDriver::handlePcpEvent(int, int event, QObject* args)
{
    // Only identity answers and removal-list confirmations are handled. Other PCP events are
    // ignored.
    switch (event) {
    case M::MsgPcpDeviceInfoCnf:
        handleIdentity(args);
        break;
    case M::MsgPcpRemoveActivitiesCnf:
        _sync->removalListAnswered(args);
        break;
    default:
        break;
    }
}

void SerialWatchDriver::handleRcpEvent(int, int event, QObject* args)
{
    // The time answer is taken before the hook or the session can see it. Then handleOwnDataEvent
    // gets the first look, and anything it does not claim goes to the sync session.
    if (event == M::MsgRcpSyncTimeCnf) {
        handleTimeSet(args);
        return;
    }
    if (handleOwnDataEvent(event, args))
        return;
    _sync->handleRcpEvent(event, args);
}

// Claims nothing, so every RCP data event reaches the sync session.
bool SerialWatchDriver::handleOwnDataEvent(int, QObject*)
{
    return false;
}

// Claims nothing, so an RCP error outside a sync or check is only logged and the modules are left
// as they are.
bool SerialWatchDriver::handleOwnDataError(int)
{
    return false;
}

// ---- identification ---------------------------------------------------------

void SerialWatchDriver::waitForStart()
{
    // The same delay serves the check of a watch on a port that opened again.
    if (_update->checkingWatch())
        _update->askNextQuestion();
    else
        requestDeviceInfo();
}

// Does nothing without modules. The CUP target is set to PCP before sending, as
// requestDeviceDetails and askBootloader also do for their modules.
void SerialWatchDriver::requestDeviceInfo()
{
    if (!sysModsController)
        return;
    sysModsController->setCupTarget(S::ModulePcp);
    send(S::ModulePcp, M::MsgPcpDeviceInfoReq, nullptr);
}

void SerialWatchDriver::requestDeviceDetails()
{
    // Needs a serial number, which handleIdentity sets from the identity answer, and the modules.
    if (serialNumber.isEmpty() || !sysModsController)
        return;
    sysModsController->setCupTarget(S::ModulePcp);
    send(S::ModulePcp, M::MsgPcpCommand00Req, nullptr);
}

// The identity text is comma-separated: model code, then version and serial number, either of
// which may be absent. Example: "X,2.0,123" with modelCode X sets version 2.0 and serial 123, then
// sets the time. Args of another type send the driver to the bootloader instead.
void SerialWatchDriver::handleIdentity(QObject* args)
{
    if (_update->checkingWatch()) {
        _update->checkIdentity(args);
        return;
    }
    auto* identity = qobject_cast<EventArgsStringInfo*>(args);
    if (!identity) {
        askBootloader();
        return;
    }
    const QStringList fields = identity->text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // split always yields at least one element, so at(0) exists even for an empty text.
    if (fields.at(0) != modelCode) {
        // After an update only the watch's own identity ends it well.
        if (!identificationPending) {
            sendToViews(A::ActionUpgradeFailed);
            sendToViews(A::ActionEnableAllComponents);
            return;
        }
        // During first identification another model's code is reported as an other-model state
        // carrying that code.
        onOtherModelIdentity(fields.at(0));
        return;
    }
    // Read by checkEnvironmentNow: a watch known by its own code is checked for activities even
    // with an empty version.
    _identifiedByOwnCode = true;
    firmwareVersion = fields.size() > 1 ? fields.at(1) : QString();
    serialNumber = fields.size() > 2 ? fields.at(2) : QString();
    Log::info(serialNumber + QStringLiteral(" connects to PC with version ") + firmwareVersion);
    // Retargets the modules for the data phase, then sets the time. The application state follows
    // only from handleTimeSet.
    sysModsController->setRcpTarget(S::ModuleCup);
    sysModsController->setCupTarget(S::ModuleRcp);
    // Set before sending, since handleTimeSet ignores any answer while this is false.
    _settingTime = true;
    send(S::ModuleRcp, M::MsgRcpSyncTimeReq, nullptr);
}

void SerialWatchDriver::onOtherModelIdentity(const QString& code)
{
    reportDeviceState(DeviceStateOtherModel, code);
}

void SerialWatchDriver::askBootloader()
{
    // Modules are reset before switching to the bootloader. Its reply comes back as
    // MsgBlpQueryInfoCnf to bootloaderAnswered.
    sysModsController->resetModules();
    sysModsController->setCupTarget(S::ModuleBlp);
    send(S::ModuleBlp, M::MsgBlpQueryInfoReq, nullptr);
}

void SerialWatchDriver::handleTimeSet(QObject* args)
{
    if (!_settingTime) {
        Log::warn(QStringLiteral("Time set answer while no time was being set."));
        return;
    }
    // Cleared first, so a second answer only produces the warning above.
    _settingTime = false;
    // The watch's clock is a convenience: an unconfirmed time still finds the watch.
    if (qobject_cast<EventArgsInteger*>(args))
        Log::warn(QStringLiteral("The watch did not confirm its time; it is taken as found all the same."));
    // Confirmed or not, the time answer ends identification with the application state.
    reportDeviceState(DeviceStateApplication, QString());
}

void SerialWatchDriver::handleBlpEvent(int source, int event, QObject* args)
{
    // Only the query-info answer is handled here. Every other bootloader event belongs to the
    // update.
    if (event == M::MsgBlpQueryInfoCnf)
        bootloaderAnswered(args);
    else
        handleUpdateBlpEvent(source, event, args);
}

// Args of another type give an empty name. The name goes, in this priority, to a running check of
// the watch, then to a pending bootloader-name question, then becomes a failed update once
// identification is over, and only otherwise reaches onBootloaderAnswer.
void SerialWatchDriver::bootloaderAnswered(QObject* args)
{
    if (sysModsController)
        sysModsController->resetModules();
    const auto* answer = qobject_cast<EventArgsCheckOtherDevice*>(args);
    const QString name = answer ? answer->modelName : QString();
    if (_update->checkingWatch()) {
        _update->checkBootloader(name);
        return;
    }
    if (_update->askingBootloaderName()) {
        _update->bootloaderNameAnswered(name);
        return;
    }
    // After an update only the watch's own identity ends it well.
    if (!identificationPending) {
        sendToViews(A::ActionUpgradeFailed);
        sendToViews(A::ActionEnableAllComponents);
        return;
    }
    onBootloaderAnswer(name);
}

void SerialWatchDriver::onBootloaderAnswer(const QString&)
{
    // Nothing is reported for such a watch, yet the search must not keep its
    // port under identification for good.
    Q_EMIT identificationAbandoned();
}

void SerialWatchDriver::runRetryStep(RetryStep step)
{
    // Refused while a sync or an activity check runs. Transfer restarts the transfer after the
    // watch check; Check restarts the activity check.
    if (busySynchronizing())
        return;
    _update->verifyWatchThen(step == RetryStep::Transfer ? UpdateRoad::AfterCheck::Transfer
                                                         : UpdateRoad::AfterCheck::ActivityCheck);
}

// ---- synchronisation (SyncSession) ------------------------------------------

void SerialWatchDriver::syncData()
{
    // The public sync calls only forward to the session. For example, syncData(false, 0) tells it
    // an activity was a duplicate.
    _sync->syncData();
}

void SerialWatchDriver::syncData(bool uploaded, int serverId)
{
    _sync->activityAnswered(uploaded, serverId);
}

void SerialWatchDriver::syncDataFinal(bool ok)
{
    _sync->syncDataFinalAsked(ok);
}

void SerialWatchDriver::continueVelaUpload()
{
    _sync->dailyRecordAnswered();
}

void SerialWatchDriver::uploadActivity()
{
    _sync->loginConfirmed();
}

void SerialWatchDriver::showSyncDataResult()
{
    _sync->broadcastAnswered();
}

void SerialWatchDriver::syncEndedWithoutUploads()
{
    _sync->showSyncDataResult();
}

// When the wait after syncing ends, the result is shown, just as a sync without uploads shows it
// at once.
void SerialWatchDriver::_waitForDeviceRebootTimer_afterSyncing()
{
    _sync->showSyncDataResult();
}

bool SerialWatchDriver::isSyncRunning() const
{
    return _sync->running();
}

SerialWatchDriver::SyncRules SerialWatchDriver::syncRules() const
{
    return SyncRules();
}

bool SerialWatchDriver::skipsActivityOnDataError(int) const
{
    // No code skips an activity here, so during a sync every data error ends the sync as failed.
    return false;
}

// ---- firmware update: the version check and the check of the watch ---------

bool SerialWatchDriver::busySynchronizing() const
{
    // Busy means a sync or an activity check is running. Each update entry point returns early
    // when this is true, leaving only the warning.
    if (!_sync->running() && !_sync->checking())
        return false;
    Log::warn(QStringLiteral("An update was asked for while the watch is busy synchronizing."));
    return true;
}

void SerialWatchDriver::upgradeFirmware()
{
    if (busySynchronizing())
        return;
    if (!_checkModeSetByListRead)
        _preUpgradeCheck = true;
    // Each update starts fresh: no pending question and zero retries, so the retry limit counts
    // failures per update.
    _unsyncedUpdateAsked = false;
    _connectivityRetries = 0;
    _errorRetries = 0;
    _update->beginUpdate();
    Globals* globals = Globals::instance();
    // The shortcut is for images a developer put in the development folder for
    // this very model; the flag alone may come from another model's images.
    if (!globals->autoFirmwareCheck && _localFirmwareReady && globals->*_localFirmwareReady
        && _imagesFromDevelopmentFolder && QFileInfo(_appImagePath).isFile()) {
        // With automatic checks off, the platform's ready flag set, images taken from the
        // development folder and the app image present, the server is skipped and the check leads
        // straight to the transfer.
        _update->verifyWatchThen(UpdateRoad::AfterCheck::Transfer);
        return;
    }
    // When this platform names a package global, that file is deleted before the new version
    // check.
    if (_firmwareZipPath) {
        const QString package = globals->*_firmwareZipPath;
        if (!package.isEmpty() && QFileInfo::exists(package))
            QFile::remove(package);
    }
    EventArgsCheckUpgradeRequest request;
    // A forced update sends the fixed version string in place of the watch's own version.
    request.version = forceUpgrade ? QStringLiteral("1.01.01") : firmwareVersion;
    request.lang = globals->lang;
    request.deviceType = deviceType;
    sendToServers(A::ActionCheckFirmwareVersion, &request);
}

void SerialWatchDriver::checkDeviceEnvironmentBeforeUpgrade()
{
    // The offer was answered: the watch on the port may have been changed
    // at the cable's end while it waited.
    if (busySynchronizing())
        return;
    // The watch is checked first, then its activities.
    _update->verifyWatchThen(UpdateRoad::AfterCheck::ActivityCheck);
}

void SerialWatchDriver::checkEnvironmentNow()
{
    if (busySynchronizing())
        return;
    _unsyncedUpdateAsked = false;
    // Only a watch met in its bootloader goes without the check; one that
    // answered as an application may hold activities whatever version it gave.
    if (firmwareVersion.isEmpty() && !_identifiedByOwnCode) {
        extractFirmwarePackage();
        return;
    }
    // The session flag of the activity check comes from sessionBeforeActivityCheck, which is false
    // here.
    _sync->checkActivitiesBeforeUpgrade(sessionBeforeActivityCheck());
}

bool SerialWatchDriver::sessionBeforeActivityCheck() const
{
    return false;
}

void SerialWatchDriver::askUpdateWithUnsyncedActivities(int count)
{
    Log::info(QStringLiteral("The watch without a firmware version holds %1 activities; asking whether to update it.")
                  .arg(count));
    // Set before the question: the answer may come back inside it.
    _unsyncedUpdateAsked = true;
    // The activity count reaches the views in the question's args.
    EventArgsActivitySummary question;
    question.count = count;
    sendToViews(A::ActionAskUpdateWithUnsyncedActivities, &question);
}

void SerialWatchDriver::updateWithUnsyncedActivities()
{
    if (busySynchronizing())
        return;
    // Accepted only after askUpdateWithUnsyncedActivities and only once, since the flag is cleared
    // before going on. upgradeFirmware and checkEnvironmentNow also clear it.
    if (!_unsyncedUpdateAsked) {
        Log::warn(QStringLiteral("An update with unsynchronized activities was confirmed while none was asked; ignored."));
        return;
    }
    _unsyncedUpdateAsked = false;
    // The road of a watch without a version: unpacking, then the update; the
    // check for activities is done, the question may have waited long.
    _update->verifyWatchThen(UpdateRoad::AfterCheck::Unpack);
}

// ---- errors -----------------------------------------------------------------

void SerialWatchDriver::handleErrorMessage(int code, QString text)
{
    // The code is logged in hex. Families are tested in order: bootloader, agent, data, then the
    // single codes. A code matching no branch is dropped without a log line.
    const QString codeText = QString::number(code, 16);
    if (isBootloaderFailure(code)) {
        // Bootloader and agent failures share the retry counting and differ only in their log
        // prefix.
        countUpdateRetry("BLP", codeText, A::ActionAskUpgradeRetry);
    } else if (isAgentFailure(code)) {
        countUpdateRetry("DAP", codeText, A::ActionAskUpgradeRetry);
    } else if (isDataFailure(code)) {
        handleDataError(code, codeText, text);
    } else if (code == ErrBlpNoBootloader) {
        // No bootloader either: on first contact the port goes on to the band drivers;
        // after an update the watch did not come back.
        if (_update->checkingWatch()) {
            // Order matters: a running check and a pending name question take this error before
            // identification or a failed update can.
            _update->checkNoBootloader();
        } else if (_update->askingBootloaderName()) {
            _update->bootloaderNameAnswered(QString());
        } else if (identificationPending) {
            reportDeviceState(DeviceStateNoAnswer, QString());
        } else {
            sendToViews(A::ActionUpgradeFailed);
            sendToViews(A::ActionEnableAllComponents);
        }
    } else if (code == ErrBlpOtherBootloader) {
        _update->agentMetAnotherBootloader(text);
    } else if (code == ErrAppImageMissing) {
        Log::error(_updateFailedLogName + QStringLiteral(" failed due to error code(0x%1)").arg(codeText));
        // A missing application image ends the update at once, with no retry offered.
        stopUpdateRoad();
        if (sysModsController)
            sysModsController->resetModules();
        sendToViews(A::ActionUpgradeFailed);
        sendToViews(A::ActionEnableAllComponents);
    } else if (code == _unitErrorCode) {
        // The driver's own unit error abandons the sync and sends the code and text to the views.
        Log::error(_unitErrorLogName + QStringLiteral(" failed due to error code(0x%1)").arg(codeText));
        if (sysModsController)
            sysModsController->resetModules();
        _sync->abandon();
        EventArgsErrorInfo info;
        info.code = code;
        info.message = text;
        sendToViews(A::ActionDeviceError, &info);
        sendToViews(A::ActionEnableAllComponents);
    }
}

// Counts failures per update. Example with a limit of 3: the first and second failures offer a
// retry, and the third resets the count to 0 and reports exhaustion together with the limit.
void SerialWatchDriver::countUpdateRetry(const char* family, const QString& codeText, int retryAction)
{
    Log::error(QLatin1String(family) + QStringLiteral(" failed due to error code(0x%1)").arg(codeText));
    // A timer of the failed attempt must not act on the next one.
    stopUpdateRoad();
    if (sysModsController)
        sysModsController->resetModules();
    ++_errorRetries;
    if (_errorRetries < _errorRetryLimit) {
        // The bootloader's name first, where this update has not met it yet:
        // the retry's check knows the watch by it.
        if (retryAction == A::ActionAskUpgradeRetry && _update->askBootloaderNameBeforeRetry())
            return;
        // When no bootloader name is asked for first, the views get the retry question directly.
        sendToViews(retryAction);
        return;
    }
    _errorRetries = 0;
    EventArgsUpgradeRetry retry;
    retry.maxRetries = _errorRetryLimit;
    sendToViews(A::ActionUpgradeRetriesExhausted, &retry);
}

void SerialWatchDriver::logDataError(const QString& codeText, const QString& reason)
{
    Log::error(QStringLiteral("RCP failed due to error code(0x%1)").arg(codeText));
    if (!reason.isEmpty())
        Log::error(reason);
}

// Three cases. During an activity check, the error counts against the same limit and a check retry
// is offered. With neither a sync nor a check, it is only logged. During a sync, the sync ends as
// failed unless the head activity can be skipped.
void SerialWatchDriver::handleDataError(int code, const QString& codeText, const QString& reason)
{
    if (_sync->checking()) {
        _sync->endCheck();
        logDataError(codeText, reason);
        if (sysModsController)
            sysModsController->resetModules();
        ++_errorRetries;
        if (_errorRetries < _errorRetryLimit) {
            sendToViews(A::ActionAskUpgradeCheckRetry);
            return;
        }
        _errorRetries = 0;
        EventArgsUpgradeRetry retry;
        retry.maxRetries = _errorRetryLimit;
        sendToViews(A::ActionUpgradeRetriesExhausted, &retry);
        return;
    }
    if (!_sync->running()) {
        // Nothing of a sync or a check is waiting for it.
        logDataError(codeText, reason);
        // Modules are reset only when the hook claims the error, which it never does here.
        if (handleOwnDataError(code) && sysModsController)
            sysModsController->resetModules();
        return;
    }
    // A skip needs both this driver's rule for the code and a true return from skipHeadActivity.
    // Otherwise the sync fails.
    if (skipsActivityOnDataError(code) && _sync->skipHeadActivity())
        return;
    // The activity log is closed before the error is logged and the sync is finished as failed.
    _sync->closeActivityLog();
    logDataError(codeText, reason);
    if (sysModsController)
        sysModsController->resetModules();
    _sync->syncDataFinal(false);
}
