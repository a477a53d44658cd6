/*
 * Handles every message on the controller bus that is meant for the views: progress, sync results,
 * firmware and program updates, enable states and the login and window flow.
 * handleControllersCommunication passes messages for other controllers on unchanged, and for its
 * own looks up a member function by action in handlerFor's table and calls it. Handlers show
 * boxes, change MainWindow and LoginWindow, and answer by emitting new messages to the devices or
 * servers controllers. Several handlers read and clear Globals::autoFirmwareCheck, which marks a
 * firmware check the program began by itself rather than at the user's request. Installing a
 * program update extracts the package and then retries launching the updater on a repeating timer
 * until it starts or attempts run out.
 */
#include "ViewsController.h"

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BootloaderDeviceWindow.h"
#include "BusArgs.h"
#include "BusTrace.h"
#include "Clock.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "QuorvaLineEdit.h"
#include "QuorvaLogger.h"
#include "SafeZip.h"
#include "SingleObject.h"
#include "TimingProfile.h"
#include "UpdaterLauncher.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

namespace {

using A = ActionsEnum;
// Short names for the bus targets used as the first argument of emitTo.
constexpr int Views = ControllersEnum::ControllerViews;
constexpr int Devices = ControllersEnum::ControllerDevices;
constexpr int Servers = ControllersEnum::ControllerServers;

// The last moment the phone-app notice is shown: 2017-07-31 23:59:59.999 UTC.
constexpr qint64 kNoticeEndMs = 1501545599999LL;

MainWindow* mainWindow()
{
    return MainWindow::instance();
}

QuorvaLogger* logger()
{
    return Globals::instance()->logger;
}

// Casts the message object to the handler's expected type; the "Views" label names this controller
// in what the helper reports for a wrong or missing object.
template <typename T>
T* argsAs(QObject* args, int action)
{
    return busArgsAs<T>(args, action, "Views");
}

// Integer percentages in 64 bits, so a large transfer never shows a negative value.
qint64 percentOf(qint64 value, qint64 total)
{
    // A total of 0 gives 0 instead of a division by zero. Example: 3 of 4 gives 300 / 4 = 75.
    return total == 0 ? 0 : value * 100 / total;
}

// Downloads: computed in floating point, truncated toward zero.
qint64 downloadPercentOf(qint64 received, qint64 total)
{
    // Example: 1 of 3 gives 33.33 and is shown as 33; a total of 0 gives 0.
    return total == 0 ? 0 : qint64(double(received) / double(total) * 100.0);
}

// Steps a box row takes before or after its box.
enum Step { None, HideProgress, RefreshDevices, ClearAutoCheck, EnableAll, RetryUpgrade, RetryUpgradeCheck };

enum class Kind { Information, Critical };

// Rows that show one fixed box between a few fixed steps.
struct BoxRow
{
    // The bus action the row answers.
    int action;
    // Up to three steps run in order before the box; None fills unused places.
    Step before[3];
    Kind kind;
    // Translation key of the box text, passed to tr.
    const char* key;
    // One step run only after the box was answered with OK.
    Step after;
};

// Example of a row: ActionFirmwareVersionCheckFailed hides the progress, asks the devices for a
// refresh and clears the automatic check flag, then shows the ServerTimeOut information box, with
// nothing after it.
const BoxRow kBoxRows[] = {
    {A::ActionUpgradeBeforeSync, {HideProgress, RefreshDevices, None}, Kind::Critical, "syncFailedUpgradeFirst", None},
    {A::ActionFirmwareVersionCheckFailed, {HideProgress, RefreshDevices, ClearAutoCheck}, Kind::Information,
     "ServerTimeOut", None},
    {A::ActionProductFirmwareCheckFailed, {RefreshDevices, None, None}, Kind::Information, "ServerTimeOut", None},
    {A::ActionDownloadFailed, {None, None, None}, Kind::Information, "ServerTimeOut", None},
    {A::ActionAskUpgradeRetry, {None, None, None}, Kind::Critical, "ReUpgradeAlarmMessage", RetryUpgrade},
    {A::ActionAskUpgradeCheckRetry, {None, None, None}, Kind::Critical, "ReUpgradeAlarmMessage", RetryUpgradeCheck},
    {A::ActionFirmwareUpdateDone, {HideProgress, EnableAll, None}, Kind::Information, "UpdateFwDone", None},
    {A::ActionSyncBeforeUpgrade, {HideProgress, RefreshDevices, None}, Kind::Critical, "upgradeFailedSyncDataFirst",
     None},
    {A::ActionUpgradeFailed, {HideProgress, None, None}, Kind::Critical, "UpdateFailed", None},
    {A::ActionBrio2UpdateNotice, {None, None, None}, Kind::Information, "Brio2UpdateNotice", None},
    {A::ActionAppVersionCheckFailed, {RefreshDevices, None, None}, Kind::Information, "ServerTimeOut", None},
    {A::ActionDownloadAppUpdateFailed, {RefreshDevices, HideProgress, None}, Kind::Critical, "ServerTimeOut", None},
};

// A band's update question: its text, the flag of an image already on disk, its download.
struct BandUpdate
{
    int action;
    const char* key;
    // Pointer to the Globals member that tells whether this band's firmware image is already on
    // disk, so one handler serves every row.
    bool Globals::*imageReady;
    // The servers action that downloads the image when it is not on disk.
    int download;
};

const BandUpdate kBandUpdates[] = {
    {A::ActionAskVelaUpdate, "AskUpdate", &Globals::velaFirmwareReady, A::ActionDownloadVelaFirmware},
    {A::ActionAskVelaXUpdate, "AskUpdateVelaX", &Globals::velaXFirmwareReady, A::ActionDownloadVelaXFirmware},
};

} // namespace

