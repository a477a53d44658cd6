#include "MainWindow.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "Globals.h"
#include "SingleObject.h"
#include "ViewsController.h"

#include <QTimer>

MainWindow* MainWindow::instance()
{
    return SingleObject<MainWindow>::instance([](MainWindow* window) {
        connect(window, &BaseWindow::controllersCommunication, ViewsController::instance(),
                &ViewsController::handleControllersCommunication);
        window->checkAppVersion();
    });
}

MainWindow::MainWindow()
{
    setWindowTitle(Globals::instance()->appDisplayName);
}

void MainWindow::checkAppVersion()
{
    handleUpgradeConnect();
}

void MainWindow::handleUpgradeConnect()
{
    setEnableAllComponents(false);
    auto* request = new EventArgsCheckUpgradeRequest();
    request->version = Globals::instance()->appVersion;
    request->lang = Globals::instance()->lang;
    request->deviceType = 0;
    Q_EMIT controllersCommunication(ControllersEnum::ControllerServers, ActionsEnum::ActionCheckAppVersion, request);
    delete request;
}

void MainWindow::setEnableAllComponents(bool enabled)
{
    if (!enabled)
        Globals::instance()->deviceSearchTimer->stop();
}
