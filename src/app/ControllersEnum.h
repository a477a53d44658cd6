#pragma once
#include <QObject>

// Controller codes: the first integer of controllersCommunication.
class ControllersEnum : public QObject
{
    Q_OBJECT
public:
    static constexpr int ControllerViews = 1;
    static constexpr int ControllerDevices = 2;
    static constexpr int ControllerServers = 3;

private:
    ControllersEnum() = delete;
};
