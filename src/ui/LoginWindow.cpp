/*
 * The sign-in window. It takes an account and password or a social provider, waits for the device
 * search to settle, and then sends a login message to the servers controller. A single-shot timer
 * drives the wait: _checkDevicesStatus re-arms it until Globals reports the device check done
 * while the window is visible. It then chooses login, a multiple-device error or the no-device box
 * from the counts DevicesController gives. Login state lives in Globals (account, password,
 * loginType, token, UID), which logIn reads. Social sign-in without a stored token opens a
 * ThirdPartyLoginWindow, whose messages this window forwards onto its own bus signal.
 */
#include "LoginWindow.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLineEdit.h"
#include "QuorvaPushButton.h"
#include "SelectDeviceWindow.h"
#include "SingleObject.h"
#include "ThirdPartyLoginWindow.h"
#include "TimingProfile.h"
#include "ViewsController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

namespace {

using A = ActionsEnum;

// The href is a bare name, not an address: the connected slots take no argument and open their own
// address. For example, whiteAnchor("registerRight", "Sign up") gives <a href=registerRight
// style="color: white;">Sign up</a>.
QString whiteAnchor(const QString& name, const QString& text)
{
    return QStringLiteral("<a href=%1 style=\"color: white;\">%2</a>").arg(name, text);
}

} // namespace

LoginWindow* LoginWindow::instance()
{
    // The bus connection and autoLogin are passed to SingleObject rather than done in the
    // constructor, so a login message from autoLogin leaves a window already connected to
    // ViewsController.
    return SingleObject<LoginWindow>::instance([](LoginWindow* window) {
        connect(window, &BaseWindow::controllersCommunication, ViewsController::instance(),
                &ViewsController::handleControllersCommunication);
        window->autoLogin();
    });
}

