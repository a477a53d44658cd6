/*
 * Builds the program's single state object. On first use it registers the embedded resources,
 * finds or makes the application object, reads settings, saved login values and secrets, picks
 * server addresses, paths and the language, and finally creates the log file writer. instance()
 * then installs that writer as the logger every layer uses. Secrets go to a credential store that
 * can answer late: storeSecret records in secretKept whether each key should stay saved, and
 * reportLateAnswer consults that record when an answer comes after the call has returned. Warnings
 * raised before the logger exists are held in startupWarnings until flushStartupWarnings writes
 * them.
 */
#include "Globals.h"

#include "Log.h"
#include "ModelTable.h"
#include "QuorvaLogger.h"
#include "SecretStore.h"
#include "SettingsScrambler.h"
#include "SingleObject.h"
#include "TimingProfile.h"
#include "WorkFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

// The built-in addresses are used as they stand unless development mode is on and chooseServer
// accepts an override from the settings.
const char* const Globals::builtInServerQuorvanet = "https://account.quorva.com";
const char* const Globals::builtInServerRun = "https://run.quorva.com";
const char* const Globals::builtInServerQuorvanetChina = "https://account.quorva.cn";
const char* const Globals::builtInServerRunChina = "https://run.quorva.cn";
const char* const Globals::builtInServerZARVO = "https://zarvo.quorva.com";
const char* const Globals::builtInServerZARVOChina = "https://zarvo.quorva.cn";
const char* const Globals::builtInServerResource = "https://resource.quorva.com";
const char* const Globals::webSiteBaseUrl = "https://www.quorva.com";

namespace {

// The application object keeps a reference to argc and argv for its lifetime.
int g_argc = 1;
// The name the application object receives as argv[0] unless setProgramPath has pointed argv[0] at
// another string.
char g_defaultProgram[] = "QuorvaCONNECT";
// Ends with a null pointer, as the C convention for argv requires, while g_argc stays 1.
char* g_argv[] = {g_defaultProgram, nullptr};
// Set only through setSecretStoreForConstruction. When it is still null, the constructor creates
// the system store instead.
Platform::SecretStore* g_storeForConstruction = nullptr;

// chooseLanguage accepts only these four codes and falls back to en_US for any other.
const char* const kLanguages[] = {"en_US", "ja_JP", "zh_CN", "zh_TW"};

QString fileIn(const QString& folder, const QString& name)
{
    // A relative name is resolved against folder, while an absolute name is kept as it is. This is
    // QFileInfo's rule for a QDir plus a file name.
    return QFileInfo(QDir(folder), name).absoluteFilePath();
}

bool isHttpsUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

// The library is static: its resources must be registered explicitly.
static void initResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this free static function.
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(strings);
}

// The callback receives the finished object. The constructor creates logger as its last step, so
// the logger handed to Log is never null here.
Globals* Globals::instance()
{
    // The program's own object carries the logger every layer writes through.
    return SingleObject<Globals>::instance([](Globals* globals) { Log::setLogger(globals->logger); });
}

void Globals::setProgramPath(const char* argv0)
{
    // saved owns the bytes argv[0] points to and lives until exit, so the pointer stays valid. A
    // null argv0 leaves the previous name in place.
    static QByteArray saved;
    if (!argv0)
        return;
    saved = QByteArray(argv0);
    g_argv[0] = saved.data();
}

void Globals::setSecretStoreForConstruction(Platform::SecretStore* store)
{
    // Only the constructor reads this, so it takes effect only when set before the first
    // instance().
    g_storeForConstruction = store;
}

