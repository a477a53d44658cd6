// The update road's own rules, one driver at a time with its module requests
// recorded instead of sent: the order of the images and that each step starts
// once per attempt, an application image gone when its turn comes, TessorArda's
// font image and notice by version, the assistance-data update's ends, and the
// disk-mode watch's recognition and automatic check.
#include "ActionsEnum.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "FirmwareImages.h"
#include "FirmwareSession.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "TessorArda.h"
#include "TessorBrio.h"
#include "TessorBrio2.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "VelaDfuUart.h"
#include "VolumeList.h"
#include "ZipBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

using A = ActionsEnum;
using M = MessageEnum;
using S = SysModsEnum;

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The driver with its timers in view. That nothing more happens is seen in
// them: a wait that sees nothing can be outrun by a machine too busy to fire a
// wrongly running timer in time.
template <typename Driver>
struct Timed : Driver
{
    using Driver::_sleepAfterBeginTransactionTimer;

    // The driver's timers that run, and those of the transfer engine it holds.
    QStringList runningTimers() const
    {
        const QList<QPair<const char*, const QTimer*>> timers{
            {"bootloader ready", &this->_waitForBootloaderReadyTimer},
            {"agent ready", &this->_waitForDownloadAgentReadyTimer},
            {"agent settling", &this->_sleepAfterBeginTransactionTimer},
            {"tunnel open or chip answer", &this->_t602WaitForPeerAckTimer},
            {"transfer restart", &this->_waitForRestartTransferringTimer},
            {"reboot", &this->_waitForDeviceRebootTimer},
            {"reboot after sync", &this->_waitForDeviceRebootAfterSyncingTimer},
            {"probe", &this->_waitForStartTimer}};
        QStringList running;
        for (const auto& timer : timers) {
            if (timer.second->isActive())
                running.append(QString::fromLatin1(timer.first));
        }
        if (const VelaDfuUart* engine = this->_dfuUart) {
            for (const QTimer* timer : {&engine->t702Timer, &engine->eraseWaitTimer, &engine->pacingTimer}) {
                if (timer->isActive())
                    running.append(QStringLiteral("engine"));
            }
        }
        return running;
    }
};

// A driver whose module requests and messages to the controllers are recorded;
// the requests reach no module, so every answer is the test's to give.
template <typename Driver>
struct Recorded
{
    std::unique_ptr<Timed<Driver>> driver{new Timed<Driver>};
    QList<QPair<int, int>> requests;       // target, message
    QList<QPair<int, QObject*>> sentArgs;  // identity only
    QList<int> views;
    QList<int> devices;
    QList<int> assetsAddresses;            // of every DAP 74
    int tunnelCommands = 0;                // DAP 84 opening the tunnel to the connectivity chip
    int tunnelFrames = 0;                  // DAP 84 carrying a transfer frame
    QList<int> progressTotals;             // of every views 80
    QList<bool> notices;                   // of every views 117

    Recorded()
    {
        driver->createEmptyDevice();
        QObject::disconnect(driver.get(), &BaseDevice::transferData, driver->sysModsController, nullptr);
        QObject::connect(driver.get(), &BaseDevice::transferData, [this](int target, int message, QObject* args) {
            requests.append({target, message});
            if (auto* assets = qobject_cast<EventArgsDapDownloadAssetsReq*>(args))
                assetsAddresses.append(assets->startAddress);
            tunnelCommands += qobject_cast<EventArgsDapTunnelDataReq*>(args) ? 1 : 0;
            tunnelFrames += qobject_cast<EventArgsDapTunnelDataReqInBytes*>(args) ? 1 : 0;
        });
        QObject::connect(driver.get(), &BaseDevice::controllersCommunication, [this](int c, int a, QObject* args) {
            if (c == 2)
                devices.append(a);
            if (c != 1)
                return;
            views.append(a);
            if (auto* progress = qobject_cast<EventArgsUpgradeProgress*>(args))
                progressTotals.append(progress->total);
            if (a == A::ActionMajorUpdateNotice)
                notices.append(static_cast<QDeviceBool*>(args)->value);
        });
    }

    int count(int target, int message) const { return requests.count({target, message}); }
    // The total the views see: the sizing reports none; the first progress carries it.
    int progressTotal()
    {
        EventArgsUpgradeProgressInc none;
        event(SysModsEnum::EndpointDap, MessageEnum::MsgUpgradeProgressInd, &none);
        return progressTotals.last();
    }
    void event(int source, int event, QObject* args = nullptr) { driver->handleMessage(source, event, args); }
};

