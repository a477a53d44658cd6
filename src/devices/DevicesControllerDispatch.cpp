// The request dispatch of the devices controller: one row per action.
#include "DevicesController.h"

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"

namespace {
using A = ActionsEnum;
} // namespace

// One entry of the dispatch table. findRow matches on the action alone and stops at the first hit,
// so if two rows share an action only the earlier one ever runs.
struct DevicesController::DispatchRow
{
    // dispatch turns Current into currentDevice(true), CurrentWithoutReplay into
    // currentDevice(false) and Filed into filedDevice(). None skips the lookup and runs the row at
    // once with a null driver.
    enum class Lookup {
        None,                 // no driver is needed
        Current,              // the replay driver in local-file mode, else the filed one
        CurrentWithoutReplay, // the filed driver, also in local-file mode
        Filed,                // the driver filed under the current port
    };
    // What the views get when no driver is found, so the main window, which
    // disabled itself for the request, is enabled again.
    enum class NoDriverAnswer {
        // Only the row's log line is written, and only if the row has one. The views get no
        // answer.
        Nothing,
        SyncFailed,   // views 54 {added 0, total 0}
        UpdateFailed, // views 108, then 89
        EnableAll,    // views 89
    };
    using Run = void (*)(DevicesController& controller, BaseDevice* driver, QObject* args);

    // An ActionsEnum value, compared with == by findRow.
    int action;
    Lookup lookup;
    // Called with a null driver only on None rows. Every other row runs only after dispatch has
    // found a driver, so those functions dereference it without a check.
    Run run;
    // Null on the None rows and on the upgrade-check retry row. A null text skips the log line but
    // not the row's answer to the views.
    const char* noDriverText;
    // Read only when the lookup found no driver and the upgrade-firmware shortcut in dispatch did
    // not apply.
    NoDriverAnswer noDriverAnswer;
};

namespace {

using Row = DevicesController::DispatchRow;
using L = Row::Lookup;
using N = Row::NoDriverAnswer;

// Sends to the views controller through the controller's own signal. args defaults to null for
// answers that carry no payload.
void toViews(DevicesController& c, int action, QObject* args = nullptr)
{
    Q_EMIT c.controllersCommunication(ControllersEnum::ControllerViews, action, args);
}

// These adapters fit one BaseDevice call each to the Run signature. They ignore the controller and
// args.
void uploadActivity(DevicesController&, BaseDevice* d, QObject*) { d->uploadActivity(); }
void failSync(DevicesController&, BaseDevice* d, QObject*) { d->syncDataFinal(false); }
void checkEnvironment(DevicesController&, BaseDevice* d, QObject*) { d->checkDeviceEnvironmentBeforeUpgrade(); }
void prepareFirmware(DevicesController&, BaseDevice* d, QObject*) { d->prepareFirmwareInfoThenStart(); }
void continueDailyUpload(DevicesController&, BaseDevice* d, QObject*) { d->continueVelaUpload(); }
void showResult(DevicesController&, BaseDevice* d, QObject*) { d->showSyncDataResult(); }

// The retry box asks the user to check the connection: the driver meets a
// watch plugged back in on the port its loss closed.
void retryUpgrade(DevicesController&, BaseDevice* d, QObject*)
{
    // The step tells the driver where the retry starts again. The check-retry row below passes
    // RetryStep::Check instead.
    d->retryUpgrade(BaseDevice::RetryStep::Transfer);
}

void retryUpgradeCheck(DevicesController&, BaseDevice* d, QObject*)
{
    d->retryUpgrade(BaseDevice::RetryStep::Check);
}

} // namespace

