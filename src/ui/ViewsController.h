#pragma once
#include <QObject>

class QTimer;

// The views controller: window flow, message boxes, progress, saved login.
class ViewsController : public QObject
{
    Q_OBJECT
public:
    static ViewsController* instance();
    ViewsController();

    // The box shown when another copy of the program runs; quits when closed.
    void showPreventReopen();

public Q_SLOTS:
    void handleControllersCommunication(int controller, int action, QObject* args);
    void handleAfterUpgradeProcess();

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

private:
    QTimer* launchTimer = nullptr;
};
