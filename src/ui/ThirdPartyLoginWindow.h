#pragma once
#include "BaseWindow.h"

#include <QUrl>

class SignInView;

// Social sign-in in a web view: the account service's page for the chosen
// network, until it ends on the address that carries the user id and token.
// Each sign-in runs in a fresh off-the-record profile, so nothing of an earlier
// sign-in (cookies, storage, cache) reaches it. The view comes from a module of
// its own, loaded at the first page; when it cannot run, a box says why.
class ThirdPartyLoginWindow : public BaseWindow
{
    Q_OBJECT
public:
    explicit ThirdPartyLoginWindow(QWidget* parent);
    ~ThirdPartyLoginWindow() override;

    // Loads the page; false (after a box that says why) when no web view can run.
    bool loadLoginPage(const QString& address);

    SignInView* webView = nullptr;
    const QString uidMarker = QStringLiteral("/serviceUID/");
    const QString tokenMarker = QStringLiteral("/serviceAccessToken/");

public Q_SLOTS:
    void handleURLChange(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool ensureWebView();
};
