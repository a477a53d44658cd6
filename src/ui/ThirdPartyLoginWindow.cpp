/*
 * Shows the account service's social sign-in page in a web view and watches each address the page
 * moves to. The view is made once, through the sign-in module's factory, at the first page, after
 * checking that the web engine can run for this user; either failure logs a reason and shows a
 * box. When an address carries a user id and a token, these go into the shared Globals, the window
 * closes and a social login request goes to the servers controller.
 */
#include "ThirdPartyLoginWindow.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"
#include "SignInModule.h"
#include "SignInView.h"
#include "SocialSignInAddress.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QWidget>

ThirdPartyLoginWindow::ThirdPartyLoginWindow(QWidget* parent)
    : BaseWindow(parent)
{
}

ThirdPartyLoginWindow::~ThirdPartyLoginWindow()
{
    // The window only holds a pointer; it is deleted here and reset so nothing later uses it.
    delete webView;
    webView = nullptr;
}

bool ThirdPartyLoginWindow::loadLoginPage(const QString& address)
{
    if (!ensureWebView())
        return false;
    // Tolerant parsing accepts the address as given, spaces and unencoded characters included.
    webView->load(QUrl(address, QUrl::TolerantMode));
    return true;
}

bool ThirdPartyLoginWindow::ensureWebView()
{
    // The view is made only once; later pages reuse it.
    if (webView)
        return true;
    Globals* g = Globals::instance();
    // With no parent widget the box is centred on this window instead.
    QWidget* boxParent = parentWidget() ? parentWidget() : this;
    // As root the web engine ends the whole program at its first page unless its
    // sandbox is off; the sandbox stays the user's choice.
    if (SignInModule::engineRefusesThisUser()) {
        g->logger->error(QStringLiteral("The sign-in page cannot run as the root user while the web engine's "
                                        "sandbox is on."));
        QMessageBox::critical(boxParent, g->appDisplayName, tr("SignInAsRoot"), QMessageBox::Ok);
        return false;
    }
    QString why;
    SignInViewFactory* factory = SignInModule::factory(&why);
    if (!factory) {
        g->logger->error(QStringLiteral("The sign-in page cannot open: ") + why);
        QMessageBox::critical(boxParent, g->appDisplayName, tr("SignInViewMissing"), QMessageBox::Ok);
        return false;
    }
    SignInViewHooks hooks;
    // Every address the page reaches is handed to handleURLChange; only the final one yields
    // values.
    hooks.addressChanged = [this](const QUrl& url) { handleURLChange(url); };
    // Nothing of the address is logged: it may carry a token.
    hooks.certificateRefused = [](int error) {
        Globals::instance()->logger->error(
            QStringLiteral("The sign-in page was refused: certificate error %1.").arg(error));
    };
    // The factory gets this window and the hooks, so the view reports back to this window alone.
    webView = factory->create(this, hooks);
    webView->widget()->setGeometry(0, 0, 500, 350);
    return true;
}

void ThirdPartyLoginWindow::handleURLChange(const QUrl& url)
{
    Globals* g = Globals::instance();
    const SocialSignInAddress::Result found = SocialSignInAddress::parse(url, g->accountServer());
    // Any other address, including pages inside the sign-in flow, is ignored.
    if (!found.ok)
        return;
    g->accessUID = found.uid;
    g->accessToken = found.token;
    // The account name and password are cleared so the login that follows counts as a social one,
    // not one with the service's own account.
    g->account.clear();
    g->password.clear();
    // close() runs closeEvent first, so ActionSocialLoginClosed goes to the views before the
    // social login request below is sent.
    close();
    auto* social = new EventArgsSocialLogin();
    // The group id "-1" is sent as it stands; the provider is the sign-in type chosen before the
    // page opened.
    social->gid = QStringLiteral("-1");
    social->serviceProviderID = g->loginType;
    social->serviceUID = g->accessUID;
    social->serviceAccessToken = g->accessToken;
    send(ControllersEnum::ControllerServers, ActionsEnum::ActionSocialLogin, social);
}

void ThirdPartyLoginWindow::closeEvent(QCloseEvent* event)
{
    // Each close, whether the user's or handleURLChange's, tells the views that the sign-in ended,
    // so the login window's inputs come back.
    send(ControllersEnum::ControllerViews, ActionsEnum::ActionSocialLoginClosed);
    event->accept();
}
