#pragma once
#include "BaseDevice.h"
#include "RecordTypes.h"
#include "TimingProfile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class Globals;
class SyncSession;
class UpdateRoad;
class VelaDfuUart;

// The serial watch drivers' shared state machine: the members of the three
// serial platforms (TessorArda, TessorBrio, TessorCiva), their eight timers,
// the protocol stack on a port, identification, routing of module events and
// the error slot. The synchronisation chain is SyncSession's, the firmware
// update road UpdateRoad's (its operations forward from SerialWatchDriverUpdate.cpp).
// A platform is a row of parameters (set by its constructor, changed by the
// model variants) plus the few hooks below.
class SerialWatchDriver : public BaseDevice
{
    Q_OBJECT
public:
    // How a synchronisation runs on this watch (platform and firmware version).
    struct SyncRules
    {
        bool openSession = true;          // RCP 732 before the first read
        bool dailyPhase = true;           // daily fitness and sleep records before the activities
        bool removeEachActivity = true;   // RCP 736 once the service has an activity
        bool removeListAtEnd = false;     // PCP 603 with every handled start time after a good pass
        bool clearDailyAtEnd = true;      // RCP 730 after a good pass
        bool confirmClearAtEnd = true;    // RCP 734 after a good pass
        bool shortTrackRequest = false;   // RCP 711 in place of 712
        bool toleratesLapCountMismatch = false;
        bool resetModulesAtFinal = false; // the modules are reset as the end of a sync begins
    };

    SerialWatchDriver();
    ~SerialWatchDriver() override;

    // BaseDevice operations.
    void handleMessage(int source, int event, QObject* args) override;
    void upgradeFirmware() override;
    void prepareFirmwareInfoThenStart() override;
    void syncData() override;
    void syncData(bool uploaded, int serverId) override;
    void syncDataFinal(bool ok) override;
    void continueVelaUpload() override;
    void uploadActivity() override;
    void checkDeviceEnvironmentBeforeUpgrade() override;
    void updateWithUnsyncedActivities() override;
    void showSyncDataResult() override;
    void createSysModController(const QSerialPortInfo& port, bool noProbe) override;
    void createEmptyDevice() override;

    // Identification: the identity request (PCP 601) on the product-information module.
    void requestDeviceInfo();
    // PCP 605 when the watch reported a serial; nothing calls it.
    void requestDeviceDetails();
    bool isPortUsable() const;
    // Takes the first USB bridge port ("Silicon Labs CP210x") not in excludedPorts
    // when the driver has no port yet; returns the driver's port name. Nothing calls it.
    QString openBridgePort(const QStringList& excludedPorts);
    // RCP 744, without routing; no answer is handled. Nothing calls it.
    void requestIei40();
    // Leaves the record being read and goes on with the next one, during a sync. Nothing calls it.
    void dropHeadRecord();

    // True from syncData until the result of that sync reached the views.
    bool isSyncRunning() const;
    // The rules of a sync on this watch as it is now (its firmware version).
    virtual SyncRules syncRules() const;

    // An external-flash image of an update, in writing order; it takes part
    // when its file exists.
    struct FlashImage
    {
        QString path;
        int address = 0;
        QString sizingLine; // "Need to upgrade ... file."
    };
    // The assets image; TessorArda adds its font image when the update is due for it.
    virtual QList<FlashImage> flashImages() const;

