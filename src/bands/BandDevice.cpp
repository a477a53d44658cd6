/*
 * Drives a Vela or VelaX band on a serial port. It sends a framed probe, then a raw one, and sorts
 * each reply through BandReplies into this model's application or bootloader, another model, or no
 * band, then reports that as the device state. A firmware update validates the Intel HEX image,
 * probes again to confirm the same band is still on the port, sends the bootloader command, and
 * then runs a VelaDfuUart engine whose frames and result come back through handleMessage.
 * _bandState decides what a reply or an expiry of the one peer-acknowledgement timer means, so
 * each probe sets it before sending.
 */
#include "BandDevice.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "IntelHexInputStream.h"
#include "Log.h"
#include "MessageEnum.h"
#include "ModelTable.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "TimingProfile.h"
#include "UartManager.h"
#include "VelaDfuUart.h"

#include <QFile>
#include <QFileInfo>

namespace {

using E = ErrorCodes::Code;

// This relies on the order of the ErrorCodes enumerators: every code between the two ends of a
// range is retryable, so a code added inside a range becomes retryable too.
bool isRetryableError(int code)
{
    return (code >= E::ErrBlpWrongState && code <= E::ErrBlpAgentInfoFailed) || code == E::ErrBlpWriteFailed
        || (code >= E::ErrDapImageUnreadable && code <= E::ErrDapAppDownloadTimeout)
        || (code >= E::ErrConnectivityUpgradeTimeout && code <= E::ErrDapAppDownloadRejected);
}

// When there is no zero byte, the whole array is kept.
QByteArray cutAtNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// Single-shot: each wait runs only after an explicit start, which also supplies its interval.
void setUpTimer(QTimer& timer)
{
    // Intervals come from the timing profile when the timer starts.
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
}

} // namespace