Globals::Globals()
    : QObject(nullptr)
{
    // Registering the resources first lets loadTranslators, further down, load its files from the
    // ":/resources/strings/" path.
    initResources();

    // 2. The application object (tests bring their own).
    application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // An existing QApplication, such as a test's, is reused. The attribute is set only when one is
    // about to be made, because Qt requires AA_ShareOpenGLContexts before the application object
    // exists.
    if (!application) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        application = new QApplication(g_argc, g_argv);
    }

    // 3-5. Identity and settings.
    organizationName = QStringLiteral("Quorva");
    applicationName = QStringLiteral("CONNECT");
    // Every setting read below, including login values, flags, overrides and the language, comes
    // from this object.
    settings = new QSettings(organizationName, applicationName);
    appDisplayName = QStringLiteral("%1 %2").arg(organizationName, applicationName);
    appVersion = QStringLiteral("18.05.002");
    buildDate = QStringLiteral(".20180529");
    QCoreApplication::setApplicationName(appDisplayName + QStringLiteral("/2.0"));
    QCoreApplication::setApplicationVersion(appVersion);

    // 6-7. Scrambler and saved login.
    scrambler = new SettingsScrambler(SettingsScrambler::programKey());
    // The store must exist before readSecret runs. The late-answer handler holds a QPointer, so an
    // answer that arrives after this object is deleted is dropped rather than calling into it.
    secretStore = g_storeForConstruction
        ? g_storeForConstruction
        : Platform::SecretStore::createSystemStore(TimingProfile::current().credentialStoreAnswer);
    secretStore->setLateAnswerHandler(
        [self = QPointer<Globals>(this)](Platform::SecretStore::Operation operation, const QString& key,
                                         Platform::SecretStore::Result result, const QString& error) {
            if (self)
                self->reportLateAnswer(operation, key, result, error);
        });
    account = readScrambled(QStringLiteral("account"));
    password = readSecret(QStringLiteral("password"));
    // gid is not restored from the settings, so every start begins without one.
    gid.clear();
    // readSecret returns an empty value when the store is unreachable or slow, and the login then
    // starts without the saved value.
    accessToken = readSecret(QStringLiteral("accessToken"));
    accessUID = readScrambled(QStringLiteral("accessUID"));
    loginType = readScrambled(QStringLiteral("loginType"));

    // 8-9. The network manager is made by the first service client that needs it
    // (BaseServer::sharedManager): making one loads Qt's network bearer plugins,
    // which a start that shows the login window does not need.
    developmentMode = settingIsTrue(QStringLiteral("QuorvaDevelopmentEnable"));
    hideArdaInfoDialog = settingIsTrue(QStringLiteral("hideArdaInfoDialog"));
    chinaVer = settingIsTrue(QStringLiteral("chinaVer"));
    disableRemoveActivities = settingIsTrue(QStringLiteral("DisableRemoveActivities"));

    // 10-12.
    fillPageTables();
    // Must be known before chooseLanguage, whose installQtTranslation loads Qt's own texts from
    // this folder.
    qtTranslationsPath = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    loadTranslators();
    // The timer repeats every deviceSearchInterval but does not run until something starts it.
    deviceSearchTimer = new QTimer();
    deviceSearchTimer->setInterval(TimingProfile::current().deviceSearchInterval);
    deviceSearchTimer->setSingleShot(false);

    // 13-14. The work folder is per user, never a fixed shared path.
    workDir = Platform::workFolderPath();
    appDirPath = QCoreApplication::applicationDirPath();
    iconPath = QStringLiteral(":/resources/QuorvaCONNECT.ico");
    serverQuorvanet = chooseServer(builtInServerQuorvanet, QStringLiteral("serverQuorvanet"));
    serverRun = chooseServer(builtInServerRun, QStringLiteral("serverRun"));
    // Each regional variant reuses the override key of its counterpart. In development mode a
    // single valid serverQuorvanet setting therefore replaces both addresses.
    serverQuorvanetChina = chooseServer(builtInServerQuorvanetChina, QStringLiteral("serverQuorvanet"));
    serverRunChina = chooseServer(builtInServerRunChina, QStringLiteral("serverRun"));
    serverZARVO = chooseServer(builtInServerZARVO, QStringLiteral("serverZARVO"));
    serverZARVOChina = chooseServer(builtInServerZARVOChina, QStringLiteral("serverZARVO"));
    serverResource = chooseServer(builtInServerResource, QStringLiteral("serverResource"));
    downloadPageUrl = QLatin1String(webSiteBaseUrl) + QStringLiteral("/download/");

    // 15-18.
    ardaFirmwareReady = velaFirmwareReady = velaXFirmwareReady = brioFirmwareReady = civaFirmwareReady = false;
    QString velaFolder = workDir;
    QString velaXFolder = workDir;
    // workDir is created here, before anything below writes into it or creates the activities
    // folder inside it.
    Platform::makePrivateFolder(workDir);
    // The development folder's firmware is used only when development mode is on, the folder
    // exists and the named file is inside it. Otherwise the path stays in workDir and the ready
    // flag stays false.
    if (developmentMode) {
        const QDir developmentFolder(workDir + QStringLiteral("/QuorvaDevelopment"));
        if (developmentFolder.exists()) {
            if (QFileInfo::exists(developmentFolder.filePath(QStringLiteral("Quorva_VELA_iar.hex")))) {
                velaFolder = developmentFolder.absolutePath();
                velaFirmwareReady = true;
            }
            if (QFileInfo::exists(developmentFolder.filePath(QStringLiteral("Quorva_VELAX_iar.hex")))) {
                velaXFolder = developmentFolder.absolutePath();
                velaXFirmwareReady = true;
            }
        }
    }

    // 19. Paths.
    ardaFirmwareZipPath = fileIn(workDir, QStringLiteral("fw.zip"));
    epoFilePath = fileIn(workDir, QStringLiteral("QuorvaEPO.epo"));
    brioFirmwareZipPath = fileIn(workDir, QStringLiteral("fw.zip"));
    civaFirmwareZipPath = fileIn(workDir, QStringLiteral("fw.zip"));
    appFolderPath = fileIn(workDir, QStringLiteral("QuorvaCONNECT"));
    updaterDirPath = fileIn(workDir, QStringLiteral("QuorvaCONNECTUpdate"));
    updaterExePath = fileIn(updaterDirPath, QStringLiteral("QuorvaCONNECTUpdate.exe"));
    quotedAppFilePath = QLatin1Char('"') + QCoreApplication::applicationFilePath() + QLatin1Char('"');
    releaseZipPath = fileIn(workDir, QStringLiteral("release.zip"));
    velaFirmwarePath = fileIn(velaFolder, QStringLiteral("Quorva_VELA_iar.hex"));
    velaXFirmwarePath = fileIn(velaXFolder, QStringLiteral("Quorva_VELAX_iar.hex"));
    brio2FirmwareZipPath = fileIn(workDir, QStringLiteral("fw.zip"));
    logFilePath = fileIn(workDir, QStringLiteral("LogFile.txt"));
    activitiesDirPath = fileIn(workDir, QStringLiteral("Activities"));
    uploadActivitiesDirPath = fileIn(workDir, QStringLiteral("uploadActivities"));

    // 20-23.
    deviceCheckDone = false;
    loggedIn = false;
    autoFirmwareCheck = true;
    // Both need the setting and development mode together; with development mode off they are
    // false whatever the settings hold.
    loginWithoutCheck = settingIsTrue(QStringLiteral("LoginWithoutCheck")) && developmentMode;
    enableTransferDataFromFile = settingIsTrue(QStringLiteral("EnableTransferDataFromFile")) && developmentMode;
    localFileDeviceType = settings->value(QStringLiteral("LocalFileDeviceType")).toString();
    // The Arda platform until a watch says otherwise.
    currentDeviceType = ModelTable::byClassName(QStringLiteral("TessorArda"))->deviceType;
    epoChunkSize = 73;
    epoMaxRetries = 5;
    Platform::makePrivateFolder(activitiesDirPath);

    // 24-26.
    chooseLanguage();
    fillTimezoneNames();
    // Created last, so every warn() call above goes into startupWarnings instead of the log.
    logger = new QuorvaLogger(logFilePath);
}