    QString sourceName() const { return _sourceName; }
    // The absolute paths of the model's firmware images, in imageNames() order.
    QStringList imagePaths() const;
    // What makes this model's records and raw-log names its own.
    RecordPlatform recordPlatform() const;

public Q_SLOTS:
    void handleErrorMessage(int code, QString text);

protected:
    // Per-platform parameters (set by the platform constructor; a model variant
    // changes identity, source name and image names, then calls resolveImagePaths).
    QByteArray _removalModelCode;          // model bytes of the PCP 603 removal list
    int _unitErrorCode = 0;                // an upload type the driver does not know
    QString _unitErrorLogName;             // "<name> failed due to error code(0x%1)" of the unit error
    QString _updateFailedLogName;          // the same line of a missing application image
    QString _firstUpgradeLogLine;          // "Start to upgrade firmware of ..."
    int TimingProfile::*_probeDelay = &TimingProfile::brioProbeDelay;
    int TimingProfile::*_rebootWait = &TimingProfile::brioRebootWait;
    int TimingProfile::*_afterSyncWait = &TimingProfile::brioAfterSyncWait;
    bool Globals::*_localFirmwareReady = nullptr;
    QString Globals::*_firmwareZipPath = nullptr;
    // TessorArda sets the pre-upgrade check mode where it reads the list; the others when the update starts.
    bool _checkModeSetByListRead = false;
    // The bootloader's ready byte sends the agent at once; TessorArda waits for the timer.
    bool _agentOnReadyByte = true;

    // Members of the serial watch (names as the watch's documentation has them).
    QString _tunnelCommand = QStringLiteral("F0:01:00:09:09:F5");
    QTimer _waitForDeviceRebootAfterSyncingTimer;
    QString _sourceName;
    QString _connectivityHexName;
    QString _connectivityHexPath;
    QString _assetsImageName;
    QString _assetsImagePath;
    QString _appImageName;
    QString _appImagePath;
    int _assetsFlashAddress = 0x200000;
    int _appFlashAddress = 0x8000;
    QString _downloadAgentPath;
    VelaDfuUart* _dfuUart = nullptr;
    int _connectivityPhase = 0;
    // The external-flash image being written: 1 assets, 2 TessorArda's font.
    int _runningAssetDownload = 0;
    QStringList _uploadedTimeTexts;
    QList<int> _uploadedServerIds;
    QList<int> _handledStartTimes;
    QTimer _waitForBootloaderReadyTimer;
    QTimer _waitForDownloadAgentReadyTimer;
    QTimer _waitForRestartTransferringTimer;
    QTimer _waitForStartTimer;
    QTimer _sleepAfterBeginTransactionTimer;
    QTimer _t602WaitForPeerAckTimer;
    QTimer _waitForDeviceRebootTimer;
    QList<QJsonObject> _recordQueue;
    QJsonArray _gpsData;
    QJsonArray _dailyRecords;
    QJsonArray _sleepRecords;
    int _connectivityRetries = 0;
    int _connectivityRetryLimit = 5;
    int _errorRetries = 0;
    int _errorRetryLimit = 5;
    int _activityTotal = 0;
    int _addedCount = 0;
    int _activityIndex = 0;
    int _itemTotal = 0;
    int _itemsDone = 0;
    int _upgradeBytesTotal = 1000000;
    int _upgradeBytesDone = 0;
    int _lastUploadedId = -1;
    bool _syncSucceeded = false;
    bool _preUpgradeCheck = false;
    bool _versionQuirk = false;

    // Identity, source name, image names and agent image from the model's row of
    // the model table; then the image paths by the image folder rule.
    void applyModel(int type);
    // Image folder rule: the work folder, or in development mode its
    // "QuorvaDevelopment" folder when that holds the application image.
    void resolveImagePaths();
    // The last resolveImagePaths took the development folder (it holds this model's application image).
    bool _imagesFromDevelopmentFolder = false;
    virtual QStringList imageNames() const;
    virtual void setImagePaths(const QString& folder);

