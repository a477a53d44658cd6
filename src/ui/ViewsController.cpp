#include "ViewsController.h"

#include "ActionsEnum.h"
#include "BusTrace.h"
#include "ControllersEnum.h"
#include "Globals.h"
#include "SingleObject.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

ViewsController* ViewsController::instance()
{
    return SingleObject<ViewsController>::instance();
}

ViewsController::ViewsController()
    : QObject(nullptr)
    , launchTimer(new QTimer(this))
{
    launchTimer->setInterval(1000);
    connect(launchTimer, &QTimer::timeout, this, &ViewsController::handleAfterUpgradeProcess);
}

void ViewsController::showPreventReopen()
{
    QMessageBox box(QMessageBox::Critical, Globals::instance()->appDisplayName, tr("PreventReopenPorgram"),
                    QMessageBox::Ok);
    box.exec();
    QCoreApplication::quit();
}

void ViewsController::handleAfterUpgradeProcess() {}

void ViewsController::handleControllersCommunication(int controller, int action, QObject* args)
{
    BusTrace::record("ViewsController", controller, action, args);
    if (controller != ControllersEnum::ControllerViews) {
        Q_EMIT controllersCommunication(controller, action, args);
        return;
    }
    switch (action) {
    case ActionsEnum::ActionLoginSucceeded:
        Globals::instance()->saveLoginValues();
        Q_EMIT controllersCommunication(ControllersEnum::ControllerServers, ActionsEnum::ActionCreateFamilyMember, nullptr);
        break;
    case ActionsEnum::ActionLogout:
        Globals::instance()->clearSavedSecrets();
        break;
    default:
        break;
    }
}
