#include "LoginWindow.h"

#include "Globals.h"
#include "SingleObject.h"
#include "ViewsController.h"

LoginWindow* LoginWindow::instance()
{
    return SingleObject<LoginWindow>::instance([](LoginWindow* window) {
        connect(window, &BaseWindow::controllersCommunication, ViewsController::instance(),
                &ViewsController::handleControllersCommunication);
        window->autoLogin();
    });
}

LoginWindow::LoginWindow()
{
    setWindowTitle(Globals::instance()->appDisplayName);
}

void LoginWindow::autoLogin()
{
    // Only a secret read back from the credential store starts an automatic login.
    Globals* g = Globals::instance();
    if (g->password.isEmpty() && g->accessToken.isEmpty())
        return;
    setInputsEnabled(false);
}

void LoginWindow::showWindow()
{
    show();
}

void LoginWindow::setInputsEnabled(bool enabled)
{
    inputsOn = enabled;
}

void LoginWindow::handleInnerCommunication(int controller, int action, QObject* args)
{
    Q_EMIT controllersCommunication(controller, action, args);
}