namespace BandReplies {

bool startsWith(const QByteArray& payload, char first)
{
    return !payload.isEmpty() && payload.at(0) == first;
}

bool isTransferAck(const QByteArray& payload)
{
    return startsWith(payload, 'v');
}

QString identifyText(const QByteArray& payload)
{
    // The text starts after 11 16 n; a length beyond the payload takes what is
    // there, never the header bytes.
    const int n = payload.size() > 2 ? int(quint8(payload.at(2))) : 0;
    // Example: 11 16 05 'A' 'B' ',' '1' 00 gives n = 5. mid(3, 5) is "AB,1" plus the zero, and
    // cutting at the zero leaves "AB,1". A two-byte payload gives n = 0 and an empty text.
    return QString::fromLatin1(cutAtNul(payload.mid(3, n)));
}

bool bootloaderName(const QByteArray& payload, QString* name)
{
    // Needs at least 9 bytes and the fixed four header bytes before the length byte.
    if (payload.size() < 9 || payload.at(0) != char(0x90) || payload.at(1) != char(0x81) || payload.at(2) != 0x01
        || payload.at(3) != 0x02)
        return false;
    // The length byte is read as signed. A byte of 0x80 or above, for example 0xFF = -1, takes the
    // rest of the payload, which is still cut at its first zero.
    const int n = qint8(payload.at(4));
    *name = QString::fromLatin1(cutAtNul(n < 0 ? payload.mid(5) : payload.mid(5, n)));
    return true;
}

QString Reading::describe() const
{
    // The text serves log messages only. The application form adds the serial when one was read.
    if (bootloader)
        return QStringLiteral("a band's bootloader answers as \"%1\"").arg(model);
    QString text = QStringLiteral("a band in its application answers as \"%1\"").arg(model);
    if (!serial.isEmpty())
        text += QStringLiteral(", serial \"%1\"").arg(serial);
    return text;
}

namespace {

// A Vela's answers carry no name: its application starts its framed answer
// with F0, its bootloader acknowledges the transfer frame.
Reading readVela(Probe probe, const QByteArray& payload)
{
    Reading reading;
    // The own model is not compared here: any framed answer starting with F0 is this family's
    // application. Code and serial stay empty, and only the fixed name is set.
    if (probe == Probe::Framed && startsWith(payload, char(0xF0)))
        reading.kind = Reading::OwnApplication;
    else if (probe == Probe::Raw && isTransferAck(payload))
        reading.kind = Reading::OwnBootloader;
    else
        return reading;
    // The bootloader flag follows only from which probe was answered.
    reading.bootloader = probe == Probe::Raw;
    reading.model = QStringLiteral("Vela");
    return reading;
}

// A VelaX's application gives its identity, its bootloader its name; a
// Vela's answers and every other name are another model.
Reading readVelaX(Probe probe, const QByteArray& payload, const QString& own)
{
    Reading reading;
    reading.bootloader = probe == Probe::Raw;
    QString name;
    // An F0 framed answer is a Vela's application, which is another model for this family.
    if (probe == Probe::Framed && startsWith(payload, char(0xF0))) {
        reading.kind = Reading::OtherModel;
        reading.model = QStringLiteral("Vela");
    } else if (probe == Probe::Framed && payload.size() >= 2 && payload.at(0) == 0x11 && payload.at(1) == 0x16) {
        // The identity is comma-separated as model, version, serial. split always yields at least
        // the model, and missing later fields come out empty.
        const QStringList items = identifyText(payload).split(QLatin1Char(','));
        reading.model = items.at(0);
        reading.version = items.value(1);
        reading.serial = items.value(2);
        // Compared with the caller's own name, which for the framed probe is the model code (see
        // readReply).
        reading.kind = reading.model == own ? Reading::OwnApplication : Reading::OtherModel;
        reading.code = reading.model;
    } else if (probe == Probe::Raw && isTransferAck(payload)) {
        // A nameless 'v' acknowledgement counts as a Vela's bootloader, so it is another model
        // here.
        reading.kind = Reading::OtherModel;
        reading.model = QStringLiteral("Vela");
    } else if (probe == Probe::Raw && bootloaderName(payload, &name)) {
        reading.model = name;
        reading.kind = name == own ? Reading::OwnBootloader : Reading::OtherModel;
        reading.code = name;
    } else {
        // A fresh Reading is returned, so the bootloader flag set above does not carry into a
        // NoBand result.
        return Reading();
    }
    return reading;
}

} // namespace

Reading read(Family family, Probe probe, const QByteArray& payload, const QString& ownModel)
{
    return family == Family::Vela ? readVela(probe, payload) : readVelaX(probe, payload, ownModel);
}

QString otherFamilyReading(Family family, Probe probe, const QByteArray& payload)
{
    const Family other = family == Family::Vela ? Family::VelaX : Family::Vela;
    // The other family's rules are used with no own name, so a named reply can never count as own.
    // The result only labels a log line.
    const Reading reading = read(other, probe, payload, QString());
    if (reading.kind == Reading::NoBand)
        return QString();
    return QStringLiteral("read by the %1 family's rules: %2")
        .arg(other == Family::Vela ? QStringLiteral("Vela") : QStringLiteral("VelaX"), reading.describe());
}

} // namespace BandReplies

QByteArray BandDevice::framedProbe()
{
    return QByteArrayLiteral("\xCA\xFF");
}

QByteArray BandDevice::rawProbe()
{
    // The literal keeps its embedded zero bytes, so every byte of it is sent.
    return QByteArrayLiteral("vela\x02\x00\x00\x00\xCA\x00\xCA\xF0");
}

QByteArray BandDevice::enterBootloader()
{
    return QByteArrayLiteral("\x15\xFF");
}

BandDevice::BandDevice(const Model& model)
    : _model(model)
{
    deviceType = model.deviceType;
    // Without a table row, the identity fields keep whatever values they had.
    if (const ModelInfo* row = ModelTable::byType(model.deviceType)) {
        modelCode = QLatin1String(row->modelCode);
        modelName = QLatin1String(row->modelName);
        deviceName = QLatin1String(row->className);
    }
    for (QTimer* timer : {&_waitForStartTimer, &_t602WaitForPeerAckTimer, &_waitForBootloaderReadyTimer,
                          &_waitForRestartTransferring})
        setUpTimer(*timer);
    connect(&_t602WaitForPeerAckTimer, &QTimer::timeout, this,
            &BandDevice::_t602WaitForPeerAckTimer_onExpiryGenericHandler);
    connect(&_waitForBootloaderReadyTimer, &QTimer::timeout, this, &BandDevice::_waitForBootloaderReadyTimer_onExpiry);
    connect(&_waitForRestartTransferring, &QTimer::timeout, this, &BandDevice::_waitForRestartTransferring_onExpiry);
}

