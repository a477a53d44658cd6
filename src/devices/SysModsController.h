#pragma once
#include "SysModBase.h"

#include <QStringList>

class BaseDevice;
class SysModBlp;
class SysModCup;
class SysModDap;
class SysModLocalFile;
class SysModPcp;
class SysModRcp;
class SysModUart;
class SysModVelaCup;
class UartManager;

// One per device driver: builds the driver's protocol modules and routes every
// transferData emission by its target, module ids to modules, endpoints 13-21
// to the driver.
class SysModsController : public SysModBase
{
    Q_OBJECT
public:
    // uart may be null (recorded data replayed from files).
    SysModsController(BaseDevice* device, UartManager* uart);
    ~SysModsController() override;

    void setCupTarget(int target);
    void setVelaCupTarget(int target);
    void setUartTarget(int target);
    void setRcpTarget(int target);
    void setLocalFileTarget(int target);
    void resetModules();

    // The file-name prefix of the recorded-data files for a device's class.
    static QString localFilePrefix(const QObject* device);
    // The same for a class hierarchy given from the most derived class up.
    static QString localFilePrefixForHierarchy(const QStringList& classNames);

    BaseDevice* device = nullptr;
    SysModBlp* blp = nullptr;
    SysModDap* dap = nullptr;
    SysModCup* cup = nullptr;
    SysModPcp* pcp = nullptr;
    SysModRcp* rcp = nullptr;
    SysModUart* uart = nullptr;
    SysModVelaCup* velaCup = nullptr;
    SysModLocalFile* localFile = nullptr;

public Q_SLOTS:
    void handleEvent(int target, int message, QObject* args);
    void handleErrorMessage(int code, QString text);

private:
    void connectModule(SysModBase* module, bool withErrors);
    void releaseModule(SysModBase* module, bool withErrors);
};
