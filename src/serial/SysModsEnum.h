/*
 * Integer targets of the module bus, kept as constants in a QObject that cannot be built: module
 * ids, and the endpoint ids between EndpointFirst and EndpointLast that SysModsController hands to
 * its device.
 */
#pragma once
#include <QObject>

// Targets of the module bus: module ids and device endpoints.
class SysModsEnum : public QObject
{
    Q_OBJECT
public:
    // No module id lies in 13 to 21, so a module target never reaches the device through
    // SysModsController.
    static constexpr int ModuleUart = 1;
    static constexpr int ModuleLocalFile = 2;
    static constexpr int ModuleCup = 3;
    static constexpr int ModuleBlp = 7;
    static constexpr int ModuleDap = 8;
    static constexpr int ModulePcp = 10;
    static constexpr int ModuleRcp = 11;
    static constexpr int ModuleVelaCup = 22;

    // EndpointFirst and EndpointLast are the inclusive bounds of that range check.
    static constexpr int EndpointFirst = 13;
    static constexpr int EndpointPcp = 14;
    static constexpr int EndpointRcp = 15;
    static constexpr int EndpointBlp = 16;
    static constexpr int EndpointDap = 17;
    static constexpr int EndpointDfu = 18;
    static constexpr int EndpointDfuInput = 19;
    static constexpr int EndpointVelaCup = 20;
    static constexpr int EndpointLast = 21;

private:
    SysModsEnum() = delete;
};
