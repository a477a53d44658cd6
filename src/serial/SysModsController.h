/*
 * Module-bus node holding one optional BaseDevice, to which it hands every message addressed to a
 * device endpoint.
 */
#pragma once
#include "SysModBase.h"

class BaseDevice;
class UartManager;

// Placeholder until the module router is built: routes device endpoints only.
class SysModsController : public SysModBase
{
    Q_OBJECT
public:
    SysModsController(BaseDevice* device, UartManager* uart);
    ~SysModsController() override;

    void setCupTarget(int target);
    void setVelaCupTarget(int target);
    void setUartTarget(int target);
    void setRcpTarget(int target);
    void setLocalFileTarget(int target);
    void resetModules();

public Q_SLOTS:
    void handleEvent(int target, int message, QObject* args);
    void handleErrorMessage(int code, QString text);

private:
    // Not deleted here and may be null; every use checks it first.
    BaseDevice* device = nullptr;
};