// Texts are the log lines written when no driver takes the request.
static const Row kDispatch[] = {
    {A::ActionValidateAccountSucceeded, L::Current, uploadActivity,
     "There's no connected device in validate success.", N::SyncFailed},
    {A::ActionValidateAccountFailed, L::Current, failSync, "There's no connected device in validating failed.",
     N::SyncFailed},
    {A::ActionValidateSocialLoginSucceeded, L::Current, uploadActivity,
     "There's no connected device in social validating success.", N::SyncFailed},
    {A::ActionValidateSocialLoginFailed, L::Current, failSync,
     "There's no connected device in social validating failed.", N::SyncFailed},
    {A::ActionValidateStoredLoginSucceeded, L::Current, uploadActivity,
     "There's no connected device in automatically validating success.", N::SyncFailed},
    {A::ActionValidateStoredLoginFailed, L::Current, failSync,
     "There's no connected device in automatically validating failed.", N::SyncFailed},
    {A::ActionFirmwareVersionNew, L::None,
     [](DevicesController& c, BaseDevice*, QObject* args) {
         // The answer goes to the views whether or not a driver took it.
         c.prepareNewFirmwareNotice(qobject_cast<EventArgsCheckUpgradeResponse*>(args));
         // The same args object the controller received goes on to the views. If the cast fails,
         // prepareNewFirmwareNotice receives null.
         toViews(c, A::ActionNewFirmwareAvailable, args);
     },
     nullptr, N::Nothing},
    {A::ActionFirmwareVersionLatest, L::None,
     [](DevicesController& c, BaseDevice*, QObject* args) { toViews(c, A::ActionFirmwareAlreadyLatest, args); },
     nullptr, N::Nothing},
    {A::ActionFirmwareVersionCheckFailed, L::None,
     [](DevicesController& c, BaseDevice*, QObject* args) { toViews(c, A::ActionFirmwareVersionCheckFailed, args); },
     nullptr, N::Nothing},
    {A::ActionDownloadFirmwareSucceeded, L::CurrentWithoutReplay, checkEnvironment,
     "There's no connected device in downloading files successfully.", N::UpdateFailed},
    {A::ActionDownloadVelaFirmwareSucceeded, L::Filed, prepareFirmware,
     "There's no connected device in downloading Vela file successfully.", N::Nothing},
    {A::ActionDownloadVelaXFirmwareSucceeded, L::Filed, prepareFirmware,
     "There's no connected device in downloading VelaX file successfully.", N::Nothing},
    {A::ActionDownloadBrio2FirmwareSucceeded, L::Filed,
     [](DevicesController& c, BaseDevice* d, QObject*) {
         // Unlike the Vela rows, Brio2 re-enables the views right after starting. Its EnableAll
         // fallback gives the same result when no driver is filed.
         d->prepareFirmwareInfoThenStart();
         toViews(c, A::ActionEnableAllComponents);
     },
     "There's no connected device in downloading Brio2 file successfully.", N::EnableAll},
    {A::ActionUpgradeFirmware, L::CurrentWithoutReplay, [](DevicesController&, BaseDevice* d, QObject*) { d->upgradeFirmware(); },
     "There's no connected device in upgrading firmware.", N::UpdateFailed},
    {A::ActionForceUpgradeFirmware, L::CurrentWithoutReplay,
     [](DevicesController&, BaseDevice* d, QObject*) {
         // Set first: the version request that follows carries the forced version.
         d->setForceUpgrade(true);
         d->upgradeFirmware();
     },
     "There's no connected device in automatically validating failed.", N::UpdateFailed},
    {A::ActionSyncData, L::Current, [](DevicesController&, BaseDevice* d, QObject*) { d->syncData(); },
     "There's no connected device in sync data.", N::SyncFailed},
    {A::ActionCheckUpgradeEnvironment, L::CurrentWithoutReplay, checkEnvironment,
     "There's no connected device in checking environment before upgrading.", N::UpdateFailed},
    {A::ActionUpdateWithUnsyncedActivities, L::CurrentWithoutReplay,
     [](DevicesController&, BaseDevice* d, QObject*) { d->updateWithUnsyncedActivities(); },
     "There's no connected device in upgrading with unsynchronized activities.", N::UpdateFailed},
    {A::ActionUpdateEpo, L::None,
     [](DevicesController& c, BaseDevice*, QObject*) {
         // Asking for the file needs no driver. The request goes straight to the servers
         // controller with no payload.
         Q_EMIT c.controllersCommunication(ControllersEnum::ControllerServers, A::ActionDownloadEpo, nullptr);
     },
     nullptr, N::Nothing},
    {A::ActionDownloadEpoSucceeded, L::Current,
     [](DevicesController&, BaseDevice* d, QObject*) {
         // The downloaded assistance data goes to a watch whose GPS takes it.
         if (!QMetaObject::invokeMethod(d, "startEpoUpdate"))
             Log::error(QStringLiteral("The connected watch takes no EPO data."));
     },
     "There's no connected device in downloading EPO file successfully.", N::Nothing},
    {A::ActionDownloadEpoFailed, L::None,
     [](DevicesController&, BaseDevice*, QObject*) {
         // Only logged. Neither a driver nor the views hear of the failure.
         Log::error(QStringLiteral("Downloading the EPO file failed."));
     },
     nullptr, N::Nothing},
    {A::ActionUploadActivitySucceeded, L::Current,
     [](DevicesController&, BaseDevice* d, QObject* args) {
         // The server id of the new activity arrives in args and is passed on as syncData(true,
         // id). The duplicate row below passes (false, 0) instead.
         auto* added = qobject_cast<EventArgsNewActivity*>(args);
         // With args missing or of another type, nothing reaches the driver or the views; only the
         // log line is written.
         if (!added) {
             Log::error(QStringLiteral("An uploaded activity came without its id."));
             return;
         }
         d->syncData(true, added->id);
     },
     "There's no connected device in upload activity success.", N::SyncFailed},
    {A::ActionUploadActivityDuplicated, L::Current,
     [](DevicesController&, BaseDevice* d, QObject*) { d->syncData(false, 0); },
     "There's no connected device in upload activity duplicated.", N::SyncFailed},
    {A::ActionUploadActivityFailed, L::Current, failSync, "There's no connected device in sync data failed.",
     N::SyncFailed},
    {A::ActionBroadcastActivitiesSucceeded, L::Current, showResult,
     "There's no connected device in broadcasting activities successfully.", N::SyncFailed},
    {A::ActionBroadcastActivitiesFailed, L::Current, showResult,
     "There's no connected device in broadcasting activities failed.", N::SyncFailed},
    {A::ActionUploadVelaActivitySucceeded, L::Current, continueDailyUpload,
     "There's no connected device in uploading fitness data.", N::SyncFailed},
    {A::ActionUploadVelaActivityFailed, L::Current, failSync,
     "There's no connected device in uploading fitness data failed.", N::SyncFailed},
    {A::ActionUploadVelaSleepSucceeded, L::Current, continueDailyUpload,
     "There's no connected device in uploading fitness sleep data success.", N::SyncFailed},
    {A::ActionUploadVelaSleepFailed, L::Current, failSync,
     "There's no connected device in uploading fitness sleep data failed .", N::SyncFailed},
    {A::ActionRetryUpgrade, L::CurrentWithoutReplay, retryUpgrade, "There's no connected device in upgrading retry.",
     N::UpdateFailed},
    {A::ActionRetryUpgradeCheck, L::CurrentWithoutReplay, retryUpgradeCheck, nullptr, N::UpdateFailed},
};