QStringList logLines()
{
    return TestSupport::logLines(Globals::instance()->logFilePath);
}

// The timing profile of a test, put back when it ends.
struct TimingScope
{
    const TimingProfile saved = TimingProfile::current();
    ~TimingScope() { TimingProfile::current() = saved; }
};

// Runs the event loop until the condition holds (or the time is up).
bool settle(const std::function<bool()>& done)
{
    return FirmwareSession::waitUntil(done, 10000);
}

// Where an update of TessorBrio with all three images can stand, in road order.
enum class Stage { BootloaderWait, AgentWait, AgentSettle, TunnelWait, ChipTransfer, RestartWait, RebootWait };

// The chip's acknowledgement of a transfer frame, as it comes back through the tunnel.
void acknowledgeFrame(Recorded<TessorBrio>& r)
{
    EventArgsUartDataInd ack;
    ack.data = QByteArrayLiteral("vela\x01\x05\x05\xF0");
    r.event(S::EndpointDfuInput, M::MsgUartDataInd, &ack);
}

void connectivityResult(Recorded<TessorBrio>& r, bool ok)
{
    EventArgsVelaDfuDownloadResultInd result;
    result.ok = ok;
    r.event(S::EndpointDfu, M::MsgDfuResultInd, &result);
}

// Drives the road from its start to the stage with the watch's answers; the
// stage's own wait is running when it returns.
bool advanceTo(Recorded<TessorBrio>& r, Stage stage)
{
    r.driver->prepareFirmwareInfoThenStart();
    if (stage == Stage::BootloaderWait)
        return r.count(S::ModuleBlp, M::MsgBlpStartReq) == 1;
    r.event(S::EndpointBlp, M::MsgBlpReadyInd);
    r.event(S::EndpointBlp, M::MsgBlpTransferDownloadAgentCnf);
    if (stage == Stage::AgentWait)
        return r.count(S::ModuleBlp, M::MsgBlpTransferDownloadAgentReq) == 1;
    r.event(S::EndpointBlp, M::MsgDapReadyInd);
    r.event(S::EndpointDap, M::MsgDapBeginTransactionCnf);
    if (stage == Stage::AgentSettle)
        return r.count(S::ModuleDap, M::MsgDapBeginTransactionReq) == 1;
    if (!settle([&] { return r.tunnelCommands == 1; }) || stage == Stage::TunnelWait)
        return r.tunnelCommands == 1;
    // The transfer's first frame went out; the chip has not answered it yet.
    if (!settle([&] { return r.tunnelFrames == 1; }) || stage == Stage::ChipTransfer)
        return r.tunnelFrames == 1;
    if (stage == Stage::RestartWait) {
        connectivityResult(r, false);
        return r.tunnelFrames == 1;
    }
    connectivityResult(r, true);
    r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
    r.event(S::EndpointDap, M::MsgDapDownloadAppCnf);
    return r.count(S::ModuleDap, M::MsgDapDownloadAppReq) == 1;
}

} // namespace

class TestUpdateRoad : public QObject
{
    Q_OBJECT

private:
    QString workDir;

    // TessorBrio's three images: the connectivity chip's (Intel HEX), assets and application.
    bool writeBrioImages()
    {
        return writeFile(workDir + "/Quorva_TessorBrio_BLE_iar.hex",
                         FirmwareImages::intelHex(FirmwareImages::bytes(1001, 7)))
            && writeFile(workDir + "/TessorBrioAssets.bin", QByteArray(500, 'a'))
            && writeFile(workDir + "/TessorBrio.bin", QByteArray(300, 'p'));
    }

