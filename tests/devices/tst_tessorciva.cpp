// The Civa platform driver and the watch models built on the three serial
// platforms, one driver at a time with its module requests recorded instead of
// sent: what each model is, where its images are looked for (and when the Civa
// firmware counts as ready on disk), how a Civa watch is identified, which
// firmware version opens an exchange before the activity check, and the
// platform's own error lines.
#include "ActionsEnum.h"
#include "DevicesTestSupport.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "ModelTable.h"
#include "ModelVariants.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using A = ActionsEnum;
using M = MessageEnum;
using S = SysModsEnum;

namespace {

using Requests = QList<QPair<int, int>>; // target, message

// Creates or truncates the file and writes five bytes; returns false if the file can't be opened
// for writing or fewer than five bytes are written, so a QVERIFY around it fails the test instead
// of leaving an image missing from the folder.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("image") == 5;
}

// A driver whose module requests and controller messages are recorded; its
// requests reach no module, so every answer is the test's to give.
struct Recorded
{
    // Owns the driver handed to the constructor, so the driver is deleted with the Recorded that
    // wraps it.
    std::unique_ptr<SerialWatchDriver> driver;
    // Filled in emission order by the transferData lambda; only target and message are kept, and
    // the args object is not.
    QList<QPair<int, int>> requests; // target, message
    // Collects every controllersCommunication emission; tests filter it by target with actionsTo
    // and to.
    ControllerRecorder bus;

    // createEmptyDevice runs first. A driver built without it has no sysModsController (bridgePort
    // shows this), so the transferData connections to that controller can only be cut once it
    // exists. After that, every request goes to the recording lambda instead of a module.
    explicit Recorded(SerialWatchDriver* d)
        : driver(d)
    {
        driver->createEmptyDevice();
        // A null slot argument cuts every connection from transferData to that receiver, whatever
        // slot it used.
        QObject::disconnect(driver.get(), &BaseDevice::transferData, driver->sysModsController, nullptr);
        // No context object is given, so the lambda lives as long as the driver. It captures this,
        // which holds because the driver is a member and dies with this Recorded. Connections that
        // a test adds later run after this one, in connection order.
        QObject::connect(driver.get(), &BaseDevice::transferData,
                         [this](int target, int message, QObject*) { requests.append({target, message}); });
        // record is called before any delete, so args is still valid when it is recorded. For
        // other targets and actions args is left alone here.
        QObject::connect(driver.get(), &BaseDevice::controllersCommunication, [this](int c, int a, QObject* args) {
            bus.record(c, a, args);
            // The records of devices 44, 45 and 48 are the receiver's.
            if (c == 2
                && (a == A::ActionOtherModelFound || a == A::ActionBootloaderDeviceFound
                    || a == A::ActionDeviceNoAnswer))
                delete args;
        });
    }

    // Feeds an incoming module message straight into the driver's handleMessage, synchronously.
    // The tests pass addresses of stack objects, or nothing.
    void event(int source, int event, QObject* args = nullptr) { driver->handleMessage(source, event, args); }

    // A null text stands for no answer in time: the confirmation is delivered with null args. An
    // empty but non-null text still delivers an info object whose text is empty, so the two cases
    // reach the driver differently.
    void identity(const char* text)
    {
        EventArgsStringInfo info;
        info.text = QString::fromUtf8(text);
        event(S::EndpointPcp, M::MsgPcpDeviceInfoCnf, text ? &info : nullptr);
    }
};

// Maps a class name to a freshly allocated driver that the caller owns. An unknown name gives
// nullptr, which models catches with QVERIFY.
SerialWatchDriver* makeDriver(const QString& className)
{
    const QByteArray name = className.toLatin1();
    if (name == "TessorArda") return new TessorArda;
    if (name == "TessorBrio") return new TessorBrio;
    if (name == "TessorCiva") return new TessorCiva;
    if (name == "VelaWatch") return new VelaWatch;
    if (name == "TessorCivaPlus") return new TessorCivaPlus;
    if (name == "KavrelPilot") return new KavrelPilot;
    if (name == "TessorBrioGeneric") return new TessorBrioGeneric;
    if (name == "TessorArdaGeneric") return new TessorArdaGeneric;
    if (name == "TessorCivaGeneric") return new TessorCivaGeneric;
    if (name == "TessorCivaPlusGeneric") return new TessorCivaPlusGeneric;
    if (name == "VelaWatchGeneric") return new VelaWatchGeneric;
    return nullptr;
}

} // namespace

