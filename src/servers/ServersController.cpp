/*
 * Routes bus messages addressed to the servers controller. A start action creates a client of one
 * of four kinds (account, run, version, resource) and calls it. The client's result actions come
 * back through the same slot, delete that client, and are passed on to the views or devices
 * controller. Each kind has a single slot field, so a start that arrives while its slot is filled
 * is answered at once with the failure listed in kBusyAnswers. Messages for other controllers are
 * re-emitted unchanged, and logout only resets the shared session.
 */
#include "ServersController.h"

#include "ActionsEnum.h"
#include "BusArgs.h"
#include "BusTrace.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "ModelTable.h"
#include "QuorvaLogger.h"
#include "ServerQuorvanet.h"
#include "ServerResource.h"
#include "ServerRun.h"
#include "ServerZarvo.h"
#include "ServerZarvoModels.h"
#include "SingleObject.h"

namespace {

using A = ActionsEnum;
// Short aliases for the controller ids used as targets in the tables below.
constexpr int Views = ControllersEnum::ControllerViews;
constexpr int Devices = ControllersEnum::ControllerDevices;
constexpr int Servers = ControllersEnum::ControllerServers;

// Selects which client slot a result frees, that is, which field handleResult deletes.
enum class Kind { None, Account, Run, Version, Resource };

struct ResultRow {
    int action;
    Kind kind;
    int target;
};

// Every result action this controller passes on: kind says which client has finished, and target
// says which controller hears of it. An action that is neither listed here nor a start is dropped.
const ResultRow kResults[] = {
    {A::ActionLoginSucceeded, Kind::Account, Views},
    {A::ActionLoginUnauthorized, Kind::Account, Views},
    {A::ActionLoginNoResponse, Kind::Account, Views},
    {A::ActionLoginRejected, Kind::Account, Views},
    {A::ActionValidateAccountSucceeded, Kind::Account, Devices},
    {A::ActionValidateAccountFailed, Kind::Account, Devices},
    {A::ActionValidateSocialLoginSucceeded, Kind::Account, Devices},
    {A::ActionValidateSocialLoginFailed, Kind::Account, Devices},
    {A::ActionValidateStoredLoginSucceeded, Kind::Account, Devices},
    {A::ActionValidateStoredLoginFailed, Kind::Account, Devices},
    {A::ActionFirmwareVersionNew, Kind::Version, Devices},
    {A::ActionFirmwareVersionLatest, Kind::Version, Devices},
    {A::ActionFirmwareVersionCheckFailed, Kind::Version, Devices},
    {A::ActionDownloadFirmwareSucceeded, Kind::Version, Devices},
    {A::ActionDownloadFirmwareFailed, Kind::Version, Devices},
    {A::ActionDownloadVelaFirmwareSucceeded, Kind::Version, Devices},
    {A::ActionDownloadVelaFirmwareFailed, Kind::Version, Devices},
    {A::ActionDownloadVelaXFirmwareSucceeded, Kind::Version, Devices},
    {A::ActionDownloadVelaXFirmwareFailed, Kind::Version, Devices},
    {A::ActionDownloadBrio2FirmwareSucceeded, Kind::Version, Devices},
    {A::ActionDownloadBrio2FirmwareFailed, Kind::Version, Devices},
    {A::ActionAppVersionNew, Kind::Version, Views},
    {A::ActionAppVersionLatest, Kind::Version, Views},
    {A::ActionAppVersionCheckFailed, Kind::Version, Views},
    {A::ActionProductFirmwareCheckFailed, Kind::Version, Views},
    {A::ActionDownloadAppUpdateSucceeded, Kind::Version, Views},
    {A::ActionDownloadAppUpdateFailed, Kind::Version, Views},
    {A::ActionUploadActivitySucceeded, Kind::Run, Devices},
    {A::ActionUploadActivityDuplicated, Kind::Run, Devices},
    {A::ActionUploadActivityFailed, Kind::Run, Devices},
    {A::ActionBroadcastActivitiesSucceeded, Kind::Run, Devices},
    {A::ActionBroadcastActivitiesFailed, Kind::Run, Devices},
    {A::ActionUploadVelaActivitySucceeded, Kind::Run, Devices},
    {A::ActionUploadVelaActivityFailed, Kind::Run, Devices},
    {A::ActionUploadVelaSleepSucceeded, Kind::Run, Devices},
    {A::ActionUploadVelaSleepFailed, Kind::Run, Devices},
    {A::ActionCreateFamilyMemberSucceeded, Kind::Run, Views},
    {A::ActionFamilyMemberExists, Kind::Run, Views},
    {A::ActionCreateFamilyMemberFailed, Kind::Run, Views},
    {A::ActionDownloadEpoSucceeded, Kind::Resource, Devices},
    {A::ActionDownloadEpoFailed, Kind::Resource, Devices},
};

// Start action -> the failure result that answers it while its kind is busy
// (0: ignored, the running request's own result will come).
struct BusyRow {
    int start;
    int target;
    int failure;
};

// Login, SocialLogin and OpenActivityPage have no row, so a start of those while their slot is
// busy gets no answer. The three product downloads answer the views with
// ActionProductFirmwareCheckFailed.
const BusyRow kBusyAnswers[] = {
    {A::ActionValidateAccount, Devices, A::ActionValidateAccountFailed},
    {A::ActionValidateSocialLogin, Devices, A::ActionValidateSocialLoginFailed},
    {A::ActionValidateStoredLogin, Devices, A::ActionValidateStoredLoginFailed},
    {A::ActionCheckFirmwareVersion, Devices, A::ActionFirmwareVersionCheckFailed},
    {A::ActionCheckAppVersion, Views, A::ActionAppVersionCheckFailed},
    {A::ActionDownloadFirmware, Devices, A::ActionDownloadFirmwareFailed},
    {A::ActionDownloadAppUpdate, Views, A::ActionDownloadAppUpdateFailed},
    {A::ActionDownloadVelaFirmware, Views, A::ActionProductFirmwareCheckFailed},
    {A::ActionDownloadVelaXFirmware, Views, A::ActionProductFirmwareCheckFailed},
    {A::ActionDownloadBrio2Firmware, Views, A::ActionProductFirmwareCheckFailed},
    {A::ActionUploadActivity, Devices, A::ActionUploadActivityFailed},
    {A::ActionBroadcastActivities, Devices, A::ActionBroadcastActivitiesFailed},
    {A::ActionUploadVelaActivity, Devices, A::ActionUploadVelaActivityFailed},
    {A::ActionUploadVelaSleep, Devices, A::ActionUploadVelaSleepFailed},
    {A::ActionCreateFamilyMember, Views, A::ActionCreateFamilyMemberFailed},
    {A::ActionDownloadEpo, Devices, A::ActionDownloadEpoFailed},
};

// Shared logger from Globals, used for the missing-version-client error.
QuorvaLogger* logger()
{
    return Globals::instance()->logger;
}

// Casts the bus argument object for the given action, passing "Servers" along; a null result makes
// each start below return without creating a client.
template <typename T>
T* argsAs(QObject* args, int action)
{
    return busArgsAs<T>(args, action, "Servers");
}

} // namespace