LoginWindow::LoginWindow()
    : BaseWindow(nullptr)
{
    setFixedSize(720, 350);
    backgroundImage = QStringLiteral(":/resources/layout/Login.png");
    const QString lang = Globals::instance()->lang;

    // createHoverPushButton builds a QuorvaPushButton, so the cast matches the object, and its
    // mouseIn and mouseOut signals can be connected.
    closeButton = static_cast<QuorvaPushButton*>(
        createHoverPushButton(this, 691, 11, QStringLiteral(":/resources/layout/X.png")));
    setButtonStyle(closeButton, QStringLiteral("resources/layout"), QStringLiteral("X"));
    connect(closeButton, &QPushButton::clicked, this, &LoginWindow::handleClose);
    // Hovering the close button shows the arrow even during a wait; leaving it restores the cursor
    // that inputsEnabled calls for.
    connect(closeButton, &QuorvaPushButton::mouseIn, this, &LoginWindow::_handleBtnMouseEnterHandler);
    connect(closeButton, &QuorvaPushButton::mouseOut, this, &LoginWindow::_handleBtnMouseLeaveHandler);

    loginButton = createPushButton(this, 585, 298, QStringLiteral(":/resources/%1/P_Login.png").arg(lang));
    connect(loginButton, &QPushButton::clicked, this, &LoginWindow::handleManualLoginOnClick);
    facebookButton = createPushButton(this, 577, 156, QStringLiteral(":/resources/fb_icon.png"));
    connect(facebookButton, &QPushButton::clicked, this, &LoginWindow::handleFBLoginOnClick);
    qqButton = createPushButton(this, 577, 192, QStringLiteral(":/resources/qq_icon.png"));
    connect(qqButton, &QPushButton::clicked, this, &LoginWindow::handleQQLoginOnClick);
    weiboButton = createPushButton(this, 577, 230, QStringLiteral(":/resources/webo_icon.png"));
    connect(weiboButton, &QPushButton::clicked, this, &LoginWindow::handleWeboLoginOnClick);
    // The en_US picture only sizes the button; refreshTexts then sets its look for the current
    // language and region.
    regionButton = createPushButton(this, 28, 241, QStringLiteral(":/resources/en_US/bn_china.png"));
    connect(regionButton, &QPushButton::clicked, this, &LoginWindow::handleChianInternationalSwitchOnClick);
    regionLabel = new QLabel(this);

    const Globals* g = Globals::instance();
    accountEdit = new QuorvaLineEdit(this);
    accountEdit->setGeometry(41, 307, 212, 23);
    accountEdit->setFrame(false);
    accountEdit->setFont(timersFont(12));
    accountEdit->setMaxLength(255);
    if (!g->account.isEmpty())
        accountEdit->setText(g->account);
    // Focus changes rerun refreshTexts, so a field's placeholder picture shows only while it is
    // empty and unfocused.
    connect(accountEdit, &QuorvaLineEdit::focus, this, &LoginWindow::focusChanged);
    connect(accountEdit, &QuorvaLineEdit::unfocus, this, &LoginWindow::focusChanged);

    passwordEdit = new QuorvaLineEdit(this);
    passwordEdit->setGeometry(308, 307, 212, 23);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setFrame(false);
    passwordEdit->setFont(timersFont(12));
    passwordEdit->setMaxLength(64);
    if (!g->password.isEmpty())
        passwordEdit->setText(g->password);
    connect(passwordEdit, &QuorvaLineEdit::focus, this, &LoginWindow::focusChanged);
    connect(passwordEdit, &QuorvaLineEdit::unfocus, this, &LoginWindow::focusChanged);
    // Return in the password field acts as the login button.
    connect(passwordEdit, &QLineEdit::returnPressed, this, &LoginWindow::handleManualLoginOnClick);

    // The two links end at their fields' right edges and span the fields' width,
    // so a longer translation (or a wider fallback font) is not cut off.
    forgetPasswordLabel = createLabel(this, QRect(308, 277, 212, 30), Qt::AlignRight, 11);
    forgetPasswordLabel->setCursor(Qt::PointingHandCursor);
    connect(forgetPasswordLabel, &QLabel::linkActivated, this, &LoginWindow::handleForgetPassword);
    registerLabel = createLabel(this, QRect(41, 277, 212, 30), Qt::AlignRight, 11);
    registerLabel->setCursor(Qt::PointingHandCursor);
    connect(registerLabel, &QLabel::linkActivated, this, &LoginWindow::handleRegister);
    runSiteLabel = createLabel(this, QRect(41, 194, 180, 30), Qt::AlignLeft, 12);
    connect(runSiteLabel, &QLabel::linkActivated, this, &LoginWindow::handleToQuorva);
    // Wider than the 150 px of the layout: the development build's date needs more.
    versionLabel = createLabel(this, QRect(11, 9, 250, 20), Qt::AlignLeft, 11);
    versionLabel->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;}"));

    // The timer is single-shot and each check re-arms it through startCheck, so two checks never
    // overlap. With maxCheckTries 40 the wait lasts at most 41 intervals: the first check plus 40
    // retries, and on the last one checkTries is no longer below the limit.
    checkTimer.setInterval(TimingProfile::current().loginCheckInterval);
    checkTimer.setSingleShot(true);
    connect(&checkTimer, &QTimer::timeout, this, &LoginWindow::_checkDevicesStatus);
    checkTries = 0;
    maxCheckTries = 40;
    refreshTexts();
}

LoginWindow::~LoginWindow()
{
    delete thirdPartyLoginWindow;
}