    // Hooks for what differs between the platforms.
    // The identity reply named another model: TessorArda and TessorBrio report it (devices 44).
    virtual void onOtherModelIdentity(const QString& code);
    // A bootloader answered the info query, naming itself, while the watch was being identified:
    // TessorArda reports it (devices 45); the others report nothing and give the identification up.
    virtual void onBootloaderAnswer(const QString& bootloaderName);
    // The pre-upgrade check opens the exchange first (RCP 732) on these watch versions.
    virtual bool sessionBeforeActivityCheck() const;
    // TessorArda's rule for old activities its old firmware cannot read: skip instead of failing.
    virtual bool skipsActivityOnDataError(int code) const;
    // Data events only some platforms handle (TessorArda's assistance-data update).
    virtual bool handleOwnDataEvent(int event, QObject* args);
    // A data error while no sync and no check runs; true when an exchange of the platform's own took it.
    virtual bool handleOwnDataError(int code);
    // A sync that uploaded nothing has no broadcast to wait for and shows its result at once;
    // TessorArda takes this road through its endSync.
    virtual void syncEndedWithoutUploads();

    // Identification's fallback: is a bootloader answering on the port instead (BLP 63)?
    void askBootloader();

    // Update road (SerialWatchDriverUpdate.cpp, forwarding to UpdateRoad).
    void extractFirmwarePackage();
    void enterBootloader();
    void sendDownloadAgent();
    void upgradeNextPart();
    void downloadAssets();
    void downloadApp();
    void startConnectivityUpgrade();
    void stopConnectivityUpgrade();
    void reportUpgradeProgress();
    void handleUpdateBlpEvent(int source, int event, QObject* args);
    void handleDapEvent(int source, int event, QObject* args);
    void forwardDfuData(int source, int event, QObject* args);
    void handleConnectivityUpgradeResult(int source, int event, QObject* args);
    // Stops every update timer and releases the connectivity engine.
    void stopUpdateRoad();
    // A granted retry shows the watch on the port to be this one first (UpdateRoad).
    void runRetryStep(RetryStep step) override;
    UpdateRoad& updateRoad() { return *_update; }

private Q_SLOTS:
    void waitForStart();
    void _waitForBootloaderReadyTimer_onExpiry();
    void _waitForDownloadAgentReadyTimer_onExpiry();
    void _waitForRestartTransferring_onExpiry();
    void _sleepAfterBeginTransaction_onExpiry();
    void _t602WaitForPeerAckTimer_onExpiryGenericHandler();
    void _waitForDeviceRebootTimer_afterReboot();
    void _waitForDeviceRebootTimer_afterSyncing();

private:
    friend class SyncSession;
    friend class UpdateRoad;

    void handlePcpEvent(int source, int event, QObject* args);
    void handleRcpEvent(int source, int event, QObject* args);
    void handleBlpEvent(int source, int event, QObject* args);
    void bootloaderAnswered(QObject* args);
    void handleIdentity(QObject* args);
    void handleTimeSet(QObject* args);
    void attachModules(UartManager* uart);
    void handleDataError(int code, const QString& codeText, const QString& reason);
    // The data error's line, then the reason its raiser gave (which check or which wait failed).
    static void logDataError(const QString& codeText, const QString& reason);
    void countUpdateRetry(const char* family, const QString& codeText, int retryAction);
    // The check found `count` activities on a watch whose sync is refused (no
    // firmware version): the user decides whether the update goes on (views 118).
    void askUpdateWithUnsyncedActivities(int count);
    // An update asked for while a sync or its check runs is refused, with a Warn line.
    bool busySynchronizing() const;
    // The check for activities before the update, once the watch is shown to be this one.
    void checkEnvironmentNow();
    void setUpTimer(QTimer& timer, void (SerialWatchDriver::*slot)());

    std::unique_ptr<SyncSession> _sync;
    std::unique_ptr<UpdateRoad> _update;
    // RCP 722 went out for an identification; its 723 ends it.
    bool _settingTime = false;
    // The watch answered the identity request with this driver's model code:
    // it runs its application, whatever version it reported.
    bool _identifiedByOwnCode = false;
    // Views 118 went out for the last check; only its Yes may start the unpacking.
    bool _unsyncedUpdateAsked = false;
};