ServersController* ServersController::instance()
{
    // One shared instance kept by SingleObject; the composition step registers it as the servers
    // endpoint.
    return SingleObject<ServersController>::instance();
}

// Created without a parent, so no QObject parent deletes it.
ServersController::ServersController()
    : QObject(nullptr)
{
}

ServerZarvo* ServersController::createFirmwareServer(int deviceType)
{
    // A device type with no table row, or a row whose versionClient string createVersionClient
    // does not know, gives null; the caller then reports ActionFirmwareVersionCheckFailed.
    const ModelInfo* model = ModelTable::byType(deviceType);
    return model ? createVersionClient(QLatin1String(model->versionClient)) : nullptr;
}

void ServersController::handleControllersCommunication(int controller, int action, QObject* args)
{
    // Every message is recorded before routing, including the ones that are only passed through.
    BusTrace::record("ServersController", controller, action, args);
    // Messages for other controllers are forwarded unchanged, with the same args object.
    if (controller != Servers) {
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
    if (action == A::ActionLogout) {
        // The next user starts with no cookie and no cached connection of this
        // one; the shared manager stays, a reply may still run on it.
        BaseServer::resetSharedSession();
        return;
    }
    // startRequest consumes every start action, even one whose args are unusable. Only when it
    // returns false is the action looked up as a result, and an action known to neither is
    // ignored.
    if (startRequest(action, args))
        return;
    handleResult(action, args);
}

void ServersController::connectClient(BaseServer* client)
{
    // A client's messages pass through the same routing as hub messages, so those addressed to
    // this controller reach handleResult and free the client.
    connect(client, &BaseServer::controllersCommunication, this, &ServersController::handleControllersCommunication);
}

void ServersController::answerBusy(int action)
{
    // Linear scan of kBusyAnswers; the failure goes out with null args, so receivers get no data
    // with it.
    for (const BusyRow& row : kBusyAnswers) {
        if (row.start == action) {
            Q_EMIT controllersCommunication(row.target, row.failure, nullptr);
            return;
        }
    }
}

bool ServersController::startRequest(int action, QObject* args)
{
    switch (action) {
    case A::ActionLogin:
    case A::ActionValidateAccount: {
        // Login and account validation share the account slot with social logins and stored-login
        // checks.
        if (accountClient) {
            answerBusy(action);
            return true;
        }
        auto* login = argsAs<EventArgsLogin>(args, action);
        if (!login)
            return true;
        const QString account = login->account;
        const QString password = login->password;
        // Only a fresh login clears the shared session; validation keeps the current cookie and
        // connections.
        if (action == A::ActionLogin)
            BaseServer::resetSharedSession();
        auto* client = new ServerQuorvanet;
        // The slot is set before the call, so a start that arrives while this request runs finds
        // it busy.
        accountClient = client;
        connectClient(client);
        if (action == A::ActionLogin)
            client->login(account, password);
        else
            client->validateAccount(account, password);
        return true;
    }
    case A::ActionSocialLogin:
    case A::ActionValidateSocialLogin: {
        if (accountClient) {
            answerBusy(action);
            return true;
        }
        auto* social = argsAs<EventArgsSocialLogin>(args, action);
        if (!social)
            return true;
        const QString gid = social->gid;
        const QString provider = social->serviceProviderID;
        const QString uid = social->serviceUID;
        const QString token = social->serviceAccessToken;
        if (action == A::ActionSocialLogin)
            BaseServer::resetSharedSession();
        auto* client = new ServerQuorvanet;
        accountClient = client;
        connectClient(client);
        if (action == A::ActionSocialLogin) {
            client->loginViaSocialNetwork(gid, provider, uid, token);
            // Only the social login tells the views it has started; the validate variant sends
            // nothing until its result.
            Q_EMIT controllersCommunication(Views, A::ActionSocialLoginStarted, nullptr);
        } else {
            client->validateSocialNetworkLogin(gid, provider, uid, token);
        }
        return true;
    }
    case A::ActionValidateStoredLogin:
        // validateStoredLogin does its own busy check and reads credentials from Globals, not from
        // args.
        validateStoredLogin();
        return true;

    case A::ActionCheckFirmwareVersion:
    case A::ActionCheckAppVersion:
    case A::ActionDownloadFirmware:
    case A::ActionDownloadAppUpdate:
    case A::ActionDownloadVelaFirmware:
    case A::ActionDownloadVelaXFirmware:
    case A::ActionDownloadBrio2Firmware: {
        if (versionClient) {
            answerBusy(action);
            return true;
        }
        // client stays null for the app check and for every download, which use the base
        // ServerZarvo; only the firmware check gets a per-model client.
        ServerZarvo* client = nullptr;
        QString version;
        QString lang;
        QString url;
        if (action == A::ActionCheckFirmwareVersion || action == A::ActionCheckAppVersion) {
            auto* request = argsAs<EventArgsCheckUpgradeRequest>(args, action);
            if (!request)
                return true;
            version = request->version;
            lang = request->lang;
            if (action == A::ActionCheckFirmwareVersion) {
                // For example, a device type whose table row names "TessorCivaServerZarvo" gets a
                // TessorCivaServerZarvo, whose override queries that row's versionPath.
                client = createFirmwareServer(request->deviceType);
                // With no client no slot is taken, so the failure goes straight to the devices
                // controller.
                if (!client) {
                    logger()->error(QStringLiteral("No firmware version client for device type %1.")
                                        .arg(request->deviceType));
                    Q_EMIT controllersCommunication(Devices, A::ActionFirmwareVersionCheckFailed, nullptr);
                    return true;
                }
            }
        } else if (action == A::ActionDownloadFirmware || action == A::ActionDownloadAppUpdate) {
            // The download URL is read from an EventArgsCheckUpgradeResponse carried as args.
            auto* response = argsAs<EventArgsCheckUpgradeResponse>(args, action);
            if (!response)
                return true;
            url = response->url;
        }
        // The three product downloads read no args at all and fall through to here with a base
        // client.
        if (!client)
            client = new ServerZarvo;
        versionClient = client;
        connectClient(client);
        switch (action) {
        case A::ActionCheckFirmwareVersion: client->checkFirmwareVersion(version, lang); break;
        case A::ActionCheckAppVersion: client->checkAppVersion(version, lang); break;
        case A::ActionDownloadFirmware: client->downloadFirmware(url); break;
        case A::ActionDownloadAppUpdate: client->downloadAppUpdate(url); break;
        // The Vela, VelaX and Brio2 download actions download nothing here. Each starts a product
        // firmware check with a fixed product name and version string and the language from
        // Globals.
        case A::ActionDownloadVelaFirmware:
            client->checkProductFirmwareVersion(QStringLiteral("quorvaVela"), QStringLiteral("1.01.01"),
                                                Globals::instance()->lang);
            break;
        case A::ActionDownloadVelaXFirmware:
            client->checkProductFirmwareVersion(QStringLiteral("quorvaVelaX"), QStringLiteral("1.01.01"),
                                                Globals::instance()->lang);
            break;
        // Only ActionDownloadBrio2Firmware reaches default, as the other six cases are handled
        // above.
        default:
            client->checkProductFirmwareVersion(QStringLiteral("tessorBrio2"), QStringLiteral("00.00.01"),
                                                Globals::instance()->lang);
            break;
        }
        return true;
    }

    case A::ActionUploadActivity:
    case A::ActionUploadVelaActivity:
    case A::ActionUploadVelaSleep:
    case A::ActionBroadcastActivities:
    case A::ActionCreateFamilyMember:
    case A::ActionOpenActivityPage: {
        if (runClient) {
            answerBusy(action);
            return true;
        }
        // Only the fields of the chosen action are filled; the others keep their empty or zero
        // defaults, and createFamilyMember takes no input.
        QJsonObject record;
        QJsonArray ids;
        int activityId = 0;
        if (action == A::ActionUploadActivity || action == A::ActionUploadVelaActivity
            || action == A::ActionUploadVelaSleep) {
            auto* activity = argsAs<EventArgsActivity>(args, action);
            if (!activity)
                return true;
            record = activity->record;
        } else if (action == A::ActionBroadcastActivities) {
            auto* list = argsAs<EventArgsActivityList>(args, action);
            if (!list)
                return true;
            ids = list->ids;
        } else if (action == A::ActionOpenActivityPage) {
            auto* activity = argsAs<EventArgsNewActivity>(args, action);
            if (!activity)
                return true;
            activityId = activity->id;
        }
        auto* client = new ServerRun;
        runClient = client;
        // Opening the activity page is handled in one step: the client is never connected, no
        // result is awaited, and the slot is released straight away.
        if (action == A::ActionOpenActivityPage) {
            client->openActivityPage(activityId);
            delete client;
            // The slot is cleared only if it still holds this client.
            if (runClient == client)
                runClient = nullptr;
            return true;
        }
        connectClient(client);
        switch (action) {
        case A::ActionUploadActivity: client->uploadActivity(record); break;
        case A::ActionUploadVelaActivity: client->uploadVelaActivity(record); break;
        case A::ActionUploadVelaSleep: client->uploadVelaSleep(record); break;
        case A::ActionBroadcastActivities: client->broadcastActivities(ids); break;
        // Only ActionCreateFamilyMember reaches default here.
        default: client->createFamilyMember(); break;
        }
        return true;
    }

    case A::ActionDownloadEpo: {
        // The EPO download takes no args; it is refused only while another resource request is
        // running.
        if (resourceClient) {
            answerBusy(action);
            return true;
        }
        auto* client = new ServerResource;
        resourceClient = client;
        connectClient(client);
        client->downloadEpo();
        return true;
    }
    default:
        // Anything else is not a start and goes on to handleResult.
        return false;
    }
}

void ServersController::validateStoredLogin()
{
    if (accountClient) {
        answerBusy(A::ActionValidateStoredLogin);
        return;
    }
    const Globals* globals = Globals::instance();
    // A stored account and password come first; social credentials are tried only when either of
    // them is empty.
    if (!globals->account.isEmpty() && !globals->password.isEmpty()) {
        auto* client = new ServerQuorvanet;
        accountClient = client;
        connectClient(client);
        client->validateAccount(globals->account, globals->password);
        return;
    }
    if (!globals->accessUID.isEmpty() && !globals->accessToken.isEmpty()) {
        auto* client = new ServerQuorvanet;
        accountClient = client;
        connectClient(client);
        // The stored loginType is passed as the provider id of the social validation.
        client->validateSocialNetworkLogin(globals->gid, globals->loginType, globals->accessUID,
                                           globals->accessToken);
        return;
    }
    // With nothing stored, the failure goes to the devices controller, no client is created, and
    // the slot stays free.
    Q_EMIT controllersCommunication(Devices, A::ActionValidateStoredLoginFailed, nullptr);
}

bool ServersController::handleResult(int action, QObject* args)
{
    for (const ResultRow& row : kResults) {
        if (row.action != action)
            continue;
        // The client goes first, so a receiver that answers with a new request
        // of the same kind finds the slot free.
        switch (row.kind) {
        case Kind::Account:
            // delete on a null slot does nothing, so a result whose client is already gone is
            // still forwarded.
            delete accountClient;
            accountClient = nullptr;
            break;
        case Kind::Run:
            delete runClient;
            runClient = nullptr;
            break;
        case Kind::Version:
            delete versionClient;
            versionClient = nullptr;
            break;
        case Kind::Resource:
            delete resourceClient;
            resourceClient = nullptr;
            break;
        case Kind::None:
            break;
        }
        // args are forwarded as received, so the target controller gets the same object the client
        // emitted.
        Q_EMIT controllersCommunication(row.target, action, args);
        return true;
    }
    // Not a known result; the caller drops the action.
    return false;
}