BandDevice::~BandDevice()
{
    // Timers are stopped and disconnected first, so no expiry reaches this object while it is
    // being torn down. The transfer engine is released last.
    for (QTimer* timer : {&_waitForStartTimer, &_t602WaitForPeerAckTimer, &_waitForBootloaderReadyTimer,
                          &_waitForRestartTransferring}) {
        timer->stop();
        timer->disconnect(this);
    }
    stopDfuTransfer();
}

// ---- Opening and detection --------------------------------------------------

void BandDevice::createSysModController(const QSerialPortInfo& port, bool noProbe)
{
    // No controller is created on failure. The probe and transfer steps check for a null
    // controller and then do nothing.
    if (!openPort(port, _model.openBaudRate)) {
        reportBand(DeviceStateNoAnswer);
        return;
    }
    sysModsController = new SysModsController(this, uartManager);
    sysModsController->setUartTarget(SysModsEnum::ModuleVelaCup);
    connect(sysModsController, &SysModsController::errorMessage, this, &BandDevice::handleErrorMessage);
    // With noProbe, the port opens without starting the detection delay.
    if (!noProbe)
        _waitForStartTimer.start(TimingProfile::current().bandStartDelay);
}

void BandDevice::listenToBandFraming(int baudRate)
{
    // Probes and the bootloader command use ProbeBaudRate, while the raw probe and the transfer
    // use TransferBaudRate, so each sender sets the rate it needs.
    uartManager->setBaudRate(baudRate);
    sysModsController->setUartTarget(SysModsEnum::ModuleVelaCup);
    sysModsController->setVelaCupTarget(SysModsEnum::EndpointVelaCup);
}

void BandDevice::sendFramed(const QByteArray& payload)
{
    EventArgsCupDataReq request;
    request.payload = payload;
    request.length = payload.size();
    send(SysModsEnum::ModuleVelaCup, MessageEnum::MsgCupDataReq, &request);
}

void BandDevice::sendStartProbe()
{
    // The start delay also serves the check of a band on a port that opened again.
    sendFramedProbe(_bandState == BandCheckWaiting ? BandCheckFramed : BandFramedProbeSent);
}

void BandDevice::sendBootloaderProbe()
{
    sendRawProbe(BandRawProbeSent);
}

void BandDevice::sendFramedProbe(int state)
{
    if (!sysModsController)
        return;
    listenToBandFraming(ProbeBaudRate);
    // The state is set before sending, so a reply that arrives at once is read against this probe.
    _bandState = state;
    sendFramed(framedProbe());
    // peerAckWait points at a TimingProfile field chosen per model. It is read at each start, so a
    // changed profile takes effect on the next probe.
    _t602WaitForPeerAckTimer.start(TimingProfile::current().*_model.peerAckWait);
}

void BandDevice::sendRawProbe(int state)
{
    if (!sysModsController)
        return;
    _t602WaitForPeerAckTimer.stop();
    // The raw probe is a transfer frame: it bypasses the band framing, the answer comes through it.
    listenToBandFraming(TransferBaudRate);
    _bandState = state;
    EventArgsUartDataReq probe;
    probe.data = rawProbe();
    probe.length = probe.data.size();
    // Sent straight to the UART module, outside the band framing.
    send(SysModsEnum::ModuleUart, MessageEnum::MsgUartDataReq, &probe);
    _t602WaitForPeerAckTimer.start(TimingProfile::current().*_model.peerAckWait);
}

void BandDevice::_t602WaitForPeerAckTimer_onExpiryGenericHandler()
{
    // Each silence leads to the next step: framed then raw in a search, framed then raw in a
    // pre-bootloader check, raw then framed in a restart check. A second silence ends the search
    // as no answer, or the check as another band.
    switch (_bandState) {
    case BandFramedProbeSent:
        sendBootloaderProbe();
        break;
    case BandRawProbeSent:
        reportBand(DeviceStateNoAnswer);
        break;
    case BandCheckFramed:
        sendRawProbe(BandCheckRaw);
        break;
    case BandCheckRestart:
        sendFramedProbe(BandCheckRestartFramed);
        break;
    case BandCheckRaw:
    case BandCheckRestartFramed:
        bandIsAnother(notShown());
        break;
    default:
        break;
    }
}

