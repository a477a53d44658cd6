#pragma once
#include <QObject>
#include <QTimer>

class QWidget;
namespace Platform { class UpdaterLauncher; }

// The views side of the controller bus: every message for the views becomes a
// window change, a progress text, a message box or a further bus message, by
// one row per action. Windows' messages for the devices and the servers leave
// through here. It keeps nothing between messages but the updater launch state.
class ViewsController : public QObject
{
    Q_OBJECT
public:
    static ViewsController* instance();
    ViewsController();
    ~ViewsController() override;

    // The box shown when another copy of the program runs; quits when closed.
    void showPreventReopen();
    // Puts moved at reference's position, keeping moved's size.
    void moveToSamePosition(QWidget* reference, QWidget* moved);
    // The one-time notice about the phone app, on entering the main window.
    void showStridioUpdateInfo();

    // The launcher of the program updater (tests put a fake in place).
    void setUpdaterLauncher(Platform::UpdaterLauncher* launcher);

    QTimer launchTimer;
    int attempts = 0;
    int maxAttempts = 5;

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);
    void handleAfterUpgradeProcess();

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

public:
    // One row's reaction (the table lives in the .cpp).
    using Handler = void (ViewsController::*)(int action, QObject* args);

private:
    static Handler handlerFor(int action);
    void emitTo(int controller, int action, QObject* args = nullptr);
    int showBox(QWidget* parent, int icon, const QString& text, int buttons, int defaultButton = 0);
    // defaultNo: Return answers No (a question whose Yes may cost the user data).
    bool askYesNo(const QString& text, bool defaultNo = false);
    void info(const QString& text);
    void critical(const QString& text);

    void simpleBoxRow(int action, QObject* args);
    void syncProgress(int action, QObject* args);
    void upgradeProgress(int action, QObject* args);
    void downloadProgress(int action, QObject* args);
    void progressShown(int action, QObject* args);
    void syncResult(int action, QObject* args);
    void newFirmware(int action, QObject* args);
    void firmwareLatest(int action, QObject* args);
    void retriesExhausted(int action, QObject* args);
    void majorUpdateNotice(int action, QObject* args);
    void askUpdateWithUnsyncedActivities(int action, QObject* args);
    void askBandUpdate(int action, QObject* args);
    void askBrio2Update(int action, QObject* args);
    void confirmEpo(int action, QObject* args);
    void newAppVersion(int action, QObject* args);
    void appVersionLatest(int action, QObject* args);
    void appUpdateDownloaded(int action, QObject* args);
    void enableState(int action, QObject* args);
    void loginSucceeded(int action, QObject* args);
    void loginFailed(int action, QObject* args);
    void familyMemberAnswered(int action, QObject* args);
    void enterMainWindow(int action, QObject* args);
    void logout(int action, QObject* args);

    void failUpgrade(const QString& reason);

    Platform::UpdaterLauncher* launcher = nullptr;
};
