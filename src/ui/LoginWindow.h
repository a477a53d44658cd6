/*
 * Declares the sign-in window, which has a static accessor, public widget pointers, slots for each
 * click, hover and focus change, and private steps that either send a login or open a social
 * sign-in page. The check counters and the check timer carry state from a click to the later
 * status checks. Two child windows hang off it: one for social sign-in and one for choosing a
 * model for a given device record.
 */
#pragma once
#include "BaseWindow.h"

#include <QTimer>

class EventArgsDevice;
class QLabel;
class QuorvaLineEdit;
class QuorvaPushButton;
class SelectDeviceWindow;
class ThirdPartyLoginWindow;

// The first window: account and password, social sign-in, region switch, links.
// No login goes out before the watch detection has settled on exactly one watch:
// every click resets the detection and a check timer waits for its end.
class LoginWindow : public BaseWindow
{
    Q_OBJECT
public:
    static LoginWindow* instance();
    LoginWindow();
    ~LoginWindow() override;

    void autoLogin();
    void showWindow();
    void setInputsEnabled(bool on);
    void clearInputs();
    void showSelectDeviceWindow(EventArgsDevice* device);
    void refreshTexts();
    void updateCursor(bool on);

    QuorvaPushButton* closeButton = nullptr;
    QPushButton* loginButton = nullptr;
    QPushButton* facebookButton = nullptr;
    QPushButton* qqButton = nullptr;
    QPushButton* weiboButton = nullptr;
    QPushButton* regionButton = nullptr;
    QuorvaLineEdit* accountEdit = nullptr;
    QuorvaLineEdit* passwordEdit = nullptr;
    QLabel* runSiteLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* forgetPasswordLabel = nullptr;
    QLabel* registerLabel = nullptr;
    QLabel* regionLabel = nullptr;
    // Both child windows start null and are held by pointer, so each exists only once something
    // makes it.
    ThirdPartyLoginWindow* thirdPartyLoginWindow = nullptr;
    SelectDeviceWindow* selectDeviceWindow = nullptr;
    // Plain members, so each window keeps its own count; it starts at 0 tries against a ceiling of
    // 40.
    int checkTries = 0;
    int maxCheckTries = 40;
    bool inputsEnabled = true;
    // Held by value rather than by pointer: the timer is made and destroyed with the window, and a
    // destroyed QTimer fires no more.
    QTimer checkTimer;

public Q_SLOTS:
    void handleManualLoginOnClick();
    void handleFBLoginOnClick();
    void handleQQLoginOnClick();
    void handleWeboLoginOnClick();
    void handleChianInternationalSwitchOnClick();
    void focusChanged();
    void handleForgetPassword();
    void handleRegister();
    void handleToQuorva();
    void handleInnerCommunication(int controller, int action, QObject* args);

private Q_SLOTS:
    void _checkDevicesStatus();
    void _handleBtnMouseEnterHandler();
    void _handleBtnMouseLeaveHandler();

private:
    void startSocialLogin(const QString& loginType);
    void sendManualLogin();
    void logIn();
    void showNoDeviceBox();
    void ensureThirdPartyLoginWindow();
    void openSocialLogin(const QString& path);
    void openFacebookLogin();
    void openQQLogin();
    void openWeiboLogin();
    void startCheck();
};