void BandDevice::handleIdentifyReply(const EventArgsCupDataInd* reply)
{
    // Idle (reported) and updating bands take no probe replies.
    switch (_bandState) {
    case BandFramedProbeSent:
        handleFramedProbeReply(reply->payload);
        break;
    case BandRawProbeSent:
        handleRawProbeReply(reply->payload);
        break;
    case BandCheckFramed:
    case BandCheckRaw:
    case BandCheckRestart:
    case BandCheckRestartFramed:
        checkReply(reply->payload);
        break;
    default:
        break;
    }
}

void BandDevice::reportBand(int state, const QString& code)
{
    // The wait is stopped and the state set to idle before reporting, so a late reply or expiry is
    // ignored afterwards.
    _t602WaitForPeerAckTimer.stop();
    _bandState = BandIdle;
    reportDeviceState(state, code);
}

// ---- Module bus ---------------------------------------------------------------

void BandDevice::handleMessage(int source, int message, QObject* args)
{
    switch (source) {
    case SysModsEnum::EndpointVelaCup:
        if (auto* reply = qobject_cast<EventArgsCupDataInd*>(args))
            handleIdentifyReply(reply);
        else
            Log::error(QStringLiteral("%1: a band reply without its payload dropped.").arg(deviceName));
        break;
    case SysModsEnum::EndpointDfu:
        // The progress code first, then the object's class.
        if (message == MessageEnum::MsgUpgradeProgressInd) {
            if (auto* progress = qobject_cast<EventArgsUpgradeProgressInc*>(args))
                reportUpgradeProgress(progress->bytes);
        } else if (auto* frame = qobject_cast<EventArgsUartDataReq*>(args)) {
            // Frames produced by the transfer engine go to the UART module unchanged.
            send(SysModsEnum::ModuleUart, MessageEnum::MsgUartDataReq, frame);
        } else if (auto* result = qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args)) {
            handleDfuDownloadResult(result->ok);
        }
        break;
    case SysModsEnum::EndpointDfuInput:
        // Port bytes reach the engine only while one exists; between cycles they are dropped.
        if (_dfuUart)
            _dfuUart->handleUartData(source, message, args);
        break;
    default:
        break;
    }
}

// ---- Firmware update ------------------------------------------------------------

QString BandDevice::imagePath() const
{
    // Both the path and the ready flag come through member pointers into Globals chosen per model.
    return Globals::instance()->*_model.imagePath;
}

bool BandDevice::imageReady() const
{
    return Globals::instance()->*_model.imageReady;
}

void BandDevice::removeStaleImage()
{
    // Every update downloads the image anew; a local development image stays.
    if (!imageReady() && QFileInfo::exists(imagePath()))
        QFile::remove(imagePath());
}

void BandDevice::upgradeFirmware()
{
    _transferRetries = 0;
    _errorRetries = 0;
    _bandState = BandUpgrade;
    // Only with automatic checking off and a ready image on disk does the update skip askForUpdate
    // and start at once.
    if (!Globals::instance()->autoFirmwareCheck && imageReady() && QFileInfo::exists(imagePath())) {
        prepareFirmwareInfoThenStart();
        return;
    }
    askForUpdate();
}

void BandDevice::runRetryStep(RetryStep)
{
    // Every retry, whatever its step, starts the whole cycle again from the image check.
    prepareFirmwareInfoThenStart();
}