// Scans the table top to bottom and returns the first row's member function for the action, or
// null when no row names it.
ViewsController::Handler ViewsController::handlerFor(int action)
{
    struct Row
    {
        int action;
        Handler handler;
    };
    // Built once, on the first call. Several actions share one handler, which tells them apart by
    // the action it receives.
    static const Row kRows[] = {
        // Progress display.
        {A::ActionActivitySyncProgress, &ViewsController::syncProgress},
        {A::ActionDailyDataSyncProgress, &ViewsController::syncProgress},
        {A::ActionUpgradeProgress, &ViewsController::upgradeProgress},
        {A::ActionEpoProgress, &ViewsController::upgradeProgress},
        {A::ActionFirmwareDownloadProgress, &ViewsController::downloadProgress},
        {A::ActionAppUpdateDownloadProgress, &ViewsController::downloadProgress},
        {A::ActionVelaDownloadProgress, &ViewsController::downloadProgress},
        {A::ActionVelaXDownloadProgress, &ViewsController::downloadProgress},
        {A::ActionBrio2DownloadProgress, &ViewsController::downloadProgress},
        {A::ActionShowProgress, &ViewsController::progressShown},
        {A::ActionHideProgress, &ViewsController::progressShown},
        // Synchronisation results.
        {A::ActionSyncDataSucceeded, &ViewsController::syncResult},
        {A::ActionSyncDataFailed, &ViewsController::syncResult},
        {A::ActionUpgradeBeforeSync, &ViewsController::simpleBoxRow},
        // Watch firmware update.
        {A::ActionNewFirmwareAvailable, &ViewsController::newFirmware},
        {A::ActionFirmwareAlreadyLatest, &ViewsController::firmwareLatest},
        {A::ActionFirmwareVersionCheckFailed, &ViewsController::simpleBoxRow},
        {A::ActionProductFirmwareCheckFailed, &ViewsController::simpleBoxRow},
        {A::ActionDownloadFailed, &ViewsController::simpleBoxRow},
        {A::ActionAskUpgradeRetry, &ViewsController::simpleBoxRow},
        {A::ActionAskUpgradeCheckRetry, &ViewsController::simpleBoxRow},
        {A::ActionUpgradeRetriesExhausted, &ViewsController::retriesExhausted},
        {A::ActionFirmwareUpdateDone, &ViewsController::simpleBoxRow},
        {A::ActionSyncBeforeUpgrade, &ViewsController::simpleBoxRow},
        {A::ActionUpgradeFailed, &ViewsController::simpleBoxRow},
        {A::ActionMajorUpdateNotice, &ViewsController::majorUpdateNotice},
        {A::ActionAskUpdateWithUnsyncedActivities, &ViewsController::askUpdateWithUnsyncedActivities},
        {A::ActionAskVelaUpdate, &ViewsController::askBandUpdate},
        {A::ActionAskVelaXUpdate, &ViewsController::askBandUpdate},
        {A::ActionAskBrio2Update, &ViewsController::askBrio2Update},
        {A::ActionBrio2UpdateNotice, &ViewsController::simpleBoxRow},
        {A::ActionConfirmEpo, &ViewsController::confirmEpo},
        // Program version.
        {A::ActionAppVersionNew, &ViewsController::newAppVersion},
        {A::ActionAppVersionLatest, &ViewsController::appVersionLatest},
        {A::ActionAppVersionCheckFailed, &ViewsController::simpleBoxRow},
        {A::ActionDownloadAppUpdateSucceeded, &ViewsController::appUpdateDownloaded},
        {A::ActionDownloadAppUpdateFailed, &ViewsController::simpleBoxRow},
        // Enable states.
        {A::ActionDeviceConnected, &ViewsController::enableState},
        {A::ActionNoDeviceConnected, &ViewsController::enableState},
        {A::ActionEnableAllComponents, &ViewsController::enableState},
        {A::ActionDisableAllComponents, &ViewsController::enableState},
        {A::ActionSocialLoginClosed, &ViewsController::enableState},
        {A::ActionSocialLoginStarted, &ViewsController::enableState},
        // Login, logout and window flow.
        {A::ActionLoginSucceeded, &ViewsController::loginSucceeded},
        {A::ActionLoginUnauthorized, &ViewsController::loginFailed},
        {A::ActionLoginNoResponse, &ViewsController::loginFailed},
        {A::ActionLoginRejected, &ViewsController::loginFailed},
        {A::ActionLogout, &ViewsController::logout},
        {A::ActionCreateFamilyMemberSucceeded, &ViewsController::familyMemberAnswered},
        {A::ActionFamilyMemberExists, &ViewsController::familyMemberAnswered},
        {A::ActionCreateFamilyMemberFailed, &ViewsController::familyMemberAnswered},
        {A::ActionEnterMainWindow, &ViewsController::enterMainWindow},

    };
    for (const Row& row : kRows) {
        if (row.action == action)
            return row.handler;
    }
    return nullptr;
}

