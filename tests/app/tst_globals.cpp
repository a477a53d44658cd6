/*
 * Checks what a freshly built Globals holds: flags, server addresses, page tables, time zones,
 * work folder paths, saved values, credential store outcomes and the chosen language. Every case
 * goes through build(), which resets the settings, writes the case's keys, and hands Globals a
 * secret store before constructing it. Credential cases then drive a MemorySecretStore by hand and
 * compare the log lines written since a counted starting point. The language case starts this same
 * program again with QUORVA_PROBE_LANGUAGE set, so main either prints one Globals' language and
 * translations or runs the tests.
 */
#include "Globals.h"
#include "QuorvaLogger.h"
#include "SettingsScrambler.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtTest>

using TestSupport::MemorySecretStore;

// QTest::addColumn and QFETCH need the enum registered as a metatype to carry it in a data row.
Q_DECLARE_METATYPE(MemorySecretStore::Result)

namespace {

QSettings& settings()
{
    // One function-local instance serves every case, under the same organization and application
    // names that the settings checks below read back.
    static QSettings s(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
    return s;
}

// Builds a fresh Globals over the given settings (written first).
std::unique_ptr<Globals> build(const QMap<QString, QString>& values, MemorySecretStore* store = nullptr)
{
    // Clearing first means no key from an earlier case or row leaks into this Globals.
    settings().clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        settings().setValue(it.key(), it.value());
    // Syncing writes the keys out before Globals is constructed, so any other QSettings over the
    // same file sees them.
    settings().sync();
    // A function-local static outlives every Globals built here and is shared by all cases that
    // pass no store of their own.
    static MemorySecretStore defaultStore;
    // The store has to be set before make_unique, because Globals takes it while it is being
    // constructed.
    Globals::setSecretStoreForConstruction(store ? store : &defaultStore);
    return std::make_unique<Globals>();
}

// A program that has just signed in ("pw-1"), its secrets going to the given store.
std::unique_ptr<Globals> signedIn(MemorySecretStore* store)
{
    // Account and password are set after construction, as a sign-in would leave them, so the save
    // has something to write.
    auto g = build({}, store);
    g->account = QStringLiteral("runner@example.com");
    g->password = QStringLiteral("pw-1");
    return g;
}

// What a save writes where the keychain library gave up waiting for the store.
const QStringList kOutcomeNotKnown{
    "[Warn] The credential store did not answer: whether the password is saved is not known (Timeout was reached); "
    "the keyring may still save it later, for instance once its dialog is answered.",
    "[Warn] The credential store did not answer: whether the saved access token is removed is not known (Timeout was "
    "reached); the keyring may still remove it later, for instance once its dialog is answered."};

} // namespace

// Each private slot is one test function; a slot named X_data supplies the rows, and QTest runs X
// once per row.
class TestGlobals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only the exact text "True" counts: other cases, surrounding blanks, "1" and the empty string
    // all read as false.
    void flagsOnlyForExactTrue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("TRUE") << "TRUE" << false;
        QTest::newRow("leading blank") << " True" << false;
        QTest::newRow("trailing blank") << "True " << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void flagsOnlyForExactTrue()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        // One stored text goes under all four keys, so each row checks all four flags against the
        // same expectation.
        auto g = build({{"QuorvaDevelopmentEnable", stored}, {"chinaVer", stored}, {"hideArdaInfoDialog", stored},
                        {"DisableRemoveActivities", stored}});
        QCOMPARE(g->developmentMode, expected);
        QCOMPARE(g->chinaVer, expected);
        QCOMPARE(g->hideArdaInfoDialog, expected);
        QCOMPARE(g->disableRemoveActivities, expected);
    }

    void developmentKeys_data()
    {
        QTest::addColumn<bool>("development");
        QTest::newRow("development mode off") << false;
        QTest::newRow("development mode on") << true;
    }
    void developmentKeys()
    {
        QFETCH(bool, development);
        // The development-only keys are written in both rows, so the off row shows them being
        // ignored.
        auto g = build({{"QuorvaDevelopmentEnable", development ? "True" : "False"},
                        {"LoginWithoutCheck", "True"},
                        {"EnableTransferDataFromFile", "True"},
                        {"LocalFileDeviceType", "TessorBrio"},
                        {"serverRun", "https://127.0.0.1:8443"}});
        QCOMPARE(g->loginWithoutCheck, development);
        QCOMPARE(g->enableTransferDataFromFile, development);
        QCOMPARE(g->localFileDeviceType, QStringLiteral("TessorBrio")); // read in every mode
        const QString run = development ? QStringLiteral("https://127.0.0.1:8443") : QLatin1String(Globals::builtInServerRun);
        const QString runChina = development ? run : QLatin1String(Globals::builtInServerRunChina);
        QCOMPARE(g->serverRun, run);
        QCOMPARE(g->serverRunChina, runChina);
        QCOMPARE(g->serverQuorvanet, QLatin1String(Globals::builtInServerQuorvanet));
        QCOMPARE(g->serverResource, QLatin1String(Globals::builtInServerResource));
    }

    // Only an https override is taken; http, a bare host name and a file URL all fall back to the
    // built-in address.
    void serverOverrideMustBeHttps_data()
    {
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << "https://zarvo.test" << true;
        QTest::newRow("http") << "http://zarvo.test" << false;
        QTest::newRow("no scheme") << "zarvo.test" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }
    void serverOverrideMustBeHttps()
    {
        QFETCH(QString, override);
        QFETCH(bool, taken);
        auto g = build({{"QuorvaDevelopmentEnable", "True"}, {"serverZARVO", override}});
        // One serverZARVO value replaces both the ZARVO address and its China counterpart.
        QCOMPARE(g->serverZARVO, taken ? override : QLatin1String(Globals::builtInServerZARVO));
        QCOMPARE(g->serverZARVOChina, taken ? override : QLatin1String(Globals::builtInServerZARVOChina));
        const bool warned = !taken && !override.isEmpty();
        QCOMPARE(g->startupWarnings.size(), warned ? 1 : 0);
        if (warned)
            QVERIFY(g->startupWarnings.first().contains(QStringLiteral("serverZARVO")));
    }

    void builtInServersAreHttps()
    {
        auto g = build({});
        for (const QString& url : {g->serverQuorvanet, g->serverRun, g->serverQuorvanetChina, g->serverRunChina,
                                   g->serverZARVO, g->serverZARVOChina, g->serverResource}) {
            const QUrl parsed(url);
            QCOMPARE(parsed.scheme(), QStringLiteral("https"));
            QVERIFY(parsed.path().isEmpty());
        }
    }

    void pageTables()
    {
        auto g = build({});
        const QString base = QLatin1String(Globals::webSiteBaseUrl);
        // The zh_TW page sits at the site root, while the other languages carry a prefix such as
        // "/en".
        QCOMPARE(g->appPageUrls.value("zh_TW"), base + "/quorva-connect/");
        QCOMPARE(g->appPageUrls.value("en_US"), base + "/en/quorva-connect/");
        QCOMPARE(g->civaPlusFirmwarePageUrls.value("ja_JP"), base + "/ja/tessorarda-firmware/");
        QCOMPARE(g->civaPlusFirmwarePageUrls.value("zh_TW"), base + "/zh-TW/tessorciva-plus-firmware/");
        QCOMPARE(g->brio2FirmwarePageUrls, g->brioFirmwarePageUrls);
        QCOMPARE(g->downloadPageUrl, base + "/download/");
        // QMap keys come back sorted, so every table must hold exactly these four locales, in this
        // order.
        for (const auto* table : {&g->appPageUrls, &g->ardaFirmwarePageUrls, &g->brioFirmwarePageUrls,
                                  &g->brio2FirmwarePageUrls, &g->civaFirmwarePageUrls, &g->civaPlusFirmwarePageUrls,
                                  &g->velaWatchFirmwarePageUrls})
            QCOMPARE(table->keys(), (QStringList{"en_US", "ja_JP", "zh_CN", "zh_TW"}));
    }

    void timezoneNames()
    {
        auto g = build({});
        // Forty names, from "-1200" at index 0 to "+1400" at index 39, with "+0000" at index 15.
        QCOMPARE(g->timezoneNames.size(), 40);
        QCOMPARE(g->timezoneNames.at(0), QStringLiteral("-1200"));
        QCOMPARE(g->timezoneNames.at(15), QStringLiteral("+0000"));
        QCOMPARE(g->timezoneNames.at(24), QStringLiteral("+0545"));
        QCOMPARE(g->timezoneNames.at(37), QStringLiteral("+1245"));
        QCOMPARE(g->timezoneNames.at(39), QStringLiteral("+1400"));
        // Strictly increasing offsets, each "+hhmm" or "-hhmm".
        int previous = -100000;
        for (const QString& name : g->timezoneNames) {
            QCOMPARE(name.size(), 5);
            // Only a leading '-' makes the offset negative; any other first character counts as
            // '+'.
            const int sign = name.at(0) == QLatin1Char('-') ? -1 : 1;
            // Hours and minutes become seconds: "+0545" gives 5*3600 + 45*60 = 20700.
            const int offset = sign * (name.mid(1, 2).toInt() * 3600 + name.mid(3, 2).toInt() * 60);
            QVERIFY(offset > previous);
            previous = offset;
        }
        // The last name, "+1400", must be 14*3600 = 50400 seconds.
        QCOMPARE(previous, 50400);
    }

    void workFolderIsPerUser()
    {
        auto g = build({});
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // XDG_DATA_HOME must be set when the test runs; the work folder is expected directly under
        // it.
        QVERIFY(!dataHome.isEmpty());
        QCOMPARE(g->workDir, QDir(dataHome).absoluteFilePath(QStringLiteral("QuorvaCONNECT")));
        QVERIFY(QFileInfo(g->workDir).isAbsolute());
        // Neither the path nor the current directory may contain anything named "C:".
        QVERIFY(!g->workDir.contains(QStringLiteral("C:")));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("C:"))));
        const QFileInfo work(g->workDir);
        QVERIFY(work.isDir());
        // 0x0077 covers Qt's group and other permission flags.
        QCOMPARE(int(work.permissions() & 0x0077), 0); // nothing for group or others
        QVERIFY(QFileInfo(g->activitiesDirPath).isDir());
        QCOMPARE(int(QFileInfo(g->activitiesDirPath).permissions() & 0x0077), 0);
        // The upload and updater folders are not expected to exist right after construction.
        QVERIFY(!QFileInfo::exists(g->uploadActivitiesDirPath));
        QVERIFY(!QFileInfo::exists(g->updaterDirPath));
        // All four firmware archives share one path, fw.zip in the work folder.
        QCOMPARE(g->ardaFirmwareZipPath, g->workDir + "/fw.zip");
        QCOMPARE(g->brioFirmwareZipPath, g->ardaFirmwareZipPath);
        QCOMPARE(g->civaFirmwareZipPath, g->ardaFirmwareZipPath);
        QCOMPARE(g->brio2FirmwareZipPath, g->ardaFirmwareZipPath);
        QCOMPARE(g->updaterExePath, g->workDir + "/QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe");
        QCOMPARE(g->logFilePath, g->workDir + "/LogFile.txt");
        // The logger writes to the same file that logFilePath names.
        QCOMPARE(g->logger->path(), g->logFilePath);
        QVERIFY(g->quotedAppFilePath.startsWith('"') && g->quotedAppFilePath.endsWith('"'));
    }

    void stateAfterConstruction()
    {
        MemorySecretStore store;
        store.values.insert(QStringLiteral("password"), QStringLiteral("pw"));
        SettingsScrambler scrambler(SettingsScrambler::programKey());
        auto g = build({{"account", scrambler.scrambleToBase64(QStringLiteral("a@b.c"))}}, &store);
        QCOMPARE(g->account, QStringLiteral("a@b.c"));
        QCOMPARE(g->password, QStringLiteral("pw"));
        QVERIFY(g->gid.isEmpty());
        // The device search timer repeats every 2000 ms but is not started by construction.
        QVERIFY(!g->deviceSearchTimer->isActive());
        QCOMPARE(g->deviceSearchTimer->interval(), 2000);
        QVERIFY(!g->deviceSearchTimer->isSingleShot());
        QVERIFY(g->logger);
        // Made by the first service client: a start needs no network plugins.
        QVERIFY(!g->networkManager);
        QVERIFY(g->autoFirmwareCheck);
        QVERIFY(!g->loggedIn && !g->deviceCheckDone);
        QCOMPARE(g->currentDeviceType, 1);
        QCOMPARE(g->epoChunkSize, 73);
        QCOMPARE(g->epoMaxRetries, 5);
        QCOMPARE(g->appDisplayName, QStringLiteral("Quorva CONNECT"));
        QCOMPARE(g->appVersion, QStringLiteral("18.05.002"));
        QCOMPARE(g->translators.size(), 4);
    }

    void corruptSavedValueReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not base64") << "%%%";
        // A value scrambled with key 42 is well-formed base64 but must not decode under the
        // program key.
        QTest::newRow("other key") << SettingsScrambler(42).scrambleToBase64(QStringLiteral("a@b.c"));
        QTest::newRow("too short") << "AwI=";
    }
    void corruptSavedValueReadsEmpty()
    {
        QFETCH(QString, stored);
        auto g = build({{"account", stored}});
        QVERIFY(g->account.isEmpty());
        // Each row expects exactly one startup warning, and it names the key in quotes.
        QCOMPARE(g->startupWarnings.size(), 1);
        QVERIFY(g->startupWarnings.first().contains(QStringLiteral("\"account\"")));
    }

    // The credential store asks the user something (a password for a new
    // keyring) and answers only after the program stopped waiting: the log
    // says that no answer came, then what the answer was, never that the
    // login was not saved when it was, or may have been.
    void lateCredentialStoreAnswer_data()
    {
        // Each row holds the store's late result, its error text and the two log lines expected
        // once that result arrives.
        QTest::addColumn<MemorySecretStore::Result>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("answered") << MemorySecretStore::Result::Ok << QString()
                                  << QStringList{"[Info] The credential store answered: the password is saved.",
                                                 "[Info] The credential store answered: the saved access token is removed."};
        QTest::newRow("dismissed")
            << MemorySecretStore::Result::Unavailable << "prompt dismissed"
            << QStringList{"[Warn] The credential store answered: the password is not saved (prompt dismissed).",
                           "[Warn] The credential store answered: the saved access token is not removed (prompt dismissed)."};
        // The keychain library stopped waiting; the store may still do it.
        QTest::newRow("library gave up") << MemorySecretStore::Result::Unknown << "Timeout was reached"
                                         << kOutcomeNotKnown;
    }
    void lateCredentialStoreAnswer()
    {
        QFETCH(MemorySecretStore::Result, result);
        QFETCH(QString, error);
        QFETCH(QStringList, answers);
        MemorySecretStore store;
        // The store here is set to answer only when answerLate is called below, after the program
        // has stopped waiting.
        store.answersLate = true;
        auto g = signedIn(&store);
        // Counting the existing lines first means only what this save writes gets compared.
        const int before = TestSupport::logLines(g->logFilePath).size();
        // One save is expected to log two outcomes, for the password and for the access token.
        g->saveLoginValues();
        QCOMPARE(TestSupport::logMessagesSince(g->logFilePath, before), (QStringList{
            "[Warn] The credential store has not answered yet (no answer yet); whether the password is saved is "
            "written here once it answers.",
            "[Warn] The credential store has not answered yet (no answer yet); whether the saved access token is "
            "removed is written here once it answers."}));
        store.answerLate(result, error);
        // mid(2) skips the two "not answered yet" lines, leaving just the late answers.
        QCOMPARE(TestSupport::logMessagesSince(g->logFilePath, before).mid(2), answers);
        // The password is expected in the store only when the late result is Ok.
        QCOMPARE(store.values.value(QStringLiteral("password")),
                 result == MemorySecretStore::Result::Ok ? QStringLiteral("pw-1") : QString());
    }

    // The library gives up before the program stops waiting: the same lines, at once.
    void credentialStoreOutcomeNotKnownInTime()
    {
        MemorySecretStore store;
        // Here the library gives up at once, so the not-known lines come without any call to
        // answerLate.
        store.outcomeUnknown = true;
        auto g = signedIn(&store);
        const int before = TestSupport::logLines(g->logFilePath).size();
        g->saveLoginValues();
        QCOMPARE(TestSupport::logMessagesSince(g->logFilePath, before), kOutcomeNotKnown);
    }

    // Signed out while the save waited: a save that may still land must not
    // outlive the sign-out, so the removal is asked for again, behind it.
    void notKnownSaveAfterSignOutIsRemovedAgain()
    {
        MemorySecretStore store;
        store.answersLate = true;
        auto g = signedIn(&store);
        g->saveLoginValues();
        // The sign-out comes while the save is still waiting for its answer.
        g->clearSavedSecrets();
        const int before = TestSupport::logLines(g->logFilePath).size();
        // The save's late answer is Unknown; because a sign-out came in between, a new removal is
        // expected and is itself left waiting.
        store.answerLate(MemorySecretStore::Result::Unknown, QStringLiteral("Timeout was reached"));
        const QStringList said = TestSupport::logMessagesSince(g->logFilePath, before);
        QCOMPARE(said.mid(0, 2), (QStringList{
            "[Warn] The credential store did not answer: whether the password is saved is not known (Timeout was "
            "reached), and it was removed since; it is removed again.",
            "[Warn] The credential store has not answered yet (no answer yet); whether the saved password is removed "
            "is written here once it answers."}));
        // No line may claim the password was not saved, since that outcome is not known.
        QVERIFY(said.filter(QStringLiteral("password is not saved")).isEmpty());
        // The save is made to land in the store, and the Ok answer to the repeated removal must
        // then delete it.
        store.values.insert(QStringLiteral("password"), QStringLiteral("pw-1")); // the save landed after all
        store.answerLate(MemorySecretStore::Result::Ok);
        QVERIFY(!store.values.contains(QStringLiteral("password")));
    }

    void developmentFolderImages_data()
    {
        QTest::addColumn<bool>("development");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void developmentFolderImages()
    {
        QFETCH(bool, development);
        // This first build only gives the work folder; the real Globals is built again after the
        // image exists.
        auto first = build({});
        const QString devFolder = first->workDir + "/QuorvaDevelopment";
        QVERIFY(QDir().mkpath(devFolder));
        QFile image(devFolder + "/Quorva_VELA_iar.hex");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        // Development off is written as the empty string, which the flag rows show reads as false.
        auto g = build({{"QuorvaDevelopmentEnable", development ? "True" : ""}});
        QCOMPARE(g->velaFirmwareReady, development);
        // With development on, the image is found in QuorvaDevelopment; with it off, the expected
        // path is in the work folder, where no image was written, so it is not ready.
        QCOMPARE(g->velaFirmwarePath,
                 (development ? devFolder : g->workDir) + "/Quorva_VELA_iar.hex");
        // No VELAX image was written, so it is not ready in either mode.
        QVERIFY(!g->velaXFirmwareReady);
        QCOMPARE(g->velaXFirmwarePath, g->workDir + "/Quorva_VELAX_iar.hex");
        // Removing the folder keeps the image from affecting later rows and cases.
        QDir(devFolder).removeRecursively();
    }

    // The language depends on the system locale, which Qt reads once per process:
    // each case runs in a child process of this program.
    void languageChoice_data()
    {
        // A stored supported language is kept as is; an empty, unsupported or lower-case value
        // gives the system language when it is one of the four, else en_US, and that choice is
        // written back.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("written");
        QTest::newRow("stored ja_JP") << "ja_JP" << "de_DE.UTF-8" << "ja_JP" << false;
        QTest::newRow("empty, system zh_TW") << "" << "zh_TW.UTF-8" << "zh_TW" << true;
        QTest::newRow("fr_FR on zh_TW") << "fr_FR" << "zh_TW.UTF-8" << "zh_TW" << true;
        QTest::newRow("fr_FR on de_DE") << "fr_FR" << "de_DE.UTF-8" << "en_US" << true;
        QTest::newRow("empty, system de_DE") << "" << "de_DE.UTF-8" << "en_US" << true;
        QTest::newRow("lower case ja_jp, system zh_CN") << "ja_jp" << "zh_CN.UTF-8" << "zh_CN" << true;
    }
    void languageChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, systemLocale);
        QFETCH(QString, expected);
        QFETCH(bool, written);
        settings().clear();
        // An empty row leaves the key absent rather than storing an empty value.
        if (!stored.isEmpty())
            settings().setValue("lang", stored);
        settings().sync();
        const QDateTime before = QFileInfo(settings().fileName()).lastModified();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable sends the child into the probe branch of main instead of the tests.
        env.insert("QUORVA_PROBE_LANGUAGE", "1");
        env.insert("LANG", systemLocale);
        // POSIX gives LC_ALL precedence over LANG, so both are set to the row's locale.
        env.insert("LC_ALL", systemLocale);
        child.setProcessEnvironment(env);
        // The child is this same executable.
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The child prints three lines: the language, the translated "Loading", and Qt's "&Yes"
        // button text.
        const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(out.value(0), expected);
        // The chosen language's translator is the one installed.
        const QMap<QString, QString> loading{{"en_US", "Loading"}, {"ja_JP", QString::fromUtf8("読み込み中")},
                                             {"zh_CN", QString::fromUtf8("加载中")}, {"zh_TW", QString::fromUtf8("載入中")}};
        QCOMPARE(out.value(1), loading.value(expected));
        // Qt's own texts follow it from the start.
        const QMap<QString, QString> yes{{"en_US", "&Yes"}, {"ja_JP", QString::fromUtf8("はい(&Y)")},
                                         {"zh_CN", QString::fromUtf8("是(&Y)")}, {"zh_TW", QString::fromUtf8("是(&Y)")}};
        QCOMPARE(out.value(2), yes.value(expected));
        // Syncing rereads the settings file, which the child may have written.
        settings().sync();
        // Rows marked written expect the chosen language stored; the others expect the stored
        // value unchanged.
        QCOMPARE(settings().value("lang").toString(), written ? expected : stored);
        Q_UNUSED(before);
    }
};

// The same binary runs either as the language probe or as the test suite.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUORVA_PROBE_LANGUAGE")) {
        // The store is static, so it outlives the Globals constructed below.
        static MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        Globals g;
        QTextStream out(stdout);
        // UTF-8 output lets the parent's fromUtf8 read the Japanese and Chinese texts correctly.
        out.setCodec("UTF-8");
        // The "QPlatformTheme" context gives Qt's own button text, showing whether Qt's
        // translation is installed as well as the program's.
        out << g.lang << "\n" << QCoreApplication::translate("MainWindow", "Loading") << "\n"
            << QCoreApplication::translate("QPlatformTheme", "&Yes") << "\n";
        return 0;
    }
    TestGlobals test;
    // qExec runs every private slot of the test object in declaration order and returns nonzero if
    // any fails.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globals.moc"