void BandDevice::prepareFirmwareInfoThenStart()
{
    Log::info(QLatin1String(_model.startLog));
    // A new cycle: nothing of an earlier one may fire into it.
    stopUpdateTimers();
    stopDfuTransfer();
    _bandState = BandUpgrade;
    _progressDone = 0;
    _progressTotal = 0;
    sendToViews(ActionsEnum::ActionShowProgress);
    EventArgsUpgradeProgress start;
    sendToViews(ActionsEnum::ActionUpgradeProgress, &start);

    const QString path = imagePath();
    if (!QFileInfo::exists(path)) {
        handleErrorMessage(ErrorCodes::ErrAppImageMissing, QString());
        return;
    }
    int size = 0;
    {
        IntelHexInputStream hex(path);
        hex.scan();
        // An image that fails its checks counts as size 0 and is handled like a missing one.
        size = hex.isValid() ? hex.imageSize() : 0;
    }
    if (size <= 0) {
        // Nothing goes to the band for an image that failed its checks.
        Log::error(QStringLiteral("The band image ") + path + QStringLiteral(" is not a valid Intel HEX image."));
        handleErrorMessage(ErrorCodes::ErrAppImageMissing, QString());
        return;
    }
    // _progressTotal was zeroed above, so the total equals the image size, say 120000 bytes.
    // Progress bytes are summed against it.
    _progressTotal += size;
    verifyBandThenEnterBootloader();
}

void BandDevice::verifyBandThenEnterBootloader()
{
    _unnamedAnswer = QByteArray();
    // Read once, because its answer decides both branches below.
    const bool reopened = takePortOpenedAgain();
    // Without a live port or a controller there is nothing to probe, so the check is skipped.
    if ((!reopened && isPortLost()) || !uartManager || !sysModsController) {
        sendEnterBootloader();
        return;
    }
    if (reopened) {
        // As for a band just plugged in: probed after the start delay.
        _bandState = BandCheckWaiting;
        // After the delay, sendStartProbe finds BandCheckWaiting and sends the check's framed
        // probe.
        _waitForStartTimer.start(TimingProfile::current().bandStartDelay);
        return;
    }
    // The check asks in the same order as a search: framed first, raw on no answer.
    sendFramedProbe(BandCheckFramed);
}

void BandDevice::verifyBandThenRestartTransfer()
{
    _unnamedAnswer = QByteArray();
    // The failed engine is released before probing, so nothing of it stays routed during the
    // check.
    stopDfuTransfer();
    if (isPortLost() || !uartManager || !sysModsController) {
        startDfuTransfer();
        return;
    }
    // The restart check reverses the order: raw first, then framed on no answer.
    sendRawProbe(BandCheckRestart);
}

BandReplies::Reading BandDevice::readReply(BandReplies::Probe probe, const QByteArray& payload) const
{
    // Framed answers are compared with the model code and bootloader answers with the model name,
    // matching what each kind of reply carries.
    return BandReplies::read(_model.family, probe, payload,
                             probe == BandReplies::Probe::Framed ? modelCode : modelName);
}

void BandDevice::handleFramedProbeReply(const QByteArray& payload)
{
    const BandReplies::Reading reading = readReply(BandReplies::Probe::Framed, payload);
    switch (reading.kind) {
    case BandReplies::Reading::OwnApplication:
        takeIdentity(reading);
        reportBand(DeviceStateApplication);
        break;
    case BandReplies::Reading::OtherModel:
        reportBand(DeviceStateOtherModel, reading.code);
        break;
    // Nothing recognised: the raw probe is tried before giving up.
    default:
        sendBootloaderProbe();
        break;
    }
}

void BandDevice::handleRawProbeReply(const QByteArray& payload)
{
    const BandReplies::Reading reading = readReply(BandReplies::Probe::Raw, payload);
    switch (reading.kind) {
    case BandReplies::Reading::OwnBootloader:
        reportBand(DeviceStateBootloader);
        break;
    case BandReplies::Reading::OtherModel:
        reportBand(DeviceStateOtherModel, reading.code);
        break;
    default:
        reportBand(DeviceStateNoAnswer);
        break;
    }
}

