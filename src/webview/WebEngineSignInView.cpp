#include "WebEngineSignInView.h"

#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The page is checked against the same trust as every other request of the
// program: the system's certificates plus the program's extra CA file, both in
// Qt's default TLS configuration, which this module shares with the program.
// The web engine knows only the first; so when it rejects a server only for an
// unknown authority, the chain is verified again, host name included, and
// accepted only when that passes. Every other error is refused, as the engine
// does by default. Nothing of the address is reported: it may carry a token.
class SignInPage : public QWebEnginePage
{
public:
    SignInPage(QWebEngineProfile* profile, std::function<void(int)> refused)
        : QWebEnginePage(profile)
        , refused(std::move(refused))
    {
    }

protected:
    bool certificateError(const QWebEngineCertificateError& error) override
    {
        if (error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid && error.isOverridable()
            && !error.certificateChain().isEmpty()
            && QSslCertificate::verify(error.certificateChain(), error.url().host()).isEmpty())
            return true;
        if (refused)
            refused(int(error.error()));
        return false;
    }

private:
    std::function<void(int)> refused;
};

} // namespace

WebEngineSignInView::WebEngineSignInView(QWidget* parent, const SignInViewHooks& hooks)
    : QWidget(parent)
    , hooks(hooks)
    , view(new QWebEngineView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    connect(view, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (this->hooks.addressChanged)
            this->hooks.addressChanged(url);
    });
}

WebEngineSignInView::~WebEngineSignInView()
{
    disconnect(view, nullptr, this, nullptr);
    // The view goes before its page, the page before its profile.
    delete view;
    view = nullptr;
    delete page;
    delete profile;
}

QWidget* WebEngineSignInView::widget()
{
    return this;
}

void WebEngineSignInView::load(const QUrl& address)
{
    QWebEngineProfile* oldProfile = profile;
    QWebEnginePage* oldPage = page;
    // A profile without a storage name is off the record: cookies and cache live
    // in memory and die with it.
    profile = new QWebEngineProfile();
    page = new SignInPage(profile, hooks.certificateRefused);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    view->setPage(page);
    delete oldPage;
    delete oldProfile;
    view->load(address);
}

SignInView* WebEngineSignInViewFactory::create(QWidget* parent, const SignInViewHooks& hooks)
{
    return new WebEngineSignInView(parent, hooks);
}