    void clearImages()
    {
        QDir dir(workDir);
        for (const QString& name : dir.entryList(QDir::Files))
            if (name.endsWith(".bin") || name.endsWith(".hex") || name.endsWith(".epo"))
                dir.remove(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        workDir = Globals::instance()->workDir;
        QVERIFY(QDir().mkpath(workDir));
        TimingProfile::current().agentSettle = 10;
        TimingProfile::current().bootloaderReady = 10000;
    }

    void init() { clearImages(); }

    void eachStepStartsOncePerAttempt()
    {
        QVERIFY(writeFile(workDir + "/TessorBrioAssets.bin", QByteArray(5000, 'a')));
        QVERIFY(writeFile(workDir + "/TessorBrio.bin", QByteArray(3000, 'p')));
        Recorded<TessorBrio> r;
        r.driver->prepareFirmwareInfoThenStart();
        QCOMPARE(r.count(S::ModuleBlp, M::MsgBlpStartReq), 1);
        QCOMPARE(r.count(S::ModulePcp, M::MsgPcpEnterBootloaderReq), 1);
        QCOMPARE(r.progressTotals, QList<int>{0});
        QCOMPARE(r.progressTotal(), 8000);

        // A ready byte sends the agent once; a second one finds no wait running.
        r.event(S::EndpointBlp, M::MsgBlpReadyInd);
        r.event(S::EndpointBlp, M::MsgBlpReadyInd);
        QCOMPARE(r.count(S::ModuleBlp, M::MsgBlpTransferDownloadAgentReq), 1);

        r.event(S::EndpointDap, M::MsgDapBeginTransactionCnf);
        QTRY_COMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAssetsReq), 1);
        r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
        r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAppReq), 1);
        // A repeated transaction confirmation does not start the images again,
        // also once the settling it restarted has run out.
        r.event(S::EndpointDap, M::MsgDapBeginTransactionCnf);
        QVERIFY(r.driver->_sleepAfterBeginTransactionTimer.isActive());
        QTRY_VERIFY(r.driver->runningTimers().isEmpty());
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAssetsReq), 1);
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAppReq), 1);
        QCOMPARE(r.views.count(A::ActionUpgradeFailed), 0);

        // The next attempt may start every step again.
        r.driver->prepareFirmwareInfoThenStart();
        r.event(S::EndpointBlp, M::MsgBlpReadyInd);
        r.event(S::EndpointDap, M::MsgDapBeginTransactionCnf);
        QTRY_COMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAssetsReq), 2);
        r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAppReq), 2);
    }

    // A failed update attempt ends there: whichever wait of the road was
    // running, and the chip transfer in progress, do nothing after the error;
    // the retry offer (or the failure) is all that follows.
    void errorStopsTheAttempt_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("views");
        const QList<QPair<const char*, Stage>> stages{
            {"bootloader wait", Stage::BootloaderWait}, {"agent wait", Stage::AgentWait},
            {"agent settling", Stage::AgentSettle},     {"tunnel wait", Stage::TunnelWait},
            {"chip transfer", Stage::ChipTransfer},     {"restart wait", Stage::RestartWait},
            {"reboot wait", Stage::RebootWait}};
        const QList<QPair<const char*, int>> codes{{"BLP", ErrorCodes::ErrBlpTimeout},
                                                   {"DAP", ErrorCodes::ErrDapExtFlashTimeout},
                                                   {"connectivity", ErrorCodes::ErrConnectivityUpgradeTimeout},
                                                   {"application image", ErrorCodes::ErrAppImageMissing}};
        for (const auto& stage : stages) {
            for (const auto& code : codes) {
                const QList<int> views = code.second == ErrorCodes::ErrAppImageMissing
                                             ? QList<int>{A::ActionUpgradeFailed, A::ActionEnableAllComponents}
                                             : QList<int>{A::ActionAskUpgradeRetry};
                QTest::addRow("%s, %s", stage.first, code.first) << int(stage.second) << code.second << views;
            }
        }
    }

    void errorStopsTheAttempt()
    {
        QFETCH(int, stage);
        QFETCH(int, code);
        QFETCH(QList<int>, views);
        const TimingScope timing;
        TimingProfile& t = TimingProfile::current();
        // The stage's own wait runs long enough to be met; the waits before it pass at once.
        const int wait = 100;
        t.bootloaderReady = wait;
        t.agentReady = wait;
        t.agentSettle = Stage(stage) == Stage::AgentSettle ? wait : 0;
        t.connectivityOpenWait = Stage(stage) == Stage::TunnelWait ? wait : 0;
        t.connectivityRestart = wait;
        t.brioRebootWait = wait;
        t.dfuPeerAck = 60000; // the transfer never gives up by itself here
        QVERIFY(writeBrioImages());
        Recorded<TessorBrio> r;
        QVERIFY(advanceTo(r, Stage(stage)));

        const int requests = r.requests.size();
        const int shown = r.views.size();
        r.driver->handleErrorMessage(code, QStringLiteral("test"));
        // A late acknowledgement of the chip; then whatever the error posted has run.
        acknowledgeFrame(r);
        QCoreApplication::processEvents();
        // No wait of the road is left to act later.
        QCOMPARE(r.driver->runningTimers(), QStringList());
        QCOMPARE(r.views.mid(shown), views);
        QCOMPARE(r.requests.mid(requests), (QList<QPair<int, int>>{}));
    }

    // The driver acts on one result of a connectivity attempt: after a failure
    // the transfer of that attempt goes no further, and a success reported
    // while the repeat waits goes on with the next image without the repeat.
    void oneConnectivityResultPerAttempt()
    {
        const TimingScope timing;
        TimingProfile& t = TimingProfile::current();
        t.agentSettle = 0;
        t.connectivityOpenWait = 0;
        t.connectivityRestart = 100;
        t.dfuPeerAck = 60000;
        QVERIFY(writeBrioImages());
        Recorded<TessorBrio> r;
        QVERIFY(advanceTo(r, Stage::ChipTransfer));

        connectivityResult(r, false);
        // The failed attempt's transfer does not answer the chip any more.
        acknowledgeFrame(r);
        QCOMPARE(r.tunnelFrames, 1);
        // A success of the same attempt: the next image, and no repeat of the transfer.
        connectivityResult(r, true);
        QCOMPARE(r.assetsAddresses, QList<int>{0x200000});
        QCoreApplication::processEvents();
        // The repeat's wait is over: nothing starts the transfer again later.
        QCOMPARE(r.driver->runningTimers(), QStringList());
        QCOMPARE(r.tunnelCommands, 1);
        QCOMPARE(r.tunnelFrames, 1);
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAssetsReq), 1);
        QCOMPARE(r.views.count(A::ActionAskUpgradeRetry), 0);
    }

    void applicationImageGoneAtItsTurn()
    {
        QVERIFY(writeFile(workDir + "/TessorBrioAssets.bin", QByteArray(100, 'a')));
        QVERIFY(writeFile(workDir + "/TessorBrio.bin", QByteArray(100, 'p')));
        Recorded<TessorBrio> r;
        r.driver->prepareFirmwareInfoThenStart();
        r.event(S::EndpointBlp, M::MsgBlpReadyInd);
        r.event(S::EndpointDap, M::MsgDapBeginTransactionCnf);
        QTRY_COMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAssetsReq), 1);
        QVERIFY(QFile::remove(workDir + "/TessorBrio.bin"));
        r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAppReq), 0);
        QCOMPARE(r.views.mid(r.views.size() - 2), (QList<int>{A::ActionUpgradeFailed, A::ActionEnableAllComponents}));
        QVERIFY(logLines().last().endsWith("TessorBrio failed due to error code(0x50002)"));
    }

    void rebootEndsInAnIdentityRequest()
    {
        QVERIFY(writeFile(workDir + "/TessorBrio.bin", QByteArray(100, 'p')));
        Recorded<TessorBrio> r;
        r.driver->identificationPending = true;
        r.event(S::EndpointDap, M::MsgDapDownloadAppCnf);
        QVERIFY(!r.driver->identificationPending);
        QCOMPARE(r.devices, QList<int>{A::ActionClearBootloaderDevices});
        r.event(S::EndpointDap, M::MsgDeviceRebootedInd);
        QCOMPARE(r.count(S::ModulePcp, M::MsgPcpDeviceInfoReq), 1);
    }

    // The Yes to the question about activities on a watch without a version
    // unpacks once, and only as the answer to that question: a Yes nobody
    // asked for, a second one, or one left over from an earlier update request
    // starts nothing.
    void updateWithUnsyncedActivitiesOnlyAsTheAnswer()
    {
        QFile::remove(Globals::instance()->brioFirmwareZipPath);
        Recorded<TessorBrio> r;
        EventArgsStringInfo identity;
        identity.text = QStringLiteral("brio,,QAUNIT");
        r.event(S::EndpointPcp, M::MsgPcpDeviceInfoCnf, &identity);
        QCOMPARE(r.driver->firmwareVersion, QString());
        const int linesBefore = logLines().size();
        r.driver->updateWithUnsyncedActivities();
        QVERIFY(r.views.isEmpty());

        auto check = [&r]() {
            r.driver->checkDeviceEnvironmentBeforeUpgrade();
            EventArgsActivity header;
            header.record = QJsonObject{{QStringLiteral("Time"), 1500000000}};
            r.event(S::EndpointRcp, M::MsgRcpActivityHeaderInd, &header);
            EventArgsActivitySummary count;
            count.count = 1;
            r.event(S::EndpointRcp, M::MsgRcpActivityCountInd, &count);
        };
        check();
        QCOMPARE(r.count(S::ModuleRcp, M::MsgRcpActivityListReq), 1);
        QCOMPARE(r.views, QList<int>{A::ActionAskUpdateWithUnsyncedActivities});
        r.driver->updateWithUnsyncedActivities();
        // Unpacked (no package here): the road's own answer to a missing package.
        QCOMPARE(r.views, (QList<int>{A::ActionAskUpdateWithUnsyncedActivities, A::ActionDownloadFailed,
                                      A::ActionEnableAllComponents}));
        r.driver->updateWithUnsyncedActivities();
        QCOMPARE(r.views.size(), 3);

        // Asked again, then a new update request: the old question's Yes is void.
        check();
        QCOMPARE(r.views.size(), 4);
        r.driver->upgradeFirmware();
        r.views.clear();
        r.driver->updateWithUnsyncedActivities();
        QVERIFY(r.views.isEmpty());
        QCOMPARE(r.count(S::ModuleBlp, M::MsgBlpStartReq), 0);
        QCOMPARE(logLines().mid(linesBefore).filter(QStringLiteral("[Warn]")).filter(QStringLiteral("none was asked")).size(),
                 3);
    }

    // A package replaces the images of the work folder, the font image
    // included; the images of a development folder in use are never touched.
    void unpackingReplacesEveryImage()
    {
        QVERIFY(writeFile(workDir + "/unifont.bin", "font of an earlier package"));
        QVERIFY(writeFile(workDir + "/assets.bin", "assets of an earlier package"));
        QVERIFY(writeFile(workDir + "/Quorva_ARDA_BLE_iar.hex", "not even HEX"));
        QFile::remove(Globals::instance()->ardaFirmwareZipPath);
        Recorded<TessorArda> r;
        r.driver->checkDeviceEnvironmentBeforeUpgrade(); // no watch version: straight to unpacking
        QCOMPARE(r.views, (QList<int>{A::ActionDownloadFailed, A::ActionEnableAllComponents}));
        for (const char* name : {"unifont.bin", "assets.bin", "Quorva_ARDA_BLE_iar.hex"})
            QVERIFY2(!QFile::exists(workDir + "/" + name), name);
    }

    void developmentFolderImagesAreWrittenAsTheyAre()
    {
        Globals* globals = Globals::instance();
        const QString development = workDir + "/QuorvaDevelopment";
        QVERIFY(QDir().mkpath(development));
        QVERIFY(writeFile(development + "/TessorBrio.bin", QByteArray(700, 'd')));
        QVERIFY(writeFile(globals->brioFirmwareZipPath, "a package that is never opened"));
        globals->developmentMode = true;
        Recorded<TessorBrio> r;
        globals->developmentMode = false;
        r.driver->checkDeviceEnvironmentBeforeUpgrade();
        QVERIFY(QFile::exists(development + "/TessorBrio.bin"));
        QCOMPARE(r.count(S::ModuleBlp, M::MsgBlpStartReq), 1);
        QCOMPARE(r.progressTotal(), 700);
        QDir(development).removeRecursively();
        QFile::remove(globals->brioFirmwareZipPath);
    }

    // A package is unpacked into the work folder, beside the program's own
    // files: one that names one of them is refused and leaves it as it was.
    void packageNeverReplacesTheProgramsOwnFiles_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("the log") << "LogFile.txt";
        QTest::newRow("a raw log") << "Activities/TessorBrio_20240101_080000_1.log";
        QTest::newRow("the assistance data") << "QuorvaEPO.epo";
    }
    void packageNeverReplacesTheProgramsOwnFiles()
    {
        QFETCH(QString, entry);
        Globals* globals = Globals::instance();
        const QString own = workDir + "/" + entry;
        if (!QFileInfo::exists(own))
            QVERIFY(writeFile(own, "the program's own"));
        const QByteArray before = TestSupport::readAll(own);
        QVERIFY(ZipBuilder::write(globals->brioFirmwareZipPath,
                                  {{"TessorBrio.bin", QByteArray(300, 'p')}, {entry, "from the package"}}));
        const int logBefore = logLines().size();
        Recorded<TessorBrio> r;
        r.driver->checkDeviceEnvironmentBeforeUpgrade(); // no watch version: straight to unpacking
        QCOMPARE(r.views, (QList<int>{A::ActionDownloadFailed, A::ActionEnableAllComponents}));
        QCOMPARE(r.count(S::ModuleBlp, M::MsgBlpStartReq), 0);
        QVERIFY(!QFileInfo::exists(workDir + "/TessorBrio.bin"));
        const QString refusal = logLines().mid(logBefore).filter("The firmware package is refused").value(0);
        QVERIFY2(refusal.contains("the entry \"" + entry + "\", which would "), qPrintable(refusal));
        if (entry != QLatin1String("LogFile.txt"))
            QCOMPARE(TestSupport::readAll(own), before);
        else
            QVERIFY(!TestSupport::readAll(own).contains("from the package"));
        QFile::remove(globals->brioFirmwareZipPath);
    }

    // TessorArda writes its font image, and tells the user first, exactly when
    // the offered version P crosses 1.03.01 from the watch's version W.
    void ardaFontImage_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("watch");
        QTest::addColumn<bool>("due");
        QTest::newRow("P 1.03.01, W 1.02.07") << "1.03.01" << "1.02.07" << true;
        QTest::newRow("P 1.03.01, W 1.02.04") << "1.03.01" << "1.02.04" << true;
        QTest::newRow("P 1.03.01, W none") << "1.03.01" << "" << true;
        QTest::newRow("P 1.03.01, W 1.03.01") << "1.03.01" << "1.03.01" << false;
        QTest::newRow("P 1.02.07, W 1.02.04") << "1.02.07" << "1.02.04" << false;
        QTest::newRow("P 1.02.07, W none") << "1.02.07" << "" << false;
    }
    void ardaFontImage()
    {
        QFETCH(QString, offered);
        QFETCH(QString, watch);
        QFETCH(bool, due);
        QVERIFY(writeFile(workDir + "/assets.bin", QByteArray(300, 'a')));
        QVERIFY(writeFile(workDir + "/unifont.bin", QByteArray(200, 'f')));
        QVERIFY(writeFile(workDir + "/arda.bin", QByteArray(100, 'p')));
        Recorded<TessorArda> r;
        r.driver->newFirmwareVersion = offered;
        r.driver->firmwareVersion = watch;
        r.driver->prepareFirmwareInfoThenStart();
        QCOMPARE(r.notices, due ? QList<bool>{true} : QList<bool>{});
        // The notice comes before the progress display.
        if (due)
            QVERIFY(r.views.indexOf(A::ActionMajorUpdateNotice) < r.views.indexOf(A::ActionShowProgress));
        QCOMPARE(r.progressTotal(), due ? 600 : 400);
        // TessorArda waits for its timer, not the ready byte.
        r.event(S::EndpointBlp, M::MsgBlpReadyInd);
        QCOMPARE(r.count(S::ModuleBlp, M::MsgBlpTransferDownloadAgentReq), 0);
        r.event(S::EndpointDap, M::MsgDapBeginTransactionCnf);
        QTRY_COMPARE(r.assetsAddresses.size(), 1);
        r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
        r.event(S::EndpointDap, M::MsgDapDownloadAssetsCnf);
        QCOMPARE(r.assetsAddresses, due ? (QList<int>{0x200000, 0x400000}) : QList<int>{0x200000});
        QCOMPARE(r.count(S::ModuleDap, M::MsgDapDownloadAppReq), 1);
    }

    void assistanceDataWithoutFile()
    {
        Recorded<TessorArda> r;
        const int before = logLines().size();
        r.driver->startEpoUpdate();
        QCOMPARE(logLines().mid(before).filter("[Error]"), logLines().mid(before).filter("EPO file does not exist."));
        QCOMPARE(logLines().mid(before).filter("[Error]").size(), 1);
        QCOMPARE(r.views, QList<int>{A::ActionHideProgress});
        QVERIFY(r.requests.isEmpty());
    }

    void assistanceDataRefusedByTheGps()
    {
        QVERIFY(writeFile(Globals::instance()->epoFilePath, QByteArray(64, 'e')));
        Recorded<TessorArda> r;
        r.driver->startEpoUpdate();
        QCOMPARE(r.views, (QList<int>{A::ActionShowProgress, A::ActionEpoProgress}));
        QCOMPARE(r.count(S::ModuleRcp, M::MsgRcpEpoStartReq), 1);
        EventArgsInteger state;
        state.value = 2;
        r.event(S::EndpointRcp, M::MsgRcpEpoStartCnf, &state);
        QCOMPARE(r.count(S::ModuleRcp, M::MsgRcpEpoDataReq), 0);
        QCOMPARE(r.views.last(), A::ActionHideProgress);
        QVERIFY(logLines().last().endsWith("EPO data was not sent to the watch."));
    }

    void diskWatchVolume_data()
    {
        QTest::addColumn<quint32>("capacity");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("match");
        QTest::newRow("the watch") << quint32(16646144) << QByteArray("FAT") << true;
        QTest::newRow("vfat") << quint32(16646144) << QByteArray("vfat") << false;
        QTest::newRow("lower case") << quint32(16646144) << QByteArray("fat") << false;
        QTest::newRow("FAT32") << quint32(16646144) << QByteArray("FAT32") << false;
        QTest::newRow("other size") << quint32(16646145) << QByteArray("FAT") << false;
    }
    void diskWatchVolume()
    {
        QFETCH(quint32, capacity);
        QFETCH(QByteArray, type);
        QFETCH(bool, match);
        QCOMPARE(TessorBrio2::isBrio2(capacity, type), match);
    }

    // What reaches the watch's FOTA folder is the package's own files, flat;
    // a package with nothing for the watch is never announced as copied.
    void diskWatchPackage_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("onWatch");
        QTest::newRow("files flat")
            << QStringList{"app.bin", "images/", "images/assets.bin"} << QStringList{"app.bin", "assets.bin"};
        QTest::newRow("hidden files stay behind")
            << QStringList{"app.bin", ".DS_Store", "images/.app.bin.swp"} << QStringList{"app.bin"};
        QTest::newRow("only folders") << QStringList{"images/"} << QStringList{};
        QTest::newRow("only hidden files") << QStringList{".hidden"} << QStringList{};
        QTest::newRow("one name in two folders")
            << QStringList{"app.bin", "images/", "images/app.bin"} << QStringList{};
        // FAT takes them for one file: the second would replace the first.
        QTest::newRow("names that differ only in case")
            << QStringList{"App.bin", "images/", "images/app.BIN", "assets.bin"} << QStringList{};
    }
    void diskWatchPackage()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, onWatch);
        Globals* globals = Globals::instance();
        QList<ZipBuilder::Entry> zipEntries;
        for (const QString& name : entries)
            zipEntries.append({name, name.endsWith('/') ? QByteArray() : name.toUtf8(), false, false});
        QVERIFY(ZipBuilder::write(globals->brio2FirmwareZipPath, zipEntries));
        QTemporaryDir volume(workDir + "/volume-XXXXXX");
        QVERIFY(volume.isValid());
        TessorBrio2 watch;
        watch.setRootPath(volume.path());
        QList<int> views;
        QObject::connect(&watch, &BaseDevice::controllersCommunication, [&views](int c, int a, QObject*) {
            if (c == 1)
                views.append(a);
        });
        watch.prepareFirmwareInfoThenStart();
        QStringList copied;
        QDirIterator it(volume.filePath("FOTA"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            copied.append(QDir(volume.path()).relativeFilePath(it.filePath()).mid(5));
        }
        copied.sort();
        QCOMPARE(copied, onWatch);
        QCOMPARE(views, QList<int>{onWatch.isEmpty() ? A::ActionUpgradeFailed : A::ActionBrio2UpdateNotice});
        QFile::remove(globals->brio2FirmwareZipPath);
    }

    // The notice sends the user to unplug the watch: every copy and the FOTA
    // folder are on the device by then, and a flush that fails is a failed copy.
    void diskWatchFlushesBeforeTheNotice_data()
    {
        QTest::addColumn<QString>("failing"); // the flush that fails, relative to the volume
        QTest::addColumn<QString>("logged");
        QTest::newRow("all flushed") << "" << "";
        QTest::newRow("a file's flush fails") << "FOTA/assets.bin" << "Copying assets.bin to the watch failed.";
        QTest::newRow("the folder's flush fails") << "FOTA" << "cannot be written to the watch.";
    }
    void diskWatchFlushesBeforeTheNotice()
    {
        QFETCH(QString, failing);
        QFETCH(QString, logged);
        Globals* globals = Globals::instance();
        QVERIFY(ZipBuilder::write(globals->brio2FirmwareZipPath, {{"app.bin", QByteArray(4000, 'p')},
                                                                   {"images/", {}},
                                                                   {"images/assets.bin", QByteArray(3000, 'a')}}));
        QTemporaryDir volume(workDir + "/volume-XXXXXX");
        QVERIFY(volume.isValid());
        TessorBrio2 watch;
        watch.setRootPath(volume.path());
        QList<int> views;
        QObject::connect(&watch, &BaseDevice::controllersCommunication, [&views](int c, int a, QObject*) {
            if (c == 1)
                views.append(a);
        });
        QStringList flushed; // relative to the volume, in order
        Platform::setDeviceFlush([&](const QString& path) {
            if (views.contains(A::ActionBrio2UpdateNotice))
                flushed.append("after the notice: " + path);
            const QString name = QDir(volume.path()).relativeFilePath(path);
            flushed.append(name);
            return name != failing;
        });
        const auto restore = qScopeGuard([] { Platform::setDeviceFlush({}); });
        const int logBefore = logLines().size();
        watch.prepareFirmwareInfoThenStart();
        QFile::remove(globals->brio2FirmwareZipPath);
        if (failing.isEmpty()) {
            QCOMPARE(views, QList<int>{A::ActionBrio2UpdateNotice});
            // The files in either order, the folder after them.
            QCOMPARE(flushed.size(), 3);
            QCOMPARE((QSet<QString>{flushed.at(0), flushed.at(1)}), (QSet<QString>{"FOTA/app.bin", "FOTA/assets.bin"}));
            QCOMPARE(flushed.at(2), QStringLiteral("FOTA"));
        } else {
            QCOMPARE(views, QList<int>{A::ActionUpgradeFailed});
            QVERIFY(flushed.contains(failing));
            QVERIFY2(!logLines().mid(logBefore).filter(logged).isEmpty(), qPrintable(logLines().join('\n')));
        }
    }

    // The traces run at every search tick: off unless switched on by their category.
    void diskWatchTracesStayOffUnlessAsked()
    {
        static QStringList traces;
        traces.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                                    const QString& message) {
            if (type == QtDebugMsg && QByteArray(context.category) == "quorva.diskmode")
                traces.append(message);
        });
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });
        const int logBefore = logLines().size();
        TessorBrio2::isBrio2(16646144, "FAT");
        QVERIFY(traces.isEmpty());
        QLoggingCategory::setFilterRules(QStringLiteral("quorva.diskmode.debug=true"));
        TessorBrio2::isBrio2(16646144, "FAT");
        QCOMPARE(traces, QStringList{"TessorBrio2::isBrio2: flashCapacity=16646144 flasjType=\"FAT\""});
        QCOMPARE(logLines().size(), logBefore);
    }

    void diskWatchAutomaticCheckAsksNothing()
    {
        Globals* globals = Globals::instance();
        QVERIFY(writeFile(globals->brio2FirmwareZipPath, "old package"));
        globals->autoFirmwareCheck = true;
        TessorBrio2 watch;
        QList<QPair<int, int>> sent;
        QObject::connect(&watch, &BaseDevice::controllersCommunication,
                         [&sent](int c, int a, QObject*) { sent.append({c, a}); });
        watch.upgradeFirmware();
        QCOMPARE(sent, (QList<QPair<int, int>>{{2, A::ActionRefreshDevices}}));
        QVERIFY(!globals->autoFirmwareCheck);
        QVERIFY(QFile::exists(globals->brio2FirmwareZipPath));
        // Asked by the user: the old package goes and the question is asked.
        watch.upgradeFirmware();
        QCOMPARE(sent.last(), qMakePair(1, int(A::ActionAskBrio2Update)));
        QVERIFY(!QFile::exists(globals->brio2FirmwareZipPath));
    }
};

QTEST_MAIN(TestUpdateRoad)
#include "tst_updateroad.moc"