void BandDevice::checkReply(const QByteArray& payload)
{
    // The restart check's first probe is raw, so BandCheckRestart is read with raw rules, as is
    // BandCheckRaw.
    const bool raw = _bandState == BandCheckRaw || _bandState == BandCheckRestart;
    // Read as the search's probe reads it: what it would not take as this
    // band is not this band here either.
    const BandReplies::Reading reading =
        readReply(raw ? BandReplies::Probe::Raw : BandReplies::Probe::Framed, payload);
    switch (reading.kind) {
    case BandReplies::Reading::OwnBootloader:
        // A bootloader reply carries no serial, so its own name is enough.
        bandIsThisOne();
        return;
    case BandReplies::Reading::OwnApplication:
        // A band that gave no serial (a Vela, or one met in its bootloader) is told by its model alone.
        if (serialNumber.isEmpty() || reading.serial == serialNumber)
            bandIsThisOne();
        else
            bandIsAnother(reading.describe());
        return;
    case BandReplies::Reading::OtherModel:
        bandIsAnother(reading.describe());
        return;
    case BandReplies::Reading::NoBand:
        break;
    }
    // The search would ask its other probe: so does the check, and after
    // both the band is not shown.
    _unnamedAnswer = payload;
    // The unnamed answer and its probe are kept, so the final message can show the bytes and
    // another family's reading of them.
    _unnamedProbe = raw ? BandReplies::Probe::Raw : BandReplies::Probe::Framed;
    // The first probe of a check moves on to the other one; an unrecognised answer to the second
    // means another band.
    if (_bandState == BandCheckFramed)
        sendRawProbe(BandCheckRaw);
    else if (_bandState == BandCheckRestart)
        sendFramedProbe(BandCheckRestartFramed);
    else
        bandIsAnother(notShown());
}

QString BandDevice::notShown() const
{
    // A null answer means no payload was kept since the check began, only silence.
    if (_unnamedAnswer.isNull())
        return QStringLiteral("nothing answers");
    // What the other family would make of it goes beside the bytes, as a hint only.
    QString shown = QString::fromLatin1(_unnamedAnswer.left(16).toHex(' '));
    const QString reading = BandReplies::otherFamilyReading(_model.family, _unnamedProbe, _unnamedAnswer);
    if (!reading.isEmpty())
        shown += QStringLiteral("; ") + reading;
    return QStringLiteral("an answer that names no %1 (%2)").arg(modelName, shown);
}

void BandDevice::bandIsThisOne()
{
    // The check's pending wait is stopped, so its expiry cannot call bandIsAnother after this
    // success.
    _t602WaitForPeerAckTimer.stop();
    Log::info(QStringLiteral("The band on the serial port(") + portName
              + QStringLiteral(") is the one being updated; the update goes on."));
    // A band that stayed in its application takes the restart as before: it
    // fails there again, and the retry box follows.
    const bool restart = _bandState == BandCheckRestart || _bandState == BandCheckRestartFramed;
    _bandState = BandUpgrade;
    if (sysModsController)
        sysModsController->resetModules();
    if (restart)
        startDfuTransfer();
    else
        sendEnterBootloader();
}

void BandDevice::bandIsAnother(const QString& answer)
{
    Log::error(QStringLiteral("The band on the serial port(") + portName
               + QStringLiteral(") cannot be shown to be the one being updated (") + answer
               + QStringLiteral("); the update ends."));
    _t602WaitForPeerAckTimer.stop();
    stopUpdateTimers();
    stopDfuTransfer();
    _bandState = BandIdle;
    // The transfer count is reset, so a new update starts its restarts from zero.
    _transferRetries = 0;
    if (sysModsController)
        sysModsController->resetModules();
    // Whatever is there is the search's: it is probed afresh, and this driver
    // goes at the next listing, as for a band that went.
    if (uartManager)
        uartManager->giveUpDevice();
    // The views learn of the failure and get their controls enabled again.
    sendToViews(ActionsEnum::ActionUpgradeFailed);
    sendToViews(ActionsEnum::ActionEnableAllComponents);
}

void BandDevice::sendEnterBootloader()
{
    if (!sysModsController)
        return;
    listenToBandFraming(ProbeBaudRate);
    sendFramed(enterBootloader());
    // The command has no answer: the transfer's acknowledgements decide.
    _waitForBootloaderReadyTimer.start(TimingProfile::current().bandBootloaderReady);
}

void BandDevice::_waitForBootloaderReadyTimer_onExpiry()
{
    startDfuTransfer();
}

void BandDevice::startDfuTransfer()
{
    if (!sysModsController)
        return;
    // Rate and routing change before the old engine goes and the new one starts, so the new engine
    // receives the port's bytes from its first frame on.
    uartManager->setBaudRate(TransferBaudRate);
    // Every byte from the port now goes to the transfer engine, unframed.
    sysModsController->setUartTarget(SysModsEnum::EndpointDfuInput);
    stopDfuTransfer();
    auto* engine = new VelaDfuUart(false);
    _dfuUart = engine;
    // The engine's frames enter the module bus through the controller's event handler.
    connect(engine, &VelaDfuUart::transferData, sysModsController, &SysModsController::handleEvent);
    engine->startTransfer(imagePath());
}

