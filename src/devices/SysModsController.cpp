/*
 * Builds a set of protocol modules for one device and routes every transfer event among them and
 * the device. The constructor creates each module and connects its transferData straight to
 * handleEvent, and also connects errorMessage for the modules created with withErrors true. The
 * device's own transferData goes to the same handler. handleEvent dispatches by target: module ids
 * go to that module, and ids in the endpoint range go to the device's handleMessage. The UART
 * module exists only when a UartManager was given, so each of its uses checks for null.
 */
#include "SysModsController.h"

#include "BaseDevice.h"
#include "Log.h"
#include "ModelTable.h"
#include "QuorvaLogger.h"
#include "SysModBlp.h"
#include "SysModCup.h"
#include "SysModDap.h"
#include "SysModLocalFile.h"
#include "SysModPcp.h"
#include "SysModRcp.h"
#include "SysModUart.h"
#include "SysModVelaCup.h"
#include "SysModsEnum.h"

SysModsController::SysModsController(BaseDevice* device, UartManager* uartManager)
    : device(device)
{
    // The device may be null; the modules still work, but handleEvent then drops endpoint targets
    // instead of passing them on.
    if (device)
        connect(device, &BaseDevice::transferData, this, &SysModsController::handleEvent, Qt::DirectConnection);
    cup = new SysModCup();
    // Cup, VelaCup and UART are connected for transfers only, so they never reach this
    // controller's errorMessage.
    connectModule(cup, false);
    velaCup = new SysModVelaCup();
    connectModule(velaCup, false);
    if (uartManager) {
        uart = new SysModUart(uartManager);
        connectModule(uart, false);
    }
    blp = new SysModBlp();
    connectModule(blp, true);
    dap = new SysModDap();
    connectModule(dap, true);
    pcp = new SysModPcp();
    connectModule(pcp, true);
    rcp = new SysModRcp();
    connectModule(rcp, true);
    // The prefix is derived from the device's class chain before the module is created, so a null
    // device gets the fallback prefix.
    localFile = new SysModLocalFile(localFilePrefix(device));
    connectModule(localFile, true);
}

SysModsController::~SysModsController()
{
    if (device)
        disconnect(device, &BaseDevice::transferData, this, &SysModsController::handleEvent);
    releaseModule(cup, false);
    cup = nullptr;
    releaseModule(velaCup, false);
    velaCup = nullptr;
    if (uart)
        releaseModule(uart, false);
    uart = nullptr;
    releaseModule(blp, true);
    blp = nullptr;
    releaseModule(dap, true);
    dap = nullptr;
    releaseModule(pcp, true);
    pcp = nullptr;
    releaseModule(rcp, true);
    rcp = nullptr;
    releaseModule(localFile, true);
    localFile = nullptr;
}

QString SysModsController::localFilePrefix(const QObject* device)
{
    QStringList hierarchy;
    // The walk goes from the most derived class up to QObject, so a subclass comes before its
    // platform class and is looked up first.
    for (const QMetaObject* meta = device ? device->metaObject() : nullptr; meta; meta = meta->superClass())
        hierarchy.append(QLatin1String(meta->className()));
    return localFilePrefixForHierarchy(hierarchy);
}

QString SysModsController::localFilePrefixForHierarchy(const QStringList& classNames)
{
    // The nearest class the model table knows decides, so a variant records
    // under its own prefix or under its platform's.
    for (const QString& name : classNames) {
        if (const ModelInfo* model = ModelTable::byClassName(name))
            return QLatin1String(model->replayPrefix);
    }
    // Used when no class in the chain is in the model table, including when the list is empty.
    return QStringLiteral("TessorArda_");
}

void SysModsController::connectModule(SysModBase* module, bool withErrors)
{
    // With a direct connection, handleEvent runs inside the emit, in the emitting thread, so
    // routing finishes before the module's emit returns.
    connect(module, &SysModBase::transferData, this, &SysModsController::handleEvent, Qt::DirectConnection);
    if (withErrors)
        connect(module, &SysModBase::errorMessage, this, &SysModsController::handleErrorMessage, Qt::DirectConnection);
}

void SysModsController::releaseModule(SysModBase* module, bool withErrors)
{
    disconnect(module, &SysModBase::transferData, this, &SysModsController::handleEvent);
    if (withErrors)
        disconnect(module, &SysModBase::errorMessage, this, &SysModsController::handleErrorMessage);
    // The controller owns each module; disconnecting first means no signal can reach this
    // controller from a module being deleted.
    delete module;
}

void SysModsController::setCupTarget(int target)
{
    cup->target = target;
}

void SysModsController::setVelaCupTarget(int target)
{
    velaCup->target = target;
}

void SysModsController::setUartTarget(int target)
{
    if (uart)
        uart->target = target;
}

void SysModsController::setRcpTarget(int target)
{
    rcp->target = target;
}

void SysModsController::setLocalFileTarget(int target)
{
    localFile->target = target;
}

void SysModsController::resetModules()
{
    blp->stop();
    dap->reset();
    pcp->reset();
    rcp->reset();
    // Outgoing cup frames go back to the PCP endpoint, whatever target the last phase had set.
    cup->target = SysModsEnum::EndpointPcp;
    // A frame half received belongs to the phase that has just ended.
    cup->resetReceiver();
}

void SysModsController::handleEvent(int target, int message, QObject* args)
{
    switch (target) {
    case SysModsEnum::ModuleUart:
        if (uart)
            uart->handleEvent(target, message, args);
        else
            Log::error(QStringLiteral("There's no UART management."));
        break;
    case SysModsEnum::ModuleLocalFile:
        localFile->handleEvent(target, message, args);
        break;
    case SysModsEnum::ModuleCup:
        cup->handleEvent(target, message, args);
        break;
    case SysModsEnum::ModuleBlp:
        blp->handleEvent(target, message, args);
        break;
    case SysModsEnum::ModuleDap:
        dap->handleEvent(target, message, args);
        break;
    case SysModsEnum::ModulePcp:
        pcp->handleEvent(target, message, args);
        break;
    case SysModsEnum::ModuleRcp:
        rcp->handleEvent(target, message, args);
        break;
    case SysModsEnum::ModuleVelaCup:
        velaCup->handleEvent(target, message, args);
        break;
    default:
        // A target outside both the module ids and the endpoint range is dropped without a log
        // line.
        if (target >= SysModsEnum::EndpointFirst && target <= SysModsEnum::EndpointLast && device)
            device->handleMessage(target, message, args);
        break;
    }
}

void SysModsController::handleErrorMessage(int code, QString text)
{
    // Relays module errors unchanged, so listeners need only connect to the controller.
    Q_EMIT errorMessage(code, text);
}
