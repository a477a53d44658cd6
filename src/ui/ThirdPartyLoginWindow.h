#pragma once
#include "BaseWindow.h"

#include <QUrl>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

// Social sign-in in a web view: the account service's page for the chosen
// network, until it ends on the address that carries the user id and token.
// Each sign-in runs in a fresh off-the-record profile, so nothing of an earlier
// sign-in (cookies, storage, cache) reaches it.
class ThirdPartyLoginWindow : public BaseWindow
{
    Q_OBJECT
public:
    explicit ThirdPartyLoginWindow(QWidget* parent);
    ~ThirdPartyLoginWindow() override;

    void loadLoginPage(const QString& address);

    QWebEngineView* webView = nullptr;
    const QString uidMarker = QStringLiteral("/serviceUID/");
    const QString tokenMarker = QStringLiteral("/serviceAccessToken/");

public Q_SLOTS:
    void handleURLChange(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;
};