void BandDevice::stopDfuTransfer()
{
    if (!_dfuUart)
        return;
    VelaDfuUart* engine = _dfuUart;
    // Cleared before deletion is queued, so handleMessage stops feeding port bytes to this engine
    // at once.
    _dfuUart = nullptr;
    // Disconnected at once, so a frame the engine emits before it is deleted no longer reaches the
    // controller.
    if (sysModsController)
        disconnect(engine, &VelaDfuUart::transferData, sysModsController, &SysModsController::handleEvent);
    // The engine may be inside its own emission (its result).
    engine->deleteLater();
}

void BandDevice::_waitForRestartTransferring_onExpiry()
{
    verifyBandThenRestartTransfer();
}

void BandDevice::handleDfuDownloadResult(bool ok)
{
    // One result per engine: it is released whatever it reported.
    stopDfuTransfer();
    if (ok) {
        // A pending restart is cancelled and the modules reset before the views hear of success.
        _waitForRestartTransferring.stop();
        if (sysModsController)
            sysModsController->resetModules();
        _bandState = BandIdle;
        sendToViews(ActionsEnum::ActionFirmwareUpdateDone);
        return;
    }
    // With MaxTransferRetries at N, failures 1 to N-1 restart after bandTransferRestart. Failure N
    // resets the count and reports an error.
    if (++_transferRetries < MaxTransferRetries) {
        // A silent restart, without a new bootloader command.
        _progressDone = 0;
        // On expiry the band is probed again before the transfer restarts
        // (verifyBandThenRestartTransfer).
        _waitForRestartTransferring.start(TimingProfile::current().bandTransferRestart);
        return;
    }
    _transferRetries = 0;
    handleErrorMessage(ErrorCodes::ErrConnectivityUpgradeTimeout, QStringLiteral("Upgrade Connectivity Firmware Timeout."));
}

void BandDevice::reportUpgradeProgress(int bytes)
{
    // Progress bytes add up over one transfer; the done count is reset on every restart.
    _progressDone += bytes;
    EventArgsUpgradeProgress progress;
    progress.done = _progressDone;
    progress.total = _progressTotal;
    sendToViews(ActionsEnum::ActionUpgradeProgress, &progress);
}

void BandDevice::stopUpdateTimers()
{
    // A check's probe or start delay of an earlier cycle ends too.
    _t602WaitForPeerAckTimer.stop();
    _waitForStartTimer.stop();
    _waitForBootloaderReadyTimer.stop();
    _waitForRestartTransferring.stop();
}

void BandDevice::retryOrGiveUp()
{
    // The counter spans the whole update, zeroed in upgradeFirmware. Below MaxErrorRetries the
    // views ask whether to retry; at the limit they are told the retries are spent, and the count
    // starts again.
    if (++_errorRetries < MaxErrorRetries) {
        sendToViews(ActionsEnum::ActionAskUpgradeRetry);
        return;
    }
    _errorRetries = 0;
    EventArgsUpgradeRetry limit;
    limit.maxRetries = MaxErrorRetries;
    sendToViews(ActionsEnum::ActionUpgradeRetriesExhausted, &limit);
}

void BandDevice::handleErrorMessage(int code, QString)
{
    // The text is neither shown nor logged.
    if (isRetryableError(code)) {
        if (sysModsController)
            sysModsController->resetModules();
        retryOrGiveUp();
    } else if (code == ErrorCodes::ErrBlpNoBootloader) {
        // Reported directly, without the idle reset that reportBand does.
        reportDeviceState(DeviceStateNoAnswer, QString());
    } else if (code == ErrorCodes::ErrAppImageMissing) {
        // The update ends at once: no retry is offered for a missing or invalid image.
        if (sysModsController)
            sysModsController->resetModules();
        sendToViews(ActionsEnum::ActionUpgradeFailed);
        sendToViews(ActionsEnum::ActionEnableAllComponents);
    }
}
