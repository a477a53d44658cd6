#include "ThirdPartyLoginWindow.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"
#include "SocialSignInAddress.h"

#include <QCloseEvent>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The page is checked against the same trust as every other request of the
// program: the system's certificates plus the program's extra CA file. The web
// engine knows only the first; so when it rejects a server only for an unknown
// authority, the chain is verified again, host name included, with the
// program's own TLS settings, and accepted only when that passes. Every other
// error is refused, as the engine does by default. Nothing of the address is
// logged: it may carry a token.
class SignInPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool certificateError(const QWebEngineCertificateError& error) override
    {
        if (error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid && error.isOverridable()
            && !error.certificateChain().isEmpty()
            && QSslCertificate::verify(error.certificateChain(), error.url().host()).isEmpty())
            return true;
        Globals::instance()->logger->error(
            QStringLiteral("The sign-in page was refused: certificate error %1.").arg(int(error.error())));
        return false;
    }
};

} // namespace

ThirdPartyLoginWindow::ThirdPartyLoginWindow(QWidget* parent)
    : BaseWindow(parent)
    , webView(new QWebEngineView(this))
{
    webView->setGeometry(0, 0, 500, 350);
    connect(webView, &QWebEngineView::urlChanged, this, &ThirdPartyLoginWindow::handleURLChange);
}

ThirdPartyLoginWindow::~ThirdPartyLoginWindow()
{
    disconnect(webView, nullptr, this, nullptr);
    // The view goes before its page, the page before its profile.
    delete webView;
    webView = nullptr;
    delete page;
    delete profile;
}

void ThirdPartyLoginWindow::loadLoginPage(const QString& address)
{
    QWebEngineProfile* oldProfile = profile;
    QWebEnginePage* oldPage = page;
    // A profile without a storage name is off the record: cookies and cache live
    // in memory and die with it.
    profile = new QWebEngineProfile();
    page = new SignInPage(profile);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    webView->setPage(page);
    delete oldPage;
    delete oldProfile;
    webView->load(QUrl(address, QUrl::TolerantMode));
}

void ThirdPartyLoginWindow::handleURLChange(const QUrl& url)
{
    Globals* g = Globals::instance();
    const SocialSignInAddress::Result found = SocialSignInAddress::parse(url, g->accountServer());
    if (!found.ok)
        return;
    g->accessUID = found.uid;
    g->accessToken = found.token;
    g->account.clear();
    g->password.clear();
    close();
    auto* social = new EventArgsSocialLogin();
    social->gid = QStringLiteral("-1");
    social->serviceProviderID = g->loginType;
    social->serviceUID = g->accessUID;
    social->serviceAccessToken = g->accessToken;
    send(ControllersEnum::ControllerServers, ActionsEnum::ActionSocialLogin, social);
}

void ThirdPartyLoginWindow::closeEvent(QCloseEvent* event)
{
    send(ControllersEnum::ControllerViews, ActionsEnum::ActionSocialLoginClosed);
    event->accept();
}