// A linear scan in table order. It returns the first row for the action, or null when the action
// has no row, and dispatch turns that null into a false return.
const DevicesController::DispatchRow* DevicesController::findRow(int action)
{
    for (const Row& row : kDispatch) {
        if (row.action == action)
            return &row;
    }
    return nullptr;
}

// Returns false only when the action is neither a failed download nor in the table, and true
// otherwise, even when no driver took the request. Example: ActionSyncData with no current device
// logs its text and sends ActionSyncDataFailed with an empty result.
bool DevicesController::dispatch(int action, QObject* args)
{
    // The four failed-download actions share one answer and need no driver, so they are handled
    // before the table is searched.
    switch (action) {
    case A::ActionDownloadFirmwareFailed:
    case A::ActionDownloadVelaFirmwareFailed:
    case A::ActionDownloadVelaXFirmwareFailed:
    case A::ActionDownloadBrio2FirmwareFailed:
        emitViews(A::ActionDownloadFailed);
        emitViews(A::ActionEnableAllComponents);
        return true;
    default:
        break;
    }

    const Row* row = findRow(action);
    if (!row)
        return false;

    // Stays null unless the row's lookup finds a driver. A None row returns from inside the
    // switch, before any no-driver handling.
    BaseDevice* driver = nullptr;
    switch (row->lookup) {
    case L::None:
        row->run(*this, nullptr, args);
        return true;
    case L::Current:
        // The argument decides whether the replay driver of local-file mode may answer.
        // CurrentWithoutReplay passes false below.
        driver = currentDevice(true);
        break;
    case L::CurrentWithoutReplay:
        driver = currentDevice(false);
        break;
    case L::Filed:
        driver = filedDevice();
        break;
    }
    if (driver) {
        row->run(*this, driver, args);
        return true;
    }

    // With no watch plugged in at all the version is "already latest".
    if (action == A::ActionUpgradeFirmware && currentPort.isEmpty()) {
        // This is checked before the row's text, so this case writes no log line and sends
        // ActionFirmwareAlreadyLatest instead of the UpdateFailed answer.
        emitViews(A::ActionFirmwareAlreadyLatest, args);
        return true;
    }
    // A row with a null text still sends its fallback answer below.
    if (row->noDriverText)
        Log::error(QLatin1String(row->noDriverText));
    switch (row->noDriverAnswer) {
    case N::Nothing:
        break;
    case N::SyncFailed: {
        // Sent as default-built, with no counts set here.
        EventArgsSyncDataResult result;
        emitViews(A::ActionSyncDataFailed, &result);
        break;
    }
    case N::UpdateFailed:
        // First the failure, then the re-enable, in the same order as the failed downloads above.
        emitViews(A::ActionUpgradeFailed);
        emitViews(A::ActionEnableAllComponents);
        break;
    case N::EnableAll:
        emitViews(A::ActionEnableAllComponents);
        break;
    }
    // Every path that got past findRow reports the request as handled.
    return true;
}