Globals::~Globals()
{
    delete qtTranslator; // it leaves the application as it goes
    delete logger;
}

void Globals::warn(const QString& message)
{
    // Before the logger exists, a warning is only queued, and it reaches the log once
    // flushStartupWarnings runs.
    if (logger)
        logger->warn(message);
    else
        startupWarnings.append(message);
}

void Globals::flushStartupWarnings()
{
    // The list is copied and cleared before writing. logger must already exist, since it is
    // dereferenced for each line.
    const QStringList pending = startupWarnings;
    startupWarnings.clear();
    for (const QString& line : pending)
        logger->warn(line);
}

bool Globals::settingIsTrue(const QString& key) const
{
    // Only the exact text "True" counts. "true", "1" or a saved boolean true, which QVariant turns
    // into "true", all read as false.
    return settings->value(key).toString() == QLatin1String("True");
}

QString Globals::readScrambled(const QString& key)
{
    const QString stored = settings->value(key).toString();
    // A missing or empty setting gives an empty value and no warning.
    if (stored.isEmpty())
        return {};
    bool ok = false;
    const QString value = scrambler->unscrambleFromBase64(stored, &ok);
    // The warning quotes the key, never the stored text.
    if (!ok)
        warn(QStringLiteral("The saved value \"%1\" cannot be read and is ignored.").arg(key));
    return value;
}