void LoginWindow::refreshTexts()
{
    const Globals* g = Globals::instance();
    const QString lang = g->lang;
    registerLabel->setText(whiteAnchor(QStringLiteral("registerRight"), tr("registerRight")));
    forgetPasswordLabel->setText(whiteAnchor(QStringLiteral("forgetPassword"), tr("forgetPassword")));
    runSiteLabel->setText(whiteAnchor(QStringLiteral("toQuorva"), QStringLiteral("To Quorva RUN!")));
    // In development mode the build date follows the version with no separator.
    versionLabel->setText(
        QStringLiteral("Ver. %1%2").arg(g->appVersion, g->developmentMode ? g->buildDate : QString()));

    setLanguageButtonStyle(loginButton, QStringLiteral("resources"), lang, QStringLiteral("P_Login"));
    setButtonStyle(facebookButton, QStringLiteral("resources"), QStringLiteral("fb_icon"));
    setButtonStyle(qqButton, QStringLiteral("resources"), QStringLiteral("qq_icon"));
    setButtonStyle(weiboButton, QStringLiteral("resources"), QStringLiteral("webo_icon"));

    // chinaVer picks both the badge (icon_ch or icon_in) and the switch button, which offers the
    // other region: bn_international under China, bn_china otherwise. The Facebook button is
    // hidden in the China version.
    const QString region = g->chinaVer ? QStringLiteral("icon_ch") : QStringLiteral("icon_in");
    setLanguageButtonStyle(regionButton, QStringLiteral("resources"), lang,
                           g->chinaVer ? QStringLiteral("bn_international") : QStringLiteral("bn_china"));
    const QPixmap regionPicture(QStringLiteral(":/resources/%1/%2.png").arg(lang, region));
    regionLabel->setPixmap(regionPicture);
    regionLabel->setGeometry(288, 120, regionPicture.width(), regionPicture.height());
    facebookButton->setVisible(!g->chinaVer);
    facebookButton->repaint();

    // For example, an empty, unfocused account field shows resources/<lang>/email.png as its
    // border; typing or focusing it clears the sheet.
    const auto placeholder = [&](QuorvaLineEdit* edit, const QString& picture) {
        if (edit->text().isEmpty() && !edit->hasFocus())
            setLanguageLineEditStyle(edit, QStringLiteral("resources"), lang, picture);
        else
            clearStyleSheet(edit);
    };
    placeholder(accountEdit, QStringLiteral("email"));
    placeholder(passwordEdit, QStringLiteral("password"));
}

