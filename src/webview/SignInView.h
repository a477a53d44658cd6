#pragma once
// The web view of the social sign-in, as the rest of the program sees it. The
// view itself lives in a module of its own (quorva-webview), loaded at the first
// social sign-in, so a start that never signs in with a social network does not
// load the web engine. Only Qt is shared across the boundary: the module uses
// nothing of the program, and reports back through the hooks.
#include <QtPlugin>

#include <functional>

class QUrl;
class QWidget;

class SignInView
{
public:
    virtual ~SignInView() = default;

    // The view's widget, a child of the parent it was made with.
    virtual QWidget* widget() = 0;
    // Loads the page in a fresh private profile: nothing of an earlier page
    // (cookies, storage, cache) reaches it.
    virtual void load(const QUrl& address) = 0;
};

struct SignInViewHooks
{
    // Every address the view shows, the final one of a redirect included.
    std::function<void(const QUrl& address)> addressChanged;
    // A page refused for its certificate; the number is the engine's error code.
    std::function<void(int error)> certificateRefused;
};

// The module's one object.
class SignInViewFactory
{
public:
    virtual ~SignInViewFactory() = default;
    virtual SignInView* create(QWidget* parent, const SignInViewHooks& hooks) = 0;
};

#define QuorvaSignInViewFactory_iid "com.quorva.connect.SignInViewFactory/1"
Q_DECLARE_INTERFACE(SignInViewFactory, QuorvaSignInViewFactory_iid)
