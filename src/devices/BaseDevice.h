#pragma once
#include <QObject>
#include <QSerialPortInfo>
#include <QString>

class EventArgsDevice;
class SysModsController;
class UartManager;

// The interface of every device driver. DevicesController holds and commands
// drivers only through it; a driver reports on the controller bus and talks to
// its protocol modules through its own SysModsController.
class BaseDevice : public QObject
{
    Q_OBJECT
public:
    enum DeviceType {
        DeviceTessorArda = 1,
        DeviceVela = 2,
        DeviceTessorBrio = 3,
        DeviceTessorCiva = 4,
        DeviceVelaX = 5,
        DeviceVelaWatch = 6,
        DeviceTessorCivaPlus = 7,
        DeviceKavrelPilot = 8,
        DeviceTessorBrioGeneric = 9,
        DeviceTessorArdaGeneric = 10,
        DeviceTessorCivaGeneric = 11,
        DeviceTessorCivaPlusGeneric = 12,
        DeviceVelaWatchGeneric = 13,
        DeviceTessorBrio2 = 14,
    };
    enum DeviceState {
        DeviceStateApplication = 0,
        DeviceStateBootloader = 1,
        DeviceStateOtherModel = 2,
        DeviceStateNoAnswer = 3,
        DeviceStateMassStorage = 4,
    };

    BaseDevice() = default;
    ~BaseDevice() override;

    virtual void handleMessage(int source, int event, QObject* args);
    virtual void upgradeFirmware();
    virtual void prepareFirmwareInfoThenStart();
    virtual void syncData();
    virtual void syncData(bool uploaded, int serverId);
    virtual void syncDataFinal(bool ok);
    virtual void continueVelaUpload();
    virtual void uploadActivity();
    virtual void checkDeviceEnvironmentBeforeUpgrade();
    // The user agreed to update a watch whose check found activities it cannot
    // synchronise (devices 119 after views 118); drivers that never ask ignore it.
    virtual void updateWithUnsyncedActivities();
    virtual void showSyncDataResult();
    virtual void createSysModController(const QSerialPortInfo& port, bool noProbe);
    virtual void createEmptyDevice();
    virtual bool isMajorUpdate();
    // The disk-mode driver keeps the root path of the watch's volume; others ignore it.
    virtual void setRootPath(const QString& rootPath);

    int getDeviceType() const { return deviceType; }
    void setForceUpgrade(bool force) { forceUpgrade = force; }
    bool isForceUpgrade() const { return forceUpgrade; }
    void setNewFirmwareVersion(const QString& version) { newFirmwareVersion = version; }
    QString getNewFirmwareVersion() const { return newFirmwareVersion; }
    QString getDeviceName() const { return deviceName; }

    // The step a granted retry of an update runs again: the transfer (devices
    // 85), or the check of the watch before it (devices 86).
    enum class RetryStep { Transfer, Check };
    // A granted retry: the port a loss closed opens again on its path (the
    // retry box asked the user to check the connection), then the step runs.
    void retryUpgrade(RetryStep step);

    void reportDeviceState(int state, const QString& code);
    // Opens the port again on its path when the device's loss closed it (the
    // watch plugged back in); false when it was not lost or does not open.
    bool reopenLostPort();
    // The device went away from the port this driver holds and the port has not
    // opened again since.
    bool isPortLost() const;
    void notifyBootloaderDeviceSelected(EventArgsDevice* record);
    // True once after reopenLostPort opened the port again: what is behind it
    // now is asked who it is only after the probe's start delay.
    bool takePortOpenedAgain();

    int deviceType = 0;
    bool forceUpgrade = false;
    bool identificationPending = true;
    QString modelCode;
    QString modelName;
    QString deviceName;
    SysModsController* sysModsController = nullptr;
    UartManager* uartManager = nullptr;
    QString portName;
    QString firmwareVersion;
    QString serialNumber;
    QSerialPortInfo portInfo;
    QString newFirmwareVersion;
    // The path the port is opened by (a pseudo-terminal has no QSerialPortInfo).
    QString systemLocation;
    // For a driver the model choice set up: the name the watch's bootloader
    // gave when the search met it (the record's), the one its update expects.
    QString bootloaderName;

protected:
    // Runs the step of a granted retry: the update's transfer, or its check;
    // the drivers first show the device on the port to be theirs.
    virtual void runRetryStep(RetryStep step);
    // Takes the port as this driver's (names, system location) and opens it,
    // at baudRate when one is given. False, with the log line, when it cannot open.
    bool openPort(const QSerialPortInfo& port, int baudRate = 0);
    // Sends a module-bus request; events sent to the driver's own endpoints come back before it returns.
    void send(int target, int message, QObject* args);
    void sendToViews(int action, QObject* args = nullptr);
    void sendToServers(int action, QObject* args = nullptr);
    void sendToDevices(int action, QObject* args = nullptr);

private:
    bool _portOpenedAgain = false;

Q_SIGNALS:
    void transferData(int target, int message, QObject* args);
    void controllersCommunication(int controller, int action, QObject* args);
    void errorMessage(int code, QString text);
    // The identification ended without a report: a watch model's own driver
    // heard only a bootloader on its port. Its creator gives the port up.
    void identificationAbandoned();
    // The port this driver holds reported that its device went away.
    void portLost();
};
