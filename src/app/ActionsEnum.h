/*
 * Names the integer action codes that travel as the second argument of the controller bus signal,
 * beside a controller code from ControllersEnum. Each code is a static constexpr int, so its value
 * is compiled into every sender and handler that uses it. The codes run from 1 to 119 without a
 * gap, and FirstAction and LastAction bound that range for name(). The class is never constructed:
 * it only groups the constants and the name lookup.
 */
#pragma once
#include <QObject>

// Action codes: the second integer of controllersCommunication (1 to 119).
class ActionsEnum : public QObject
{
    Q_OBJECT
public:
    // Codes 1 to 7 form the login group. A value is a message's only identity on the bus, so no
    // two names may share one: a handler could not tell them apart.
    static constexpr int ActionLogin = 1;
    static constexpr int ActionSocialLogin = 2;
    static constexpr int ActionLoginSucceeded = 3;
    static constexpr int ActionLoginUnauthorized = 4;
    static constexpr int ActionLoginNoResponse = 5;
    static constexpr int ActionLoginRejected = 6;
    static constexpr int ActionLogout = 7;
    // Codes 8 to 16 come in threes: a request, then its Succeeded answer one above and its Failed
    // answer two above, as in 8, 9, 10, then 11, 12, 13, then 14, 15, 16.
    static constexpr int ActionValidateAccount = 8;
    static constexpr int ActionValidateAccountSucceeded = 9;
    static constexpr int ActionValidateAccountFailed = 10;
    static constexpr int ActionValidateSocialLogin = 11;
    static constexpr int ActionValidateSocialLoginSucceeded = 12;
    static constexpr int ActionValidateSocialLoginFailed = 13;
    static constexpr int ActionValidateStoredLogin = 14;
    static constexpr int ActionValidateStoredLoginSucceeded = 15;
    static constexpr int ActionValidateStoredLoginFailed = 16;
    // Each check here has three outcomes: 17 is followed by New (18), Latest (19) and CheckFailed
    // (20), and 21 by 22, 23 and 24 in the same order.
    static constexpr int ActionCheckFirmwareVersion = 17;
    static constexpr int ActionFirmwareVersionNew = 18;
    static constexpr int ActionFirmwareVersionLatest = 19;
    static constexpr int ActionFirmwareVersionCheckFailed = 20;
    static constexpr int ActionCheckAppVersion = 21;
    static constexpr int ActionAppVersionNew = 22;
    static constexpr int ActionAppVersionLatest = 23;
    static constexpr int ActionAppVersionCheckFailed = 24;
    // Three checks, 25 to 27, share the single failure code 28 instead of each having its own.
    static constexpr int ActionCheckVelaFirmwareVersion = 25;
    static constexpr int ActionCheckVelaXFirmwareVersion = 26;
    static constexpr int ActionCheckBrio2FirmwareVersion = 27;
    static constexpr int ActionProductFirmwareCheckFailed = 28;
    // Five download triples of request, Succeeded and Failed follow: 29 to 31, 32 to 34, 35 to 37,
    // 38 to 40 and 41 to 43.
    static constexpr int ActionDownloadFirmware = 29;
    static constexpr int ActionDownloadFirmwareSucceeded = 30;
    static constexpr int ActionDownloadFirmwareFailed = 31;
    static constexpr int ActionDownloadAppUpdate = 32;
    static constexpr int ActionDownloadAppUpdateSucceeded = 33;
    static constexpr int ActionDownloadAppUpdateFailed = 34;
    static constexpr int ActionDownloadVelaFirmware = 35;
    static constexpr int ActionDownloadVelaFirmwareSucceeded = 36;
    static constexpr int ActionDownloadVelaFirmwareFailed = 37;
    static constexpr int ActionDownloadVelaXFirmware = 38;
    static constexpr int ActionDownloadVelaXFirmwareSucceeded = 39;
    static constexpr int ActionDownloadVelaXFirmwareFailed = 40;
    static constexpr int ActionDownloadBrio2Firmware = 41;
    static constexpr int ActionDownloadBrio2FirmwareSucceeded = 42;
    static constexpr int ActionDownloadBrio2FirmwareFailed = 43;
    // The EventArgsDevice records of 44, 45 and 48 are the only message objects a receiver takes
    // over; every other object stays with its sender, which deletes it once the emission returns.
    static constexpr int ActionOtherModelFound = 44;
    static constexpr int ActionBootloaderDeviceFound = 45;
    static constexpr int ActionDeviceFoundInApplication = 46;
    static constexpr int ActionDeviceFoundInBootloader = 47;
    static constexpr int ActionDeviceNoAnswer = 48;
    static constexpr int ActionUpgradeFirmware = 49;
    static constexpr int ActionFirmwareUpdateDone = 50;
    static constexpr int ActionForceUpgradeFirmware = 51;
    // Codes 52 to 54 keep the request, Succeeded, Failed pattern; so do 61 to 64, where 63
    // (Duplicated) is a third answer placed between Succeeded (62) and Failed (64).
    static constexpr int ActionSyncData = 52;
    static constexpr int ActionSyncDataSucceeded = 53;
    static constexpr int ActionSyncDataFailed = 54;
    static constexpr int ActionRefreshDevices = 55;
    static constexpr int ActionCheckUpgradeEnvironment = 56;
    static constexpr int ActionResetDevices = 57;
    static constexpr int ActionClearBootloaderDevices = 58;
    static constexpr int ActionUpdateEpo = 59;
    static constexpr int ActionSkipEpo = 60;
    static constexpr int ActionUploadActivity = 61;
    static constexpr int ActionUploadActivitySucceeded = 62;
    static constexpr int ActionUploadActivityDuplicated = 63;
    static constexpr int ActionUploadActivityFailed = 64;
    static constexpr int ActionOpenActivityPage = 65;
    static constexpr int ActionBroadcastActivities = 66;
    static constexpr int ActionBroadcastActivitiesSucceeded = 67;
    static constexpr int ActionBroadcastActivitiesFailed = 68;
    static constexpr int ActionUploadVelaActivity = 69;
    static constexpr int ActionUploadVelaActivitySucceeded = 70;
    static constexpr int ActionUploadVelaActivityFailed = 71;
    static constexpr int ActionUploadVelaSleep = 72;
    static constexpr int ActionUploadVelaSleepSucceeded = 73;
    static constexpr int ActionUploadVelaSleepFailed = 74;
    // Codes 75 to 78 also have two answers before the failure: Succeeded (76) and Exists (77),
    // then Failed (78).
    static constexpr int ActionCreateFamilyMember = 75;
    static constexpr int ActionCreateFamilyMemberSucceeded = 76;
    static constexpr int ActionFamilyMemberExists = 77;
    static constexpr int ActionCreateFamilyMemberFailed = 78;
    static constexpr int ActionActivitySyncProgress = 79;
    static constexpr int ActionUpgradeProgress = 80;
    static constexpr int ActionDailyDataSyncProgress = 81;
    static constexpr int ActionAskUpgradeRetry = 82;
    static constexpr int ActionAskUpgradeCheckRetry = 83;
    static constexpr int ActionUpgradeRetriesExhausted = 84;
    static constexpr int ActionRetryUpgrade = 85;
    static constexpr int ActionRetryUpgradeCheck = 86;
    static constexpr int ActionDeviceConnected = 87;
    static constexpr int ActionNoDeviceConnected = 88;
    static constexpr int ActionEnableAllComponents = 89;
    static constexpr int ActionDisableAllComponents = 90;
    static constexpr int ActionSocialLoginClosed = 91;
    static constexpr int ActionSocialLoginStarted = 92;
    // Codes 88 to 113 are single codes with no Succeeded or Failed partner, so no arithmetic from
    // a request code leads to its answer in this range.
    static constexpr int ActionNewFirmwareAvailable = 93;
    static constexpr int ActionAskVelaUpdate = 94;
    static constexpr int ActionAskVelaXUpdate = 95;
    static constexpr int ActionAskBrio2Update = 96;
    static constexpr int ActionFirmwareAlreadyLatest = 97;
    static constexpr int ActionDownloadFailed = 98;
    static constexpr int ActionShowProgress = 99;
    static constexpr int ActionHideProgress = 100;
    static constexpr int ActionFirmwareDownloadProgress = 101;
    static constexpr int ActionAppUpdateDownloadProgress = 102;
    static constexpr int ActionVelaDownloadProgress = 103;
    static constexpr int ActionVelaXDownloadProgress = 104;
    static constexpr int ActionBrio2DownloadProgress = 105;
    static constexpr int ActionUpgradeBeforeSync = 106;
    static constexpr int ActionSyncBeforeUpgrade = 107;
    static constexpr int ActionUpgradeFailed = 108;
    static constexpr int ActionEnterMainWindow = 109;
    static constexpr int ActionDeviceError = 110;
    static constexpr int ActionEpoProgress = 111;
    static constexpr int ActionConfirmEpo = 112;
    static constexpr int ActionBrio2UpdateNotice = 113;
    // Codes 114 to 116 return to the request, Succeeded, Failed triple.
    static constexpr int ActionDownloadEpo = 114;
    static constexpr int ActionDownloadEpoSucceeded = 115;
    static constexpr int ActionDownloadEpoFailed = 116;
    // This code travels with a QDeviceBool, which has no meta-object. busArgsAs relies on
    // qobject_cast and so cannot check it; receivers test it with dynamic_cast.
    static constexpr int ActionMajorUpdateNotice = 117;
    // A watch without a firmware version holds activities its sync refuses:
    // the views ask whether to update all the same (EventArgsActivitySummary
    // with the number of those activities); Yes comes back to the devices.
    static constexpr int ActionAskUpdateWithUnsyncedActivities = 118;
    // 119 is the highest code. A code added after it has to raise LastAction as well, or it falls
    // outside the range that name() covers.
    static constexpr int ActionUpdateWithUnsyncedActivities = 119;

    // The bounds span 119 codes (119 - 1 + 1). name() gives an empty result for anything outside
    // them, such as 0 or 120.
    static constexpr int FirstAction = 1;
    static constexpr int LastAction = 119;

    // The name of an action code, empty for codes outside 1 to 119.
    static const char* name(int action);

private:
    // The constructor is deleted, so no ActionsEnum object can exist. The QObject base and
    // Q_OBJECT only give the class a meta-object, and every member is used statically.
    ActionsEnum() = delete;
};