QString Globals::readSecret(const QString& key)
{
    // An older install kept the secret scrambled in the settings: move it to the
    // credential store once and remove it from the settings either way.
    if (settings->contains(key)) {
        const QString old = readScrambled(key);
        settings->remove(key);
        settings->sync();
        if (!old.isEmpty())
            storeSecret(key, old);
        return old;
    }
    QString value;
    const auto result = secretStore->read(key, &value);
    // secretStoreWarned allows one such warning per run, and storeSecret's unreachable case shares
    // it. Pending and Unknown both count as "not answered yet".
    if (result == Platform::SecretStore::Result::Unavailable && !secretStoreWarned) {
        secretStoreWarned = true;
        warn(QStringLiteral("The credential store cannot be reached (%1); no saved login is used.")
                 .arg(secretStore->lastError()));
    } else if ((result == Platform::SecretStore::Result::Pending || result == Platform::SecretStore::Result::Unknown)
               && !secretStoreWarned) {
        secretStoreWarned = true;
        warn(QStringLiteral("The credential store has not answered yet (%1); no saved login is used.")
                 .arg(secretStore->lastError()));
    }
    // Any result other than Ok gives an empty value, even if value was filled.
    return result == Platform::SecretStore::Result::Ok ? value : QString();
}

namespace {

// The saved secrets as the log names them.
QString secretName(const QString& key)
{
    return key == QLatin1String("accessToken") ? QStringLiteral("access token") : key;
}

// The keychain library stopped waiting, yet the store may still have the
// request queued (behind a dialog of its own, say) and carry it out later:
// the log must not say that it was not done.
QString outcomeNotKnown(bool removing, const QString& key, const QString& error)
{
    // The wording depends on whether the call was a removal, and the text does not claim the
    // action failed.
    return (removing ? QStringLiteral("The credential store did not answer: whether the saved %1 is removed is not "
                                      "known (%2); the keyring may still remove it later, for instance once its "
                                      "dialog is answered.")
                     : QStringLiteral("The credential store did not answer: whether the %1 is saved is not known "
                                      "(%2); the keyring may still save it later, for instance once its dialog is "
                                      "answered."))
        .arg(secretName(key), error);
}

} // namespace

