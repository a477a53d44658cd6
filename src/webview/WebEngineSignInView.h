#pragma once
#include "SignInView.h"

#include <QObject>
#include <QWidget>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The sign-in page in a web engine view. Each load runs in a fresh
// off-the-record profile; the old page and then the old profile are released.
class WebEngineSignInView : public QWidget, public SignInView
{
    Q_OBJECT
public:
    WebEngineSignInView(QWidget* parent, const SignInViewHooks& hooks);
    ~WebEngineSignInView() override;

    QWidget* widget() override;
    void load(const QUrl& address) override;

private:
    SignInViewHooks hooks;
    QWebEngineView* view = nullptr;
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;
};

class WebEngineSignInViewFactory : public QObject, public SignInViewFactory
{
    Q_OBJECT
    // The metadata names the build of the program this module belongs to.
    Q_PLUGIN_METADATA(IID QuorvaSignInViewFactory_iid FILE "module.json")
    Q_INTERFACES(SignInViewFactory)
public:
    SignInView* create(QWidget* parent, const SignInViewHooks& hooks) override;
};