void LoginWindow::showWindow()
{
    refreshTexts();
    repaint();
    show();
    // Focus moves to the version label, off both fields, so empty fields can show their
    // placeholder pictures.
    versionLabel->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::setInputsEnabled(bool on)
{
    accountEdit->setEnabled(on);
    passwordEdit->setEnabled(on);
    loginButton->setEnabled(on);
    facebookButton->setEnabled(on);
    qqButton->setEnabled(on);
    weiboButton->setEnabled(on);
    // Kept for the close button's leave handler, which restores the wait or arrow cursor to match.
    inputsEnabled = on;
    updateCursor(on);
}

void LoginWindow::updateCursor(bool on)
{
    setCursor(on ? Qt::ArrowCursor : Qt::WaitCursor);
}

void LoginWindow::clearInputs()
{
    accountEdit->clear();
    passwordEdit->clear();
}

void LoginWindow::focusChanged()
{
    refreshTexts();
}

void LoginWindow::startCheck()
{
    checkTimer.start(TimingProfile::current().loginCheckInterval);
}

void LoginWindow::handleManualLoginOnClick()
{
    checkTries = 0;
    // The devices are reset and the search restarted before the fields are checked, so the search
    // restarts even when the login stops at an empty field.
    send(ControllersEnum::ControllerDevices, A::ActionResetDevices);
    setInputsEnabled(false);
    Globals* g = Globals::instance();
    g->account = accountEdit->text();
    g->password = passwordEdit->text();
    DevicesController::instance()->startSearching();
    // An empty account or password ends the attempt here with an error box and the inputs back; no
    // timer is started.
    if (g->account.isEmpty() || g->password.isEmpty()) {
        setInputsEnabled(true);
        QMessageBox::critical(this, g->appDisplayName, tr("Login403"), QMessageBox::Ok);
        return;
    }
    // "1" marks a password login. Clearing the token and UID stops logIn from sending a stale
    // social token.
    g->loginType = QStringLiteral("1");
    g->accessToken.clear();
    g->accessUID.clear();
    startCheck();
}

void LoginWindow::startSocialLogin(const QString& loginType)
{
    // Every click starts a fresh wait, whatever the last one used up.
    checkTries = 0;
    send(ControllersEnum::ControllerDevices, A::ActionResetDevices);
    setInputsEnabled(false);
    Globals* g = Globals::instance();
    // The token and UID are cleared, so logIn opens the provider's page instead of reusing an
    // earlier token.
    g->loginType = loginType;
    g->accessToken.clear();
    g->accessUID.clear();
    startCheck();
}

void LoginWindow::handleFBLoginOnClick()
{
    startSocialLogin(QStringLiteral("2"));
}

void LoginWindow::handleQQLoginOnClick()
{
    startSocialLogin(QStringLiteral("4"));
}

void LoginWindow::handleWeboLoginOnClick()
{
    startSocialLogin(QStringLiteral("5"));
}

void LoginWindow::handleChianInternationalSwitchOnClick()
{
    Globals* g = Globals::instance();
    g->chinaVer = !g->chinaVer;
    g->settings->setValue(QStringLiteral("chinaVer"), g->chinaVer ? QStringLiteral("True") : QStringLiteral("False"));
    g->settings->sync();
    refreshTexts();
}

void LoginWindow::_checkDevicesStatus()
{
    Globals* g = Globals::instance();
    // The counts are read only once the check is done and the window is visible. Exactly one
    // application device, or loginWithoutCheck, logs in; otherwise exactly one bootloader device
    // does. More than one of either gives MultipleDevices, and none gives the no-device box. For
    // example, 2 application and 1 bootloader device log in, while 0 and 2 show the error.
    if (g->deviceCheckDone && isVisible()) {
        checkTries = 0;
        checkTimer.stop();
        DevicesController* devices = DevicesController::instance();
        const int inApplication = devices->connectedDeviceCount();
        if (inApplication == 1 || g->loginWithoutCheck) {
            logIn();
            return;
        }
        const int inBootloader = devices->bootloaderDeviceCount();
        if (inBootloader == 1) {
            logIn();
            return;
        }
        if (inApplication > 1 || inBootloader > 1) {
            setInputsEnabled(true);
            QMessageBox::critical(this, g->appDisplayName, tr("MultipleDevices"), QMessageBox::Ok);
            return;
        }
        showNoDeviceBox();
        return;
    }
    // Until the limit is reached, each call counts a try and re-arms the timer; past it, the
    // no-device box ends the wait.
    if (checkTries < maxCheckTries) {
        ++checkTries;
        startCheck();
        return;
    }
    showNoDeviceBox();
}

void LoginWindow::logIn()
{
    Globals* g = Globals::instance();
    // A password login goes straight to the servers. A social login uses the stored UID and token
    // when both are present, and otherwise opens the provider's page for the type in loginType.
    if (g->loginType == QLatin1String("1")) {
        sendManualLogin();
        return;
    }
    if (!g->accessUID.isEmpty() && !g->accessToken.isEmpty()) {
        auto* social = new EventArgsSocialLogin();
        // The social login message carries gid "-1" together with the provider id from loginType.
        social->gid = QStringLiteral("-1");
        social->serviceProviderID = g->loginType;
        social->serviceUID = g->accessUID;
        social->serviceAccessToken = g->accessToken;
        send(ControllersEnum::ControllerServers, A::ActionSocialLogin, social);
        return;
    }
    if (g->loginType == QLatin1String("2"))
        openFacebookLogin();
    else if (g->loginType == QLatin1String("4"))
        openQQLogin();
    else if (g->loginType == QLatin1String("5"))
        openWeiboLogin();
    else
        setInputsEnabled(true); // nothing to sign in with: hand the window back to the user
}

void LoginWindow::sendManualLogin()
{
    const Globals* g = Globals::instance();
    auto* login = new EventArgsLogin();
    login->account = g->account;
    login->password = g->password;
    send(ControllersEnum::ControllerServers, A::ActionLogin, login);
}

void LoginWindow::showNoDeviceBox()
{
    setInputsEnabled(true);
    const Globals* g = Globals::instance();
    // Open shows the download page and ends the program, and Yes restarts a full wait with the
    // devices reset. Close only dismisses the box, because the inputs were enabled above.
    QMessageBox box(QMessageBox::Critical, g->appDisplayName, tr("LoginWithoutDevices"),
                    QMessageBox::Open | QMessageBox::Yes | QMessageBox::Close, this);
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    box.button(QMessageBox::Open)->setText(tr("ChangeDownloadPage"));
    box.button(QMessageBox::Yes)->setText(tr("Retry"));
    box.button(QMessageBox::Close)->setText(tr("Close"));
    // Return retries: "Download" opens a page and ends the program.
    box.setDefaultButton(QMessageBox::Yes);
    const int answer = box.exec();
    if (answer == QMessageBox::Open) {
        openInBrowser(g->downloadPageUrl);
        QCoreApplication::quit();
    } else if (answer == QMessageBox::Yes) {
        checkTries = 0;
        send(ControllersEnum::ControllerDevices, A::ActionResetDevices);
        setInputsEnabled(false);
        startCheck();
    }
}

void LoginWindow::autoLogin()
{
    // Only a secret read back from the credential store signs the user in again;
    // an account name or a user id alone starts nothing.
    const Globals* g = Globals::instance();
    if (g->accessToken.isEmpty() && g->password.isEmpty())
        return;
    setInputsEnabled(false);
    // The check runs at once instead of through the timer; if the device check has not finished,
    // it re-arms the timer itself, counting from the checkTries left by the constructor.
    _checkDevicesStatus();
}

void LoginWindow::ensureThirdPartyLoginWindow()
{
    // The window is made on the first social page that opens and is deleted with this one. Its
    // place is set only at creation, so it keeps that spot if the login window moves later.
    if (thirdPartyLoginWindow)
        return;
    thirdPartyLoginWindow = new ThirdPartyLoginWindow(this);
    thirdPartyLoginWindow->setGeometry(x() + 110, y(), 500, 350);
    connect(thirdPartyLoginWindow, &BaseWindow::controllersCommunication, this,
            &LoginWindow::handleInnerCommunication);
}

void LoginWindow::openSocialLogin(const QString& path)
{
    ensureThirdPartyLoginWindow();
    // A page that cannot open has said why in a box; the window stays hidden and the inputs come back.
    if (!thirdPartyLoginWindow->loadLoginPage(Globals::instance()->accountServer() + path)) {
        setInputsEnabled(true);
        return;
    }
    thirdPartyLoginWindow->show();
}

void LoginWindow::openFacebookLogin()
{
    openSocialLogin(QStringLiteral("/account/facebook/quorvaConnectLogin"));
}

void LoginWindow::openQQLogin()
{
    openSocialLogin(QStringLiteral("/account/qq/quorvaConnectLogin"));
}

void LoginWindow::openWeiboLogin()
{
    openSocialLogin(QStringLiteral("/account/weibo/quorvaConnectLogin"));
}

void LoginWindow::showSelectDeviceWindow(EventArgsDevice* device)
{
    // The login wait stops once a device must be chosen. The choice window is made once and later
    // given the new record, and each time it is placed 210 px right of this window.
    checkTimer.stop();
    if (!selectDeviceWindow)
        selectDeviceWindow = new SelectDeviceWindow(this, device);
    else
        selectDeviceWindow->setDevice(device);
    selectDeviceWindow->setGeometry(x() + 210, y(), 300, 350);
    selectDeviceWindow->show();
    selectDeviceWindow->showBootloaderWarning();
}

void LoginWindow::handleForgetPassword()
{
    setCursor(Qt::PointingHandCursor);
    openInBrowser(Globals::instance()->accountServer() + QStringLiteral("/forget"));
}

void LoginWindow::handleRegister()
{
    openInBrowser(Globals::instance()->accountServer() + QStringLiteral("/register"));
}

void LoginWindow::handleToQuorva()
{
    openInBrowser(Globals::instance()->activityServer());
}

void LoginWindow::handleInnerCommunication(int controller, int action, QObject* args)
{
    // args is not deleted here: it stays with the window that sent it, and this re-emission runs
    // inside that window's emit.
    Q_EMIT controllersCommunication(controller, action, args);
}

void LoginWindow::_handleBtnMouseEnterHandler()
{
    updateCursor(true);
}

void LoginWindow::_handleBtnMouseLeaveHandler()
{
    // The cursor goes back to the wait cursor only while a login is in progress, as inputsEnabled
    // records.
    updateCursor(inputsEnabled);
}