void Globals::storeSecret(const QString& key, const QString& value)
{
    const bool removing = value.isEmpty();
    // The wish is recorded before the store is called, so a late answer to an earlier write
    // compares against the latest wish: false after any removal.
    secretKept.insert(key, !removing);
    // An empty value means remove, so storeSecret(key, QString()) is how every caller clears a
    // secret.
    const auto result = removing ? secretStore->remove(key) : secretStore->write(key, value);
    // Ok stays silent. Unavailable warns once per run, while Pending and Unknown warn on every
    // call.
    if (result == Platform::SecretStore::Result::Unavailable && !secretStoreWarned) {
        secretStoreWarned = true;
        warn(QStringLiteral("The credential store cannot be reached (%1); ").arg(secretStore->lastError())
             + (removing ? QStringLiteral("the saved login is not removed.") : QStringLiteral("the login is not saved.")));
    } else if (result == Platform::SecretStore::Result::Pending) {
        // It may be asking the user (a password for a new keyring); the call
        // goes on, and its outcome is written when the store answers.
        warn(QStringLiteral("The credential store has not answered yet (%1); ").arg(secretStore->lastError())
             + (removing ? QStringLiteral("whether the saved %1 is removed is written here once it answers.")
                         : QStringLiteral("whether the %1 is saved is written here once it answers."))
                   .arg(secretName(key)));
    } else if (result == Platform::SecretStore::Result::Unknown) {
        warn(outcomeNotKnown(removing, key, secretStore->lastError()));
    }
}

void Globals::reportLateAnswer(Platform::SecretStore::Operation operation, const QString& key,
                               Platform::SecretStore::Result result, const QString& error)
{
    using Operation = Platform::SecretStore::Operation;
    // Late read answers are ignored, as is every answer arriving while no logger exists.
    if (operation == Operation::Read || !logger)
        return; // a saved login read too late serves the next start
    const bool done = result == Platform::SecretStore::Result::Ok;
    const bool notKnown = result == Platform::SecretStore::Result::Unknown;
    const bool removing = operation == Operation::Remove;
    // A removal asked for since (a logout) may have ended before this write:
    // the secret must not stay saved behind it. A write whose outcome is not
    // known may still land; a removal asked now goes to the store after it.
    if (!removing && (done || notKnown) && !secretKept.value(key, true)) {
        if (done)
            logger->info(QStringLiteral("The credential store answered: the %1 is saved, yet it was removed since; "
                                        "it is removed again.")
                             .arg(secretName(key)));
        else
            logger->warn(QStringLiteral("The credential store did not answer: whether the %1 is saved is not known "
                                        "(%2), and it was removed since; it is removed again.")
                             .arg(secretName(key), error));
        // This re-removal goes through storeSecret, so secretKept stays false and any late answer
        // to it is handled as a removal.
        storeSecret(key, QString());
        return;
    }
    if (notKnown) {
        logger->warn(outcomeNotKnown(removing, key, error));
        return;
    }
    // done chooses between "" and "not ", giving for example "the saved password is not removed".
    const QString what = removing ? QStringLiteral("the saved %1 is %2removed").arg(secretName(key), done ? "" : "not ")
                                  : QStringLiteral("the %1 is %2saved").arg(secretName(key), done ? "" : "not ");
    if (done)
        logger->info(QStringLiteral("The credential store answered: ") + what + QStringLiteral("."));
    else
        logger->warn(QStringLiteral("The credential store answered: ") + what + QStringLiteral(" (%1).").arg(error));
}

void Globals::saveLoginValues()
{
    // A pair is saved only when complete; an empty value is written as the empty string.
    const bool accountPair = !account.isEmpty() && !password.isEmpty();
    const bool socialPair = !accessToken.isEmpty() && !accessUID.isEmpty();
    const auto scrambled = [this](const QString& value) {
        // Empty values are written as empty text, not scrambled, so readScrambled reads them back
        // as empty without a warning.
        return value.isEmpty() ? QString() : scrambler->scrambleToBase64(value);
    };
    settings->setValue(QStringLiteral("account"), accountPair ? scrambled(account) : QString());
    settings->setValue(QStringLiteral("accessUID"), socialPair ? scrambled(accessUID) : QString());
    settings->setValue(QStringLiteral("loginType"), scrambled(loginType));
    // Any leftover copies of the secrets in the settings are removed before the store calls, so
    // the settings never keep one.
    settings->remove(QStringLiteral("password"));
    settings->remove(QStringLiteral("accessToken"));
    settings->sync();
    storeSecret(QStringLiteral("password"), accountPair ? password : QString());
    storeSecret(QStringLiteral("accessToken"), socialPair ? accessToken : QString());
}