// Each test function runs once per data row, and init clears folders and flags before every run.
class TestTessorCiva : public QObject
{
    Q_OBJECT

private:
    // Taken from Globals in initTestCase; images are looked for here unless development mode finds
    // a model's image in developmentDir.
    QString workDir;
    // The QuorvaDevelopment folder under workDir. The tests create it only when a row lists files
    // for it.
    QString developmentDir;

    // Removes the whole development folder but only the .bin and .hex files in workDir, so other
    // files there survive. The three flags go back to off, off and on. civaFirmwareReady has to be
    // reset here because no driver ever clears it, and a ready flag left over from one row would
    // decide the next.
    void resetFolders()
    {
        QDir(developmentDir).removeRecursively();
        QDir work(workDir);
        for (const QString& name : work.entryList({"*.bin", "*.hex"}, QDir::Files))
            work.remove(name);
        Globals::instance()->developmentMode = false;
        Globals::instance()->civaFirmwareReady = false;
        Globals::instance()->autoFirmwareCheck = true;
    }

private Q_SLOTS:
    // The store is static so it outlives the Globals singleton. It is installed before the first
    // Globals::instance() call in this file, which is the one that reads workDir just below.
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        workDir = Globals::instance()->workDir;
        developmentDir = workDir + QStringLiteral("/QuorvaDevelopment");
        QVERIFY(QDir().mkpath(workDir));
    }

    // Runs before every row of every test function, so each row starts from empty folders and
    // default flags.
    void init() { resetFolders(); }
    // Leaves the work folder without the images the tests created.
    void cleanupTestCase() { resetFolders(); }

    // Every serial model: its own class and identity from its row, its platform's
    // behaviour (class chain), its images in the work folder, its replay prefix.
    void models_data()
    {
        // replayPrefix shows the rule per row: VelaWatch and TessorCivaPlus have their own prefix,
        // while KavrelPilot and every Generic row use their platform's prefix, for example
        // "TessorBrio_" for KavrelPilot.
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("replayPrefix");
        QTest::newRow("TessorArda") << "TessorArda" << "TessorArda" << "TessorArda_";
        QTest::newRow("TessorBrio") << "TessorBrio" << "TessorBrio" << "TessorBrio_";
        QTest::newRow("TessorCiva") << "TessorCiva" << "TessorCiva" << "TessorCiva_";
        QTest::newRow("VelaWatch") << "VelaWatch" << "TessorCiva" << "VelaWatch_";
        QTest::newRow("TessorCivaPlus") << "TessorCivaPlus" << "TessorCiva" << "TessorCivaPlus_";
        QTest::newRow("KavrelPilot") << "KavrelPilot" << "TessorBrio" << "TessorBrio_";
        QTest::newRow("TessorBrioGeneric") << "TessorBrioGeneric" << "TessorBrio" << "TessorBrio_";
        QTest::newRow("TessorArdaGeneric") << "TessorArdaGeneric" << "TessorArda" << "TessorArda_";
        QTest::newRow("TessorCivaGeneric") << "TessorCivaGeneric" << "TessorCiva" << "TessorCiva_";
        QTest::newRow("TessorCivaPlusGeneric") << "TessorCivaPlusGeneric" << "TessorCiva" << "TessorCiva_";
        QTest::newRow("VelaWatchGeneric") << "VelaWatchGeneric" << "TessorCiva" << "TessorCiva_";
    }

    // Checks one model against its ModelTable row. It covers its class and platform chain, its
    // identity fields, that identification starts pending, its image paths in the work folder (no
    // development files exist after init) and its replay prefix.
    void models()
    {
        QFETCH(QString, className);
        QFETCH(QString, platform);
        QFETCH(QString, replayPrefix);
        const ModelInfo* row = ModelTable::byClassName(className);
        QVERIFY(row);
        std::unique_ptr<SerialWatchDriver> driver(makeDriver(className));
        QVERIFY(driver);
        QCOMPARE(QString(driver->metaObject()->className()), className);
        QVERIFY(driver->inherits(platform.toLatin1()));
        // Exactly one of the three platforms appears in the class chain. For TessorCivaPlus,
        // inherits("TessorCiva") is true and the other two are false.
        for (const char* other : {"TessorArda", "TessorBrio", "TessorCiva"})
            QCOMPARE(driver->inherits(other), platform == QLatin1String(other));
        QCOMPARE(driver->deviceType, row->deviceType);
        QCOMPARE(driver->modelCode, QString(row->modelCode));
        QCOMPARE(driver->modelName, QString(row->modelName));
        QCOMPARE(driver->deviceName, className);
        QCOMPARE(driver->sourceName(), QString(row->sourceName));
        QVERIFY(driver->identificationPending);
        QStringList expected;
        // A row leaves an image out by giving an empty name, so no path is expected for that
        // image.
        for (const char* name : {row->connectivityImage, row->assetsImage, row->unifontImage, row->appImage})
            if (*name)
                expected.append(QDir(workDir).absoluteFilePath(QLatin1String(name)));
        QStringList paths = driver->imagePaths();
        // Both lists are sorted, so only the set of paths is compared and not the order imagePaths
        // returns.
        std::sort(paths.begin(), paths.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(paths, expected);
        // localFilePrefix is called on the controller class with the driver, not through the
        // driver's own controller.
        QCOMPARE(SysModsController::localFilePrefix(driver.get()), replayPrefix);
    }

    // Where a Civa model looks for its images, and when the Civa firmware counts as
    // ready on disk; the flag is decided on "TessorCiva.bin" whatever the model.
    void imageFolder_data()
    {
        // The traced rows show that the folder and the ready flag are decided separately.
        // VelaWatch with only TessorCiva.bin in development keeps its paths in workDir but sets
        // the flag. VelaWatch with only VelaWatch.bin there takes its paths from development but
        // leaves the flag false.
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("developmentMode");
        QTest::addColumn<QStringList>("developmentFiles");
        QTest::addColumn<bool>("fromDevelopment");
        QTest::addColumn<bool>("firmwareReady");
        const QStringList civaImages{"TessorCiva.bin", "TessorCivaAssets.bin", "Quorva_TessorCiva_BLE_iar.hex"};
        QTest::newRow("development folder with the image") << "TessorCiva" << true << civaImages << true << true;
        QTest::newRow("development mode off") << "TessorCiva" << false << civaImages << false << false;
        QTest::newRow("without the application image")
            << "TessorCiva" << true << QStringList{"TessorCivaAssets.bin", "Quorva_TessorCiva_BLE_iar.hex"} << false
            << false;
        QTest::newRow("no development folder") << "TessorCiva" << true << QStringList() << false << false;
        QTest::newRow("variant without its own image")
            << "VelaWatch" << true << QStringList{"TessorCiva.bin"} << false << true;
        QTest::newRow("variant's image without the platform's")
            << "VelaWatch" << true << QStringList{"VelaWatch.bin"} << true << false;
        QTest::newRow("generic variant") << "TessorCivaGeneric" << true
                                         << QStringList{"TessorCiva.bin", "TessorCivaGeneric.bin"} << true << true;
        QTest::newRow("Arda variant with its font")
            << "TessorArdaGeneric" << true << QStringList{"TessorArdaGeneric.bin"} << true << false;
    }

    // Builds the development folder for the row, switches development mode, constructs the driver,
    // and checks where its paths point and what the construction did to civaFirmwareReady.
    void imageFolder()
    {
        QFETCH(QString, className);
        QFETCH(bool, developmentMode);
        QFETCH(QStringList, developmentFiles);
        QFETCH(bool, fromDevelopment);
        QFETCH(bool, firmwareReady);
        // For the "no development folder" row the folder is never created, unlike a folder that
        // exists but is missing a file.
        if (!developmentFiles.isEmpty())
            QVERIFY(QDir().mkpath(developmentDir));
        for (const QString& name : developmentFiles)
            QVERIFY(touch(developmentDir + QLatin1Char('/') + name));
        Globals::instance()->developmentMode = developmentMode;
        std::unique_ptr<SerialWatchDriver> driver(makeDriver(className));
        // The folder that every returned path must lie in, made absolute so it compares equal to
        // QFileInfo::absolutePath.
        const QString folder = QDir(fromDevelopment ? developmentDir : workDir).absolutePath();
        const QStringList paths = driver->imagePaths();
        // At least three paths are required, so an empty list cannot pass the per-path loop below
        // unchecked.
        QVERIFY(paths.size() >= 3);
        for (const QString& path : paths) {
            QVERIFY2(QFileInfo(path).isAbsolute(), qPrintable(path));
            // No model mixes folders: either all of its images come from development or none do.
            QCOMPARE(QFileInfo(path).absolutePath(), folder);
        }
        QCOMPARE(Globals::instance()->civaFirmwareReady, firmwareReady);
        // Later drivers never clear it.
        Globals::instance()->developmentMode = false;
        std::unique_ptr<SerialWatchDriver> later(new TessorCiva);
        QCOMPARE(Globals::instance()->civaFirmwareReady, firmwareReady);
    }

    // With the Civa firmware ready on disk, an update starts from the images only
    // for a model whose own application image is in the development folder;
    // another model asks the version service.
    void localFirmwareShortcut_data()
    {
        // Traced: TessorCiva with autoCheck off makes no service request; the same model with
        // autoCheck on makes one; VelaWatch with autoCheck off still makes one, because its
        // VelaWatch.bin is only in workDir.
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("autoCheck");
        QTest::addColumn<bool>("asksService");
        QTest::newRow("TessorCiva") << "TessorCiva" << false << false;
        QTest::newRow("automatic check") << "TessorCiva" << true << true;
        QTest::newRow("variant, image only in the work folder") << "VelaWatch" << false << true;
    }

    // Every row puts TessorCiva.bin in development and VelaWatch.bin only in workDir, then changes
    // only the model and the automatic check.
    void localFirmwareShortcut()
    {
        QFETCH(QString, className);
        QFETCH(bool, autoCheck);
        QFETCH(bool, asksService);
        QVERIFY(QDir().mkpath(developmentDir));
        QVERIFY(touch(developmentDir + "/TessorCiva.bin"));
        QVERIFY(touch(workDir + "/VelaWatch.bin"));
        Globals::instance()->developmentMode = true;
        Recorded r(makeDriver(className));
        // Construction alone sets the flag, for any model, because TessorCiva.bin is in the
        // development folder and development mode is on.
        QVERIFY(Globals::instance()->civaFirmwareReady);
        Globals::instance()->autoFirmwareCheck = autoCheck;
        // The driver is given a firmware version before the update, as an identified watch would
        // have.
        r.driver->firmwareVersion = QStringLiteral("1.02.05");
        r.driver->upgradeFirmware();
        // The number of version checks that reach controller 3 is the sign of which path
        // upgradeFirmware took: one check means it asked the service, none means it started from
        // the images.
        QCOMPARE(r.bus.to(3, A::ActionCheckFirmwareVersion).size(), asksService ? 1 : 0);
    }

    // The identity answer decides: the model's own code sets the clock and files
    // the watch; anything else asks whether a bootloader answers instead.
    void identification_data()
    {
        // The rows trace the parsing rules. Items are split on commas into code, version and
        // serial, and missing items come out empty. Items after the third are ignored. The code
        // match is exact: capitals or a leading space reject it. A variant accepts only its own
        // model's code.
        QTest::addColumn<QString>("className");
        QTest::addColumn<QByteArray>("identity"); // empty: no answer in time
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("serial");
        QTest::newRow("three items") << "TessorCiva" << QByteArray("civa,1.02.03,ABC123") << true << "1.02.03"
                                     << "ABC123";
        QTest::newRow("code only") << "TessorCiva" << QByteArray("civa") << true << "" << "";
        QTest::newRow("empty version") << "TessorCiva" << QByteArray("civa,,X") << true << "" << "X";
        QTest::newRow("more items") << "TessorCiva" << QByteArray("civa,1.02.05,S1,extra") << true << "1.02.05"
                                    << "S1";
        QTest::newRow("capitals") << "TessorCiva" << QByteArray("CIVA,1.02.03,ABC123") << false << "" << "";
        QTest::newRow("leading space") << "TessorCiva" << QByteArray(" civa,1.02.03,ABC123") << false << "" << "";
        QTest::newRow("another model") << "TessorCiva" << QByteArray("civp,1.02.03,ABC123") << false << "" << "";
        QTest::newRow("empty text") << "TessorCiva" << QByteArray("") << false << "" << "";
        QTest::newRow("no answer") << "TessorCiva" << QByteArray() << false << "" << "";
        QTest::newRow("its own code at the variant")
            << "TessorCivaPlus" << QByteArray("civp,1.02.03,P1") << true << "1.02.03" << "P1";
        QTest::newRow("the platform's code at a variant")
            << "VelaWatch" << QByteArray("civa,1.02.03,V1") << false << "" << "";
    }

    // For each identity answer, checks what the driver keeps, what it asks next and what it logs.
    // For accepted answers it also follows the time-sync round trip to the report.
    void identification()
    {
        QFETCH(QString, className);
        QFETCH(QByteArray, identity);
        QFETCH(bool, accepted);
        QFETCH(QString, version);
        QFETCH(QString, serial);
        Recorded r(makeDriver(className));
        LogSince log;
        log.mark();
        // A null QByteArray becomes a null pointer, meaning no answer. An empty but non-null one
        // is sent as an empty text.
        r.identity(identity.isNull() ? nullptr : identity.constData());
        QCOMPARE(r.driver->firmwareVersion, version);
        QCOMPARE(r.driver->serialNumber, serial);
        // Nothing reaches the controllers at identity time, whether the answer is accepted or not;
        // any report waits for a later answer.
        QVERIFY(r.bus.messages.isEmpty());
        if (!accepted) {
            // Another model is never reported as such on this platform.
            QCOMPARE(r.requests, (QList<QPair<int, int>>{{S::ModuleBlp, M::MsgBlpQueryInfoReq}}));
            QVERIFY(log.messages("Info").filter("connects to PC").isEmpty());
            return;
        }
        // An accepted answer sends a single time-sync request, and the reports wait for its
        // confirmation.
        QCOMPARE(r.requests, (QList<QPair<int, int>>{{S::ModuleRcp, M::MsgRcpSyncTimeReq}}));
        // The line is serial, then the fixed text, then version, for example "ABC123 connects to
        // PC with version 1.02.03". For "code only" both ends are empty.
        QCOMPARE(log.messages("Info").filter("connects to PC"),
                 QStringList{serial + QStringLiteral(" connects to PC with version ") + version});
        // The time confirmation completes the identification: it files the watch with controller 2
        // under the driver's own model code and clears identificationPending.
        r.event(S::EndpointRcp, M::MsgRcpSyncTimeCnf);
        QCOMPARE(r.bus.actionsTo(2), QList<int>{A::ActionDeviceFoundInApplication});
        QCOMPARE(r.bus.messages.first().modelCode, r.driver->modelCode);
        QVERIFY(!r.driver->identificationPending);
        // A time answer nobody asked for (late, or stray) reports nothing again: after an
        // update it would tell the user the update was done.
        r.event(S::EndpointRcp, M::MsgRcpSyncTimeCnf);
        QCOMPARE(r.bus.actionsTo(2), QList<int>{A::ActionDeviceFoundInApplication});
        QCOMPARE(r.bus.actionsTo(1), QList<int>());
        // Exactly one warning, from the second confirmation; the first one was expected.
        QCOMPARE(log.messages("Warn").filter("Time set answer while no time was being set.").size(), 1);
    }

    // After the bootloader question: a bootloader stays unreported, silence sends the
    // port on to the band drivers.
    void bootloaderQuestion()
    {
        // "brio" isn't this model's code, so both drivers first send the bootloader query. One
        // gets a confirmation with no args, the other a no-bootloader error.
        Recorded answered(new TessorCiva);
        answered.identity("brio,1.02.05,B1");
        answered.event(S::EndpointBlp, M::MsgBlpQueryInfoCnf);
        // A bootloader confirmation reaches no controller, so a watch answering in bootloader mode
        // goes unreported on this platform.
        QVERIFY(answered.bus.messages.isEmpty());

        Recorded silent(new TessorCiva);
        silent.identity("brio,1.02.05,B1");
        LogSince log;
        log.mark();
        // The error's text is only passed through; its code decides the outcome.
        silent.driver->handleErrorMessage(ErrorCodes::ErrBlpNoBootloader, QStringLiteral("t201 timeout."));
        // Silence is reported as no answer on target 2, and that record's args are deleted by the
        // Recorded lambda. The no-bootloader case is expected and writes no error line.
        QCOMPARE(silent.bus.actionsTo(2), QList<int>{A::ActionDeviceNoAnswer});
        QVERIFY(log.messages("Error").isEmpty());
    }

    // Only a bootloader answers the identification: TessorArda reports a watch in
    // bootloader mode; the other platforms report nothing and give the
    // identification up, so the search does not wait on the port.
    void bootloaderOnlyAnswer_data()
    {
        // Every row gets the same bootloader answer, so only the platform of the model decides
        // whether it is reported.
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("reported");
        QTest::newRow("TessorArda") << "TessorArda" << true;
        QTest::newRow("TessorBrio") << "TessorBrio" << false;
        QTest::newRow("TessorCiva") << "TessorCiva" << false;
        QTest::newRow("TessorCivaPlus") << "TessorCivaPlus" << false;
    }

    void bootloaderOnlyAnswer()
    {
        QFETCH(QString, className);
        QFETCH(bool, reported);
        // The spy is attached before the identity is sent, so an abandonment emitted at any point
        // is counted.
        Recorded r(makeDriver(className));
        QSignalSpy abandoned(r.driver.get(), &BaseDevice::identificationAbandoned);
        // A missing identity answer leads straight to the bootloader query, as in the rejected
        // identification rows.
        r.identity(nullptr);
        QCOMPARE(r.requests, (Requests{{S::ModuleBlp, M::MsgBlpQueryInfoReq}}));
        EventArgsCheckOtherDevice answer;
        // The model name is passed through as given; the test only sees what the driver reports
        // after reading it.
        answer.modelName = QStringLiteral("QBL-ARDA");
        r.event(S::EndpointBlp, M::MsgBlpQueryInfoCnf, &answer);
        QCOMPARE(r.bus.actionsTo(2), reported ? QList<int>{A::ActionBootloaderDeviceFound} : QList<int>());
        QVERIFY(r.bus.actionsTo(1).isEmpty());
        // A driver either reports the bootloader or gives the identification up, never both and
        // never neither.
        QCOMPARE(abandoned.count(), reported ? 0 : 1);
    }

    // Only this firmware version of the platform's own model opens an exchange
    // before it lists its activities for the check.
    void activityCheckBeforeUpdate_data()
    {
        // Traced: TessorCiva at 1.02.03 begins a session first, while 1.02.05 lists activities
        // directly. VelaWatch, TessorCivaPlus and TessorCivaGeneric at 1.02.03 list directly too.
        // On the Brio side KavrelPilot at 1.01.04 begins a session, and TessorBrioGeneric at
        // 1.02.04 lists directly.
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("firstRequest");
        QTest::newRow("TessorCiva 1.02.03") << "TessorCiva" << "1.02.03" << int(M::MsgRcpBeginSessionReq);
        QTest::newRow("TessorCiva 1.02.05") << "TessorCiva" << "1.02.05" << int(M::MsgRcpActivityListReq);
        QTest::newRow("VelaWatch 1.02.03") << "VelaWatch" << "1.02.03" << int(M::MsgRcpActivityListReq);
        QTest::newRow("TessorCivaPlus 1.02.03") << "TessorCivaPlus" << "1.02.03" << int(M::MsgRcpActivityListReq);
        QTest::newRow("TessorCivaGeneric 1.02.03") << "TessorCivaGeneric" << "1.02.03"
                                                   << int(M::MsgRcpActivityListReq);
        QTest::newRow("KavrelPilot 1.01.04") << "KavrelPilot" << "1.01.04" << int(M::MsgRcpBeginSessionReq);
        QTest::newRow("TessorBrioGeneric 1.02.04") << "TessorBrioGeneric" << "1.02.04"
                                                   << int(M::MsgRcpActivityListReq);
    }

    // No answer is given, so the driver stops after its first request and exactly one pair is
    // recorded.
    void activityCheckBeforeUpdate()
    {
        QFETCH(QString, className);
        QFETCH(QString, version);
        QFETCH(int, firstRequest);
        Recorded r(makeDriver(className));
        r.driver->firmwareVersion = version;
        r.driver->checkDeviceEnvironmentBeforeUpgrade();
        QCOMPARE(r.requests, (QList<QPair<int, int>>{{S::ModuleRcp, firstRequest}}));
    }

    // The platform's own codes and lines, the same for every Civa model; the
    // other platforms' unit codes mean nothing here.
    void errors_data()
    {
        // The two image-missing and device-error lines spell the platform differently
        // ("TessorCiva" and "Tessor Civa"), and the comparisons are exact. The last three rows
        // expect no line and no view.
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("errorLines");
        QTest::addColumn<QList<int>>("views");
        // Each error is followed by a message enabling all components, in that order.
        const QList<int> deviceError{A::ActionDeviceError, A::ActionEnableAllComponents};
        const QList<int> updateFailed{A::ActionUpgradeFailed, A::ActionEnableAllComponents};
        QTest::newRow("unit error") << "TessorCiva" << int(ErrorCodes::ErrCivaDeviceError)
                                    << QStringList{"Tessor Civa failed due to error code(0x70001)"} << deviceError;
        QTest::newRow("unit error of a variant") << "VelaWatch" << int(ErrorCodes::ErrCivaDeviceError)
                                                 << QStringList{"Tessor Civa failed due to error code(0x70001)"}
                                                 << deviceError;
        QTest::newRow("image missing") << "TessorCivaPlusGeneric" << int(ErrorCodes::ErrAppImageMissing)
                                       << QStringList{"TessorCiva failed due to error code(0x50002)"}
                                       << updateFailed;
        QTest::newRow("Brio's unit error") << "TessorCiva" << int(ErrorCodes::ErrBrioDeviceError) << QStringList()
                                           << QList<int>();
        QTest::newRow("Arda's unit error") << "TessorCiva" << int(ErrorCodes::ErrArdaDeviceError) << QStringList()
                                           << QList<int>();
        QTest::newRow("0x30006") << "TessorCiva" << 0x30006 << QStringList() << QList<int>();
    }

    void errors()
    {
        QFETCH(QString, className);
        QFETCH(int, code);
        QFETCH(QStringList, errorLines);
        QFETCH(QList<int>, views);
        Recorded r(makeDriver(className));
        LogSince log;
        log.mark();
        // An empty text is passed, so any text in the report must come from the driver rather than
        // from the caller.
        r.driver->handleErrorMessage(code, QString());
        QCOMPARE(log.messages("Error"), errorLines);
        QCOMPARE(r.bus.actionsTo(1), views);
        // Only the device-error report carries args to check: the code it was raised with and the
        // empty text passed in.
        if (code == ErrorCodes::ErrCivaDeviceError) {
            const BusCopy info = r.bus.to(1, A::ActionDeviceError).first();
            QCOMPARE(info.code, code);
            QCOMPARE(info.text, QString());
        }
    }
    // Members no operation of the program calls, built for the watch's interface.
    void bridgePort()
    {
        // A port name that is already set is returned as is, and no uartManager is created for it.
        Recorded named(makeDriver("TessorCiva"));
        named.driver->portName = QStringLiteral("COM7");
        QCOMPARE(named.driver->openBridgePort({}), QStringLiteral("COM7"));
        QVERIFY(!named.driver->uartManager);

        // The stand-in's bridge ports are "USB to UART": none is a CP210x, so nothing is taken.
        TestTempDir dir;
        // The port is a plain file in a temporary folder, offered to the driver through
        // QUORVA_EXTRA_PORTS.
        const QString port = dir.path() + QStringLiteral("/ttyBridge");
        QVERIFY(touch(port));
        qputenv("QUORVA_EXTRA_PORTS", port.toUtf8());
        // Built directly without Recorded, so createEmptyDevice never runs and the
        // sysModsController check below holds whatever openBridgePort does.
        TessorCiva fresh;
        // No bridge port qualifies, so the result is empty and neither manager nor controller is
        // created.
        QCOMPARE(fresh.openBridgePort({}), QString());
        QVERIFY(!fresh.uartManager);
        QVERIFY(!fresh.sysModsController);
        // Unset here so later tests see no extra port.
        qunsetenv("QUORVA_EXTRA_PORTS");
    }

    void iei40Request()
    {
        Recorded r(makeDriver("TessorCiva"));
        // One call sends one request to the RCP module and waits for nothing, so exactly one pair
        // is recorded.
        r.driver->requestIei40();
        QCOMPARE(r.requests, (QList<QPair<int, int>>{{S::ModuleRcp, M::MsgRcpIei40Req}}));
    }

    // A 1.01.02 watch that times out on a request about an old activity leaves it
    // on the watch and the sync reads the next one; a list read that times out
    // half way ends the sync as failed, whatever the listed start times.
    void ardaSkipsOnlyAnActivityRead_data()
    {
        // Both rows read the same two headers, at times 1000 and 2000, and differ only in whether
        // the count of 2 completes the list before the timeout.
        QTest::addColumn<bool>("listComplete");
        QTest::addColumn<Requests>("requestsAfterError");
        QTest::addColumn<QList<int>>("views");
        QTest::newRow("summary of an old activity") << true
            << Requests{{S::EndpointRcp, M::MsgRcpActivityLogCloseInd},
                        {S::EndpointRcp, M::MsgRcpActivityLogOpenInd},
                        {S::ModuleRcp, M::MsgRcpActivitySummaryReq}}
            << QList<int>();
        QTest::newRow("list read half way") << false
            << Requests{{S::EndpointRcp, M::MsgRcpActivityLogCloseInd}}
            << QList<int>{A::ActionSyncDataFailed};
    }

    void ardaSkipsOnlyAnActivityRead()
    {
        QFETCH(bool, listComplete);
        QFETCH(Requests, requestsAfterError);
        QFETCH(QList<int>, views);
        // Version 1.01.02 is set before syncData, since the behaviour checked here belongs to that
        // firmware.
        Recorded r(makeDriver("TessorArda"));
        r.driver->firmwareVersion = QStringLiteral("1.01.02");
        r.driver->syncData();
        for (int time : {1000, 2000}) {
            EventArgsActivity header;
            header.record = QJsonObject{{"Time", time}};
            // Each header's record carries only a Time value, which is what the driver uses to
            // tell the activities apart.
            r.event(S::EndpointRcp, M::MsgRcpActivityHeaderInd, &header);
        }
        if (listComplete) {
            EventArgsActivitySummary count;
            count.count = 2;
            r.event(S::EndpointRcp, M::MsgRcpActivityCountInd, &count);
        }
        // Everything recorded up to here is cleared, so only what the timeout itself causes is
        // compared.
        r.requests.clear();
        r.bus.messages.clear();
        // The same RCP timeout gives both outcomes. With the list complete, the log is closed and
        // reopened and the next summary is requested, with the sync still running. With the list
        // half read, only the close is sent, the sync fails and it stops.
        r.driver->handleErrorMessage(ErrorCodes::ErrRcpTimeout, QStringLiteral("t305 timeout."));
        QCOMPARE(r.requests, requestsAfterError);
        QCOMPARE(r.bus.actionsTo(1), views);
        QCOMPARE(r.driver->isSyncRunning(), listComplete);
    }

    // Dropping the record being read goes on with the next one; outside a sync it
    // does nothing (the chain's end would clear data on the watch).
    void dropHeadRecord()
    {
        // The extra connection runs after Recorded's own, and collects the Time of every summary
        // request in order. qobject_cast yields null for args of any other type, and those are
        // skipped.
        Recorded r(makeDriver("TessorArda"));
        r.driver->firmwareVersion = QStringLiteral("1.01.00");
        QList<int> summaryTimes;
        QObject::connect(r.driver.get(), &BaseDevice::transferData, [&](int, int message, QObject* args) {
            if (auto* activity = qobject_cast<EventArgsActivity*>(args); activity && message == M::MsgRcpActivitySummaryReq)
                summaryTimes.append(activity->record.value("Time").toInt());
        });
        // Called before any sync, it sends nothing.
        r.driver->dropHeadRecord();
        QVERIFY(r.requests.isEmpty());

        r.driver->syncData();
        // Starting the sync sends only the activity list request.
        QCOMPARE(r.requests, (QList<QPair<int, int>>{{S::ModuleRcp, M::MsgRcpActivityListReq}}));
        for (int time : {1000, 2000}) {
            EventArgsActivity header;
            header.record = QJsonObject{{"Time", time}};
            r.event(S::EndpointRcp, M::MsgRcpActivityHeaderInd, &header);
        }
        EventArgsActivitySummary count;
        count.count = 2;
        r.event(S::EndpointRcp, M::MsgRcpActivityCountInd, &count);
        // The count completing the list starts the reads with the first header, at 1000.
        QCOMPARE(summaryTimes, (QList<int>{1000}));
        r.driver->dropHeadRecord();
        // Dropping 1000 moves on to 2000 and requests its summary.
        QCOMPARE(summaryTimes, (QList<int>{1000, 2000}));
        // A late answer for the dropped record moves nothing.
        r.event(S::EndpointRcp, M::MsgRcpLapCountInd, &count);
        QCOMPARE(summaryTimes, (QList<int>{1000, 2000}));
        QVERIFY(r.driver->isSyncRunning());
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestTessorCiva)
#include "tst_tessorciva.moc"
