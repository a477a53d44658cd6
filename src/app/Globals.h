#pragma once
#include "SecretStore.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QApplication;
class QNetworkAccessManager;
class QSettings;
class QTimer;
class QTranslator;
class QuorvaLogger;
class SettingsScrambler;

// The one application-wide object: identity, settings, saved login, paths,
// server addresses, page tables, translators, flags, timers and the logger.
// Everything runs on the GUI thread; fields are read and written directly.
class Globals : public QObject
{
    Q_OBJECT
public:
    static Globals* instance();

    // Built once by instance(); tests may build more to check construction.
    Globals();
    ~Globals() override;

    // main() hands over argv[0] before the first instance() call: the
    // application object gets it as its only argument.
    static void setProgramPath(const char* argv0);
    // Tests put a store in place before construction; otherwise the system store is used.
    static void setSecretStoreForConstruction(Platform::SecretStore* store);

    QApplication* application = nullptr;
    QString organizationName;
    QString applicationName;
    QString appDisplayName;
    QString appVersion;
    QString buildDate;
    QString account;
    QString password;
    QString accessUID;
    QString accessToken;
    QString gid;
    QSettings* settings = nullptr;
    QTimer* deviceSearchTimer = nullptr;
    QString workDir;
    QString brioFirmwareZipPath;
    QString civaFirmwareZipPath;
    QString ardaFirmwareZipPath;
    QString updaterDirPath;
    QString updaterExePath;
    QString appDirPath;
    QString quotedAppFilePath;
    QString appFolderPath;
    QString releaseZipPath;
    QString downloadPageUrl;
    QString velaFirmwarePath;
    QString velaXFirmwarePath;
    QString brio2FirmwareZipPath;
    QString logFilePath;
    QString iconPath;
    QString serverQuorvanet;
    QString serverRun;
    QString serverQuorvanetChina;
    QString serverRunChina;
    QString serverZARVO;
    QString serverZARVOChina;
    QString serverResource;
    QString lang;
    QString activitiesDirPath;
    QString uploadActivitiesDirPath;
    QString epoFilePath;
    QString localFileDeviceType;
    QStringList timezoneNames;
    QMap<QString, QTranslator*> translators;
    // Qt's own texts (the standard buttons of the boxes) in the chosen language,
    // read from Qt's translations folder; where the system has no file for the
    // language they stay English.
    QTranslator* qtTranslator = nullptr;
    QString qtTranslationsPath;
    void installQtTranslation();
    QNetworkAccessManager* networkManager = nullptr;
    SettingsScrambler* scrambler = nullptr;
    QString loginType;
    QMap<QString, QString> appPageUrls;
    QMap<QString, QString> ardaFirmwarePageUrls;
    QMap<QString, QString> brioFirmwarePageUrls;
    QMap<QString, QString> brio2FirmwarePageUrls;
    QMap<QString, QString> civaFirmwarePageUrls;
    QMap<QString, QString> civaPlusFirmwarePageUrls;
    QMap<QString, QString> velaWatchFirmwarePageUrls;
    bool deviceCheckDone = false;
    bool loggedIn = false;
    bool developmentMode = false;
    bool disableRemoveActivities = false;
    bool ardaFirmwareReady = false;
    bool velaFirmwareReady = false;
    bool velaXFirmwareReady = false;
    bool brioFirmwareReady = false;
    bool civaFirmwareReady = false;
    bool autoFirmwareCheck = true;
    bool enableTransferDataFromFile = false;
    bool loginWithoutCheck = false;
    int currentDeviceType = 0;
    int epoChunkSize = 73;
    int epoMaxRetries = 5;
    QuorvaLogger* logger = nullptr;
    bool chinaVer = false;
    bool hideArdaInfoDialog = false;

    // Where the saved password and access token live.
    Platform::SecretStore* secretStore = nullptr;

    // Built-in values (scheme and host only).
    static const char* const builtInServerQuorvanet;
    static const char* const builtInServerRun;
    static const char* const builtInServerQuorvanetChina;
    static const char* const builtInServerRunChina;
    static const char* const builtInServerZARVO;
    static const char* const builtInServerZARVOChina;
    static const char* const builtInServerResource;
    static const char* const webSiteBaseUrl;

    // Lines found while building this object, before the logger existed;
    // main() writes them right after the start banner.
    QStringList startupWarnings;
    void flushStartupWarnings();

    // Saved login: account, accessUID and loginType scrambled in the settings,
    // password and access token in the credential store. The account pair and the
    // token pair are each saved only when complete (else emptied). With no store
    // reachable the secrets are not saved (one Warn line) and the login goes on.
    void saveLoginValues();
    // Logout: the saved secrets go, so the next start signs nobody in.
    void clearSavedSecrets();

    // The three server base URLs of the chosen region.
    QString accountServer() const;
    QString activityServer() const;
    QString versionServer() const;

    // The program's own files and folders in the work folder, which no package
    // unpacked there may replace: the log, the raw activity logs, the
    // development folder and the assistance-data file.
    QStringList ownWorkFiles() const;

private:
    void warn(const QString& message);
    QString readScrambled(const QString& key);
    QString readSecret(const QString& key);
    void storeSecret(const QString& key, const QString& value);
    // What a credential store call that did not answer in time came to.
    void reportLateAnswer(Platform::SecretStore::Operation operation, const QString& key,
                          Platform::SecretStore::Result result, const QString& error);
    bool settingIsTrue(const QString& key) const;
    QString chooseServer(const char* builtIn, const QString& overrideKey);
    void fillPageTables();
    void loadTranslators();
    void chooseLanguage();
    void fillTimezoneNames();

    bool secretStoreWarned = false;
    // Per saved secret, whether the last request wrote it (true) or removed it.
    QMap<QString, bool> secretKept;
};