void Globals::clearSavedSecrets()
{
    // Only the two secrets are cleared; the account, accessUID and loginType settings stay as they
    // are.
    settings->remove(QStringLiteral("password"));
    settings->remove(QStringLiteral("accessToken"));
    settings->sync();
    storeSecret(QStringLiteral("password"), QString());
    storeSecret(QStringLiteral("accessToken"), QString());
}

// chinaVer picks the regional address for each of the three services.
QString Globals::accountServer() const { return chinaVer ? serverQuorvanetChina : serverQuorvanet; }
QString Globals::activityServer() const { return chinaVer ? serverRunChina : serverRun; }
QString Globals::versionServer() const { return chinaVer ? serverZARVOChina : serverZARVO; }

QStringList Globals::ownWorkFiles() const
{
    // The log file, the activities folder, the development folder and the EPO file, all in
    // workDir.
    return {logFilePath, activitiesDirPath, fileIn(workDir, QStringLiteral("QuorvaDevelopment")), epoFilePath};
}

QString Globals::chooseServer(const char* builtIn, const QString& overrideKey)
{
    // Outside development mode the built-in address is always used, whatever the settings hold.
    if (!developmentMode)
        return QLatin1String(builtIn);
    const QString override = settings->value(overrideKey).toString();
    if (override.isEmpty())
        return QLatin1String(builtIn);
    if (!isHttpsUrl(override)) {
        // One override key serves both regions: one line per key.
        if (!startupWarnings.join(QLatin1Char('\n')).contains(QLatin1Char('"') + overrideKey + QLatin1Char('"')))
            warn(QStringLiteral("The server override \"%1\" is not an https address and is ignored.").arg(overrideKey));
        return QLatin1String(builtIn);
    }
    return override;
}

void Globals::fillPageTables()
{
    const QString base = QLatin1String(webSiteBaseUrl);
    // Each table maps the four language codes to the site base followed by that language's page
    // path.
    auto fill = [&](QMap<QString, QString>& table, const char* en, const char* ja, const char* cn, const char* tw) {
        table.insert(QStringLiteral("en_US"), base + QLatin1String(en));
        table.insert(QStringLiteral("ja_JP"), base + QLatin1String(ja));
        table.insert(QStringLiteral("zh_CN"), base + QLatin1String(cn));
        table.insert(QStringLiteral("zh_TW"), base + QLatin1String(tw));
    };
    fill(appPageUrls, "/en/quorva-connect/", "/ja/quorva-connect/", "/zh-CN/quorva-connect/", "/quorva-connect/");
    fill(civaFirmwarePageUrls, "/en/tessorciva-firmware/", "/ja/tessorciva-firmware/", "/zh-CN/tessorciva-firmware/",
         "/tessorciva-firmware/");
    fill(brioFirmwarePageUrls, "/en/tessorBRIO-firmware/", "/ja/tessorBRIO-firmware/", "/zh-CN/tessorBRIO-firmware/",
         "/tessorBRIO-firmware/");
    fill(ardaFirmwarePageUrls, "/en/tessorarda-firmware/", "/ja/tessorarda-firmware/", "/zh-CN/tessorarda-firmware/",
         "/tessorarda-firmware/");
    fill(civaPlusFirmwarePageUrls, "/en/tessorciva-plus-firmware/", "/ja/tessorarda-firmware/",
         "/zh-CN/tessorciva-plus-firmware/", "/zh-TW/tessorciva-plus-firmware/");
    fill(velaWatchFirmwarePageUrls, "/en/vela-watch-firmware/", "/ja/vela-watch-firmware/",
         "/zh-CN/vela-watch-firmware/", "/zh-TW/vela-watch-firmware/");
    fill(brio2FirmwarePageUrls, "/en/tessorBRIO-firmware/", "/ja/tessorBRIO-firmware/", "/zh-CN/tessorBRIO-firmware/",
         "/tessorBRIO-firmware/");
}