ViewsController* ViewsController::instance()
{
    return SingleObject<ViewsController>::instance();
}

// The launcher starts as the platform's own; setUpdaterLauncher can replace it.
ViewsController::ViewsController()
    : QObject(nullptr)
    , launcher(Platform::UpdaterLauncher::system())
{
    // A repeating timer: each timeout is one more try at starting the updater, until
    // handleAfterUpgradeProcess stops it.
    launchTimer.setInterval(TimingProfile::current().updaterLaunchInterval);
    launchTimer.setSingleShot(false);
    connect(&launchTimer, &QTimer::timeout, this, &ViewsController::handleAfterUpgradeProcess);
}

ViewsController::~ViewsController() = default;

void ViewsController::setUpdaterLauncher(Platform::UpdaterLauncher* replacement)
{
    // Null puts the platform's launcher back, so launcher is never null.
    launcher = replacement ? replacement : Platform::UpdaterLauncher::system();
}

void ViewsController::handleControllersCommunication(int controller, int action, QObject* args)
{
    // Every message is traced, whichever controller it is for.
    BusTrace::record("ViewsController", controller, action, args);
    if (controller != Views) {
        // Messages for other controllers are passed on as they came, args included.
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
    // An action without a row is ignored.
    if (const Handler handler = handlerFor(action))
        (this->*handler)(action, args);
}

void ViewsController::emitTo(int controller, int action, QObject* args)
{
    Q_EMIT controllersCommunication(controller, action, args);
}

int ViewsController::showBox(QWidget* parent, int icon, const QString& text, int buttons, int defaultButton)
{
    // The icon, buttons and default arrive as plain ints and are cast back to the QMessageBox
    // types.
    QMessageBox box(QMessageBox::Icon(icon), Globals::instance()->appDisplayName, text,
                    QMessageBox::StandardButtons(buttons), parent);
    // With NoButton no default is set and QMessageBox picks its own.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(defaultButton));
    return box.exec();
}

bool ViewsController::askYesNo(const QString& text, bool defaultNo)
{
    // True only for Yes; any other way of closing the box counts as No. defaultNo puts the focus
    // on No, for questions where Enter must not agree.
    return showBox(mainWindow(), QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No,
                   defaultNo ? QMessageBox::No : QMessageBox::NoButton)
        == QMessageBox::Yes;
}

void ViewsController::info(const QString& text)
{
    showBox(mainWindow(), QMessageBox::Information, text, QMessageBox::Ok);
}

void ViewsController::critical(const QString& text)
{
    showBox(mainWindow(), QMessageBox::Critical, text, QMessageBox::Ok);
}

void ViewsController::simpleBoxRow(int action, QObject*)
{
    const BoxRow* found = nullptr;
    // The loop does not stop at a match, so with two rows for one action the later one would win.
    for (const BoxRow& row : kBoxRows) {
        if (row.action == action)
            found = &row;
    }
    if (!found)
        return;
    // The same steps serve the before list and the after step.
    const auto run = [this](Step step) {
        switch (step) {
        case HideProgress: mainWindow()->hideProgress(); break;
        case RefreshDevices: emitTo(Devices, A::ActionRefreshDevices); break;
        case ClearAutoCheck: Globals::instance()->autoFirmwareCheck = false; break;
        case EnableAll: mainWindow()->setEnableAllComponents(true); break;
        case RetryUpgrade: emitTo(Devices, A::ActionRetryUpgrade); break;
        case RetryUpgradeCheck: emitTo(Devices, A::ActionRetryUpgradeCheck); break;
        case None: break;
        }
    };
    // Steps run in table order, before the box opens, so the progress is hidden and devices
    // refreshed even while the box waits.
    for (Step step : found->before)
        run(step);
    const QString text = tr(found->key);
    const int icon = found->kind == Kind::Critical ? QMessageBox::Critical : QMessageBox::Information;
    // A box that the program's end closed (Ctrl-C, a kill) was never answered:
    // what its OK starts, a retry on the watch among them, is not started.
    if (showBox(mainWindow(), icon, text, QMessageBox::Ok) == QMessageBox::NoButton)
        return;
    run(found->after);
}

void ViewsController::syncProgress(int action, QObject* args)
{
    // A missing or wrongly typed message object leaves the display as it was.
    auto* progress = argsAs<EventArgsSyncDataProgress>(args, action);
    if (!progress)
        return;
    MainWindow* window = mainWindow();
    // The bar's range and value come from the item counts; the percentage uses the same counts.
    window->setProgressRange(progress->itemTotal);
    window->setProgressValue(progress->itemDone);
    const qint64 percent = percentOf(progress->itemDone, progress->itemTotal);
    if (action == A::ActionActivitySyncProgress)
        window->setStatusText(tr("LoadPercent").arg(progress->total).arg(progress->index).arg(percent));
    else
        window->setStatusText(tr("VelaLoadPercent").arg(percent));
}

void ViewsController::upgradeProgress(int action, QObject* args)
{
    auto* progress = argsAs<EventArgsUpgradeProgress>(args, action);
    if (!progress)
        return;
    MainWindow* window = mainWindow();
    window->setProgressRange(progress->total);
    window->setProgressValue(progress->done);
    // A watch upgrade that reports a total of 0 has not begun sending, so a prompt to connect the
    // device (or a check message for other types) is shown instead of 0 percent; EPO progress with
    // a total of 0 still shows 0 percent.
    if (action == A::ActionUpgradeProgress && progress->total == 0) {
        const int type = Globals::instance()->currentDeviceType;
        window->setStatusText(type == BaseDevice::DeviceVela    ? tr("ConnectVela")
                              : type == BaseDevice::DeviceVelaX ? tr("ConnectVelaX")
                                                                : tr("CheckDlda"));
        return;
    }
    window->setStatusText(tr("UpdatePercent").arg(percentOf(progress->done, progress->total)));
}

void ViewsController::downloadProgress(int action, QObject* args)
{
    auto* progress = argsAs<EventArgsProgress>(args, action);
    if (!progress)
        return;
    MainWindow* window = mainWindow();
    window->setProgressRange(progress->total);
    window->setProgressValue(progress->received);
    window->setStatusText(tr("DownloadPercent").arg(downloadPercentOf(progress->received, progress->total)));
}

void ViewsController::progressShown(int action, QObject*)
{
    if (action == A::ActionShowProgress)
        mainWindow()->showProgress();
    else
        mainWindow()->hideProgress();
}

void ViewsController::syncResult(int action, QObject* args)
{
    auto* result = argsAs<EventArgsSyncDataResult>(args, action);
    if (!result)
        return;
    // Read before any step: the steps may run the event loop.
    const int added = result->added;
    const int total = result->total;
    const QString failedAt = result->failedAt;
    mainWindow()->hideProgress();
    emitTo(Devices, A::ActionRefreshDevices);
    // Success shows one of two texts: with added at 0 only the total, otherwise total and added.
    if (action == A::ActionSyncDataSucceeded) {
        info(added == 0 ? tr("UploadDoneMsg1").arg(total) : tr("UploadDoneMsg2").arg(total).arg(added));
        return;
    }
    // A failure with a total of 0 gets a general message with no counts.
    if (total == 0) {
        info(tr("UploadFailedMsgOthers"));
        return;
    }
    // Otherwise the failure text is prefixed by the failedAt text and a space.
    info(failedAt + QLatin1Char(' ')
         + (added == 0 ? tr("UploadFailedMsg1").arg(total) : tr("UploadFailedMsg2").arg(total).arg(added)));
}

void ViewsController::newFirmware(int action, QObject* args)
{
    auto* response = argsAs<EventArgsCheckUpgradeResponse>(args, action);
    if (!response)
        return;
    // A forced upgrade skips the question: the || never calls askYesNo.
    const bool yes = response->forceUpgrade || askYesNo(tr("NewFwVerMsg").arg(response->number));
    if (yes) {
        mainWindow()->setEnableAllComponents(false);
        // The same message object goes on to the servers, so the download knows which firmware was
        // offered.
        emitTo(Servers, A::ActionDownloadFirmware, args);
    } else {
        mainWindow()->hideProgress();
        mainWindow()->setEnableAllComponents(true);
    }
    // Cleared on both answers, so the next check counts as the user's own.
    Globals::instance()->autoFirmwareCheck = false;
}

void ViewsController::firmwareLatest(int, QObject*)
{
    Globals* g = Globals::instance();
    // During an automatic check the latest firmware gets no box; only a check the user asked for
    // is told.
    if (!g->autoFirmwareCheck) {
        QMessageBox box(QMessageBox::Information, g->appDisplayName, tr("FWLastVersion"),
                        QMessageBox::Yes | QMessageBox::Open, mainWindow());
        box.setDefaultButton(QMessageBox::Yes);
        // The Open button is relabelled to offer forcing the upgrade anyway; Yes, the default,
        // just closes the box.
        box.button(QMessageBox::Open)->setText(tr("UpdateAgain"));
        if (box.exec() == QMessageBox::Open)
            emitTo(Devices, A::ActionForceUpgradeFirmware);
    }
    mainWindow()->hideProgress();
    emitTo(Devices, A::ActionRefreshDevices);
    g->autoFirmwareCheck = false;
}

void ViewsController::retriesExhausted(int action, QObject* args)
{
    auto* retry = argsAs<EventArgsUpgradeRetry>(args, action);
    // Without a message object the box reports 0 retries.
    const int maxRetries = retry ? retry->maxRetries : 0;
    critical(tr("ReUpgradeFail").arg(maxRetries));
    // The program quits as soon as the box is closed.
    QCoreApplication::quit();
}

void ViewsController::majorUpdateNotice(int action, QObject* args)
{
    // This one message class has no meta-object: told apart by dynamic_cast.
    auto* flag = dynamic_cast<QDeviceBool*>(args);
    if (!flag) {
        logger()->error(QStringLiteral("Views action %1 arrived without its message object.").arg(action));
        return;
    }
    // A false value shows nothing.
    if (flag->value)
        info(tr("ConfirmFwUpdateMsg"));
}

void ViewsController::askUpdateWithUnsyncedActivities(int action, QObject* args)
{
    auto* found = argsAs<EventArgsActivitySummary>(args, action);
    if (!found)
        return;
    // No is the default here, so Enter does not start an update that may leave activities
    // unsynced.
    if (askYesNo(tr("UpdateWithUnsyncedActivities").arg(found->count), true)) {
        emitTo(Devices, A::ActionUpdateWithUnsyncedActivities);
        return;
    }
    // As after the refusal of an update: the watch is left as it is and the controls come back.
    mainWindow()->hideProgress();
    emitTo(Devices, A::ActionRefreshDevices);
}

void ViewsController::askBandUpdate(int action, QObject* args)
{
    const BandUpdate* band = nullptr;
    for (const BandUpdate& row : kBandUpdates) {
        if (row.action == action)
            band = &row;
    }
    if (!band)
        return;
    Globals* g = Globals::instance();
    if (askYesNo(tr(band->key))) {
        // The member pointer reads the row's flag: an image already on disk is installed at once,
        // otherwise the servers download it first.
        if (g->*(band->imageReady)) {
            g->autoFirmwareCheck = false;
            emitTo(Devices, A::ActionUpgradeFirmware);
        } else {
            emitTo(Servers, band->download, args);
        }
    } else {
        mainWindow()->hideProgress();
        mainWindow()->setEnableAllComponents(true);
    }
    // Cleared on every path through this method, including the refusal.
    g->autoFirmwareCheck = false;
}

void ViewsController::askBrio2Update(int, QObject* args)
{
    // Unlike the bands, this update is always downloaded, whatever is on disk.
    if (askYesNo(tr("AskUpdateBrio2"))) {
        emitTo(Servers, A::ActionDownloadBrio2Firmware, args);
    } else {
        mainWindow()->hideProgress();
        mainWindow()->setEnableAllComponents(true);
    }
    Globals::instance()->autoFirmwareCheck = false;
}

void ViewsController::confirmEpo(int, QObject*)
{
    // Either answer is sent to the devices, so the EPO step never waits for a reply.
    emitTo(Devices, askYesNo(tr("ConfirmEPO")) ? A::ActionUpdateEpo : A::ActionSkipEpo);
}

void ViewsController::newAppVersion(int action, QObject* args)
{
    auto* response = argsAs<EventArgsCheckUpgradeResponse>(args, action);
    if (!response)
        return;
    if (askYesNo(tr("NewVerMsg").arg(response->number))) {
        emitTo(Servers, A::ActionDownloadAppUpdate, args);
        return;
    }
    mainWindow()->hideProgress();
    // During an automatic check, declining the program update moves on to the firmware check;
    // otherwise the devices are refreshed.
    if (Globals::instance()->autoFirmwareCheck)
        mainWindow()->handleUpgradeFirmware();
    else
        emitTo(Devices, A::ActionRefreshDevices);
}

void ViewsController::appVersionLatest(int action, QObject* args)
{
    // An automatic check goes straight on to the firmware check without telling the user the
    // program is current.
    if (Globals::instance()->autoFirmwareCheck) {
        mainWindow()->handleUpgradeFirmware();
        return;
    }
    auto* response = argsAs<EventArgsCheckUpgradeResponse>(args, action);
    // Without a message object the version placeholder is filled with empty text.
    info(tr("LastVersion").arg(response ? response->number : QString()));
    emitTo(Devices, A::ActionRefreshDevices);
}

void ViewsController::enableState(int action, QObject*)
{
    switch (action) {
    case A::ActionDeviceConnected: mainWindow()->setEnableDeviceRelatedComponents(true); break;
    case A::ActionNoDeviceConnected: mainWindow()->setEnableDeviceRelatedComponents(false); break;
    case A::ActionEnableAllComponents: mainWindow()->setEnableAllComponents(true); break;
    case A::ActionDisableAllComponents: mainWindow()->setEnableAllComponents(false); break;
    // The social sign-in window's start and end lock and unlock the login window's inputs.
    case A::ActionSocialLoginClosed: LoginWindow::instance()->setInputsEnabled(true); break;
    case A::ActionSocialLoginStarted: LoginWindow::instance()->setInputsEnabled(false); break;
    default: break;
    }
}

// ---- Program update installation ----

void ViewsController::failUpgrade(const QString& reason)
{
    // The reason goes only to the log; the user sees the general UpgradeFail box.
    logger()->error(reason);
    emitTo(Devices, A::ActionRefreshDevices);
    critical(tr("UpgradeFail"));
}

void ViewsController::appUpdateDownloaded(int, QObject*)
{
    const Globals* g = Globals::instance();
    // A launch loop left from an earlier download is stopped before its files are replaced.
    launchTimer.stop();
    // Both folders are removed before extraction, so nothing of an earlier package is mixed with
    // this one.
    QDir(g->appFolderPath).removeRecursively();
    QDir(g->updaterDirPath).removeRecursively();
    if (!QFileInfo::exists(g->releaseZipPath)) {
        failUpgrade(QStringLiteral("The program update package is missing."));
        return;
    }
    const Platform::ZipExtraction unpacked =
        Platform::extractZipSafely(g->releaseZipPath, g->workDir, Platform::DefaultZipSizeCap, g->ownWorkFiles());
    if (!unpacked.ok) {
        failUpgrade(QStringLiteral("The program update package was refused: %1.").arg(unpacked.error));
        return;
    }
    // A package without the updater stops here, before any launch is tried.
    if (!QFileInfo(g->updaterExePath).isFile()) {
        failUpgrade(QStringLiteral("The program update package holds no updater."));
        return;
    }
    // The first try happens at the first timeout, one interval after the package was unpacked.
    attempts = 0;
    launchTimer.start(TimingProfile::current().updaterLaunchInterval);
}

void ViewsController::handleAfterUpgradeProcess()
{
    const Globals* g = Globals::instance();
    logger()->info(QStringLiteral("Open Upgrade Process with parameters[%1, %2, %3]")
                       .arg(g->appFolderPath, g->appDirPath, g->quotedAppFilePath));
    // The updater gets a list: the program's path goes without the quotes a
    // command line would need.
    QString programFile = g->quotedAppFilePath;
    // Quotes are removed only when both ends have one: "\"C:/a b/app.exe\"" becomes C:/a
    // b/app.exe; a value without both quotes is passed as it stands.
    if (programFile.size() >= 2 && programFile.startsWith(QLatin1Char('"')) && programFile.endsWith(QLatin1Char('"')))
        programFile = programFile.mid(1, programFile.size() - 2);
    // The updater gets the app folder, the program's folder and the program file, in that order.
    const auto result = launcher->launch(g->updaterExePath, {g->appFolderPath, g->appDirPath, programFile});
    if (result == Platform::UpdaterLauncher::Result::Launched) {
        logger()->info(QStringLiteral("Upgrade process is successfully launched"));
        launchTimer.stop();
        // The program quits so the updater can replace its files.
        QCoreApplication::quit();
        return;
    }
    ++attempts;
    // Below the limit the timer keeps running and tries again at the next timeout.
    if (attempts < maxAttempts)
        return;
    // Once attempts reach maxAttempts the loop ends with a refresh and the failure box.
    launchTimer.stop();
    emitTo(Devices, A::ActionRefreshDevices);
    critical(tr("UpgradeFail"));
}

// ---- Login results and window flow ----

void ViewsController::loginSucceeded(int, QObject*)
{
    Globals* g = Globals::instance();
    LoginWindow* login = LoginWindow::instance();
    // Inputs were locked while the login ran.
    login->setInputsEnabled(true);
    g->loggedIn = true;
    // A login with both account and password is logged with the account name; otherwise the inputs
    // are cleared, which is the case after a social sign-in, as that clears both.
    if (!g->account.isEmpty() && !g->password.isEmpty())
        g->logger->info(QStringLiteral("Login with Quorva account(") + g->account + QStringLiteral(")."));
    else
        login->clearInputs();
    // A social login is logged without its user id or token.
    if (!g->accessToken.isEmpty() && !g->accessUID.isEmpty())
        g->logger->info(QStringLiteral("Login with Social Network account."));
    g->saveLoginValues();
    // Creating the family member comes next; any of its answers leads to the main window.
    emitTo(Servers, A::ActionCreateFamilyMember);
}

void ViewsController::loginFailed(int action, QObject*)
{
    struct Failure
    {
        int action;
        const char* log;
        const char* key;
    };
    static const Failure kFailures[] = {
        {A::ActionLoginUnauthorized, "Login failed according to authentication error.", "Login401"},
        {A::ActionLoginNoResponse, "Login failed according to server timeout.", "ServerTimeOut"},
        {A::ActionLoginRejected, "Login failed according to internal server error.", "Login403"},
    };
    // An action with no row shows nothing and leaves the inputs as they are.
    for (const Failure& failure : kFailures) {
        if (failure.action != action)
            continue;
        LoginWindow* login = LoginWindow::instance();
        login->setInputsEnabled(true);
        logger()->error(QLatin1String(failure.log));
        showBox(login, QMessageBox::Critical, tr(failure.key), QMessageBox::Ok);
    }
}

void ViewsController::familyMemberAnswered(int, QObject*)
{
    // Success, an existing member and a failure all lead to the same request to enter the main
    // window.
    emitTo(Views, A::ActionEnterMainWindow);
}

void ViewsController::enterMainWindow(int, QObject*)
{
    DevicesController* devices = DevicesController::instance();
    const int inBootloader = devices->bootloaderDeviceCount();
    LoginWindow* login = LoginWindow::instance();
    // Exactly one device in bootloader mode opens its own window instead of the main window, at
    // the login window's place.
    if (inBootloader == 1) {
        EventArgsDevice* record = devices->firstBootloaderDevice();
        // With no record the login window stays shown.
        if (!record)
            return;
        BootloaderDeviceWindow* choice = BootloaderDeviceWindow::instance();
        moveToSamePosition(login, choice);
        login->hide();
        choice->setDevice(record);
        choice->updateLanguage();
        choice->show();
        choice->showBootloaderWarning();
        return;
    }
    // With more than one device in bootloader mode nothing changes and the login window stays.
    if (inBootloader > 1)
        return;
    MainWindow* window = mainWindow();
    moveToSamePosition(login, window);
    login->hide();
    window->showWindow();
    // Runs after the main window is shown, so the notice opens over it.
    showStridioUpdateInfo();
}

void ViewsController::logout(int, QObject*)
{
    MainWindow* window = mainWindow();
    LoginWindow* login = LoginWindow::instance();
    moveToSamePosition(window, login);
    window->setEnableAllComponents(true);
    window->hide();
    // Signing out forgets the saved secrets: the next start signs nobody in.
    Globals* g = Globals::instance();
    g->clearSavedSecrets();
    // Nor does the next click, and the next user's sign-in saves nothing of this one.
    g->password.clear();
    login->passwordEdit->clear();
    login->showWindow();
}

void ViewsController::showStridioUpdateInfo()
{
    Globals* g = Globals::instance();
    const qint64 nowSecs = Clock::nowSecsSinceEpoch();
    logger()->info(QStringLiteral("device=%1 , current timestamp=%2").arg(g->currentDeviceType).arg(nowSecs));
    // Seconds are turned into milliseconds before comparing with the end moment. The notice is
    // shown only for that one device type, until that moment, and while the user has not hidden
    // it.
    if (g->currentDeviceType != BaseDevice::DeviceTessorArda || nowSecs * 1000 > kNoticeEndMs || g->hideArdaInfoDialog)
        return;
    auto* box = new QMessageBox(mainWindow());
    box->setWindowTitle(g->appDisplayName);
    box->setTextFormat(Qt::RichText);
    box->setText(tr("StridioUpdateMsg"));
    box->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    box->setIcon(QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    auto* dontShow = new QCheckBox(tr("DontShowAgain"), box);
    // With its signals blocked, a click on the check box does not act as a box button and close
    // the box; it only toggles.
    dontShow->blockSignals(true);
    box->addButton(dontShow, QMessageBox::ResetRole);
    // The choice is kept only when the box ends with OK while ticked; it is written at once and as
    // the text "True".
    if (box->exec() == QMessageBox::Ok && dontShow->isChecked()) {
        g->settings->setValue(QStringLiteral("hideArdaInfoDialog"), QStringLiteral("True"));
        g->settings->sync();
        g->hideArdaInfoDialog = true;
    }
    // The box was made with new and has a parent, so it is deleted here, the check box with it.
    delete box;
}

void ViewsController::showPreventReopen()
{
    QMessageBox box(QMessageBox::Critical, Globals::instance()->appDisplayName, tr("PreventReopenPorgram"),
                    QMessageBox::Ok);
    box.exec();
    // The program quits when the user closes the box.
    QCoreApplication::quit();
}

void ViewsController::moveToSamePosition(QWidget* reference, QWidget* moved)
{
    // The moved window keeps its own size and takes the reference window's top-left position.
    moved->setGeometry(QRect(reference->pos(), moved->size()));
}