void Globals::loadTranslators()
{
    for (const char* code : kLanguages) {
        auto* translator = new QTranslator();
        // The result of load is not checked. The translator is kept either way, and an unloaded
        // one leaves texts as they are.
        translator->load(QStringLiteral(":/resources/strings/") + QLatin1String(code));
        translators.insert(QLatin1String(code), translator);
    }
}

void Globals::chooseLanguage()
{
    lang = settings->value(QStringLiteral("lang")).toString();
    // The saved language is used if a translator exists for it, otherwise the system locale,
    // otherwise en_US, and any replacement is saved. Example: a saved "fr_FR" on a de_DE system
    // becomes en_US.
    if (lang.isEmpty() || !translators.contains(lang)) {
        lang = QLocale::system().name();
        if (!translators.contains(lang))
            lang = QStringLiteral("en_US");
        settings->setValue(QStringLiteral("lang"), lang);
        settings->sync();
    }
    QCoreApplication::installTranslator(translators.value(lang));
    installQtTranslation();
}

void Globals::installQtTranslation()
{
    // Created once and removed before each reload, so changing the language never installs a
    // second copy.
    if (!qtTranslator)
        qtTranslator = new QTranslator();
    QCoreApplication::removeTranslator(qtTranslator);
    // Qt's texts are English already.
    if (lang == QLatin1String("en_US"))
        return;
    // "qtbase_ja_JP" is found as qtbase_ja.qm, "qtbase_zh_TW" as qtbase_zh_TW.qm.
    if (qtTranslator->load(QStringLiteral("qtbase_") + lang, qtTranslationsPath)) {
        QCoreApplication::installTranslator(qtTranslator);
        return;
    }
    warn(QStringLiteral("Qt's own texts for \"%1\" are not in %2; the boxes' standard buttons stay in English.")
             .arg(lang, qtTranslationsPath));
}

void Globals::fillTimezoneNames()
{
    // Forty UTC offsets in ascending order, including the half-hour and quarter-hour ones.
    timezoneNames = QStringList{
        QStringLiteral("-1200"), QStringLiteral("-1100"), QStringLiteral("-1000"), QStringLiteral("-0930"),
        QStringLiteral("-0900"), QStringLiteral("-0800"), QStringLiteral("-0700"), QStringLiteral("-0600"),
        QStringLiteral("-0500"), QStringLiteral("-0430"), QStringLiteral("-0400"), QStringLiteral("-0330"),
        QStringLiteral("-0300"), QStringLiteral("-0200"), QStringLiteral("-0100"), QStringLiteral("+0000"),
        QStringLiteral("+0100"), QStringLiteral("+0200"), QStringLiteral("+0300"), QStringLiteral("+0330"),
        QStringLiteral("+0400"), QStringLiteral("+0430"), QStringLiteral("+0500"), QStringLiteral("+0530"),
        QStringLiteral("+0545"), QStringLiteral("+0600"), QStringLiteral("+0630"), QStringLiteral("+0700"),
        QStringLiteral("+0800"), QStringLiteral("+0845"), QStringLiteral("+0900"), QStringLiteral("+0930"),
        QStringLiteral("+1000"), QStringLiteral("+1030"), QStringLiteral("+1100"), QStringLiteral("+1130"),
        QStringLiteral("+1200"), QStringLiteral("+1245"), QStringLiteral("+1300"), QStringLiteral("+1400")};
}
