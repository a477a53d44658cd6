// Firmware updates of the serial watches end to end: the version answer and the
// "fw.zip" download from the stand-in service over HTTPS, the safe unpacking,
// the check for unsynchronised activities, the bootloader, the download agent
// in RAM, the connectivity image through the agent's tunnel, the external-flash
// images, the application image, the reboot and the re-identification, all
// through the real devices and servers controllers, the drivers and their
// modules, against the watch emulator on a pseudo-terminal. What the emulator
// holds afterwards must equal the package's images byte for byte, a refused
// package never reaches the watch, and only the watch's own identity after the
// reboot completes an update. (Faults and retries: tst_firmware_retries.)

#include "DataSets.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "TempDir.h"
#include "UpdateRun.h"
#include "ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using A = ActionsEnum;

namespace {

QString exampleDataSet()
{
    return QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");
}

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FirmwareSession::setUpProgram(); }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    void fullUpdate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("font");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("tunnelOpens");
        QTest::newRow("TessorBrio") << "brio" << "1.02.00" << "1.02.09" << false << QStringList() << 1;
        QTest::newRow("TessorArda crossing to the font version")
            << "arda" << "1.02.07" << "1.03.02" << true << QStringList() << 1;
        QTest::newRow("TessorArda within one version line")
            << "arda" << "1.03.01" << "1.03.02" << false << QStringList() << 1;
        // The Civa platform and its models take the same road (rows run once their drivers are registered).
        QTest::newRow("TessorCiva") << "civa" << "1.02.00" << "1.02.09" << false << QStringList() << 1;
        QTest::newRow("TessorCiva opening the exchange before the check")
            << "civa" << "1.02.03" << "1.02.09" << false << QStringList() << 1;
        QTest::newRow("TessorCivaPlus") << "civp" << "1.02.03" << "1.02.09" << false << QStringList() << 1;
        QTest::newRow("VelaWatch") << "civc" << "1.00.00" << "1.02.09" << false << QStringList() << 1;
        // Faults the road itself rides out, with no retry offer.
        QTest::newRow("the chip answers the tunnel command")
            << "brio" << "1.02.00" << "1.02.09" << false << QStringList{"chip-open-reply"} << 1;
        QTest::newRow("a lost chip acknowledgement, a fresh connectivity attempt")
            << "brio" << "1.02.00" << "1.02.09" << false << QStringList{"withhold-ack=chip:3"} << 2;
        QTest::newRow("an assets block refused four times")
            << "brio" << "1.02.00" << "1.02.09" << false << QStringList{"reject=agent-AD:2-5"} << 1;
        QTest::newRow("noise between frames and bytes one by one")
            << "arda" << "1.02.07" << "1.03.02" << true << QStringList{"noise=3", "split-bytes"} << 1;
    }
    void fullUpdate()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, offered);
        QFETCH(bool, font);
        QFETCH(QStringList, faults);
        QFETCH(int, tunnelOpens);
        const ModelInfo* info = ModelTable::byModelCode(model);
        QVERIFY(info);
        QVERIFY2(DeviceRegistry::has(info->deviceType), info->className);
        UpdateRun run;
        QVERIFY(run.start(model, version, offered, faults, smallSet()));
        const int from = run.update();
        const int end = run.waitForEnd(from);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.count(A::ActionFirmwareUpdateDone), 1);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 0);
        verifyProgress(run, from, run.images.total(font));
        verifyWatchHolds(run, font);
        // The font version is announced before anything is written, and only when it is crossed.
        QCOMPARE(run.session.count(A::ActionMajorUpdateNotice), font ? 1 : 0);
        if (font) {
            for (const ViewMessage& m : qAsConst(run.session.views))
                if (m.action == A::ActionMajorUpdateNotice)
                    QVERIFY(m.flag);
        }
        // Exactly the sectors the external-flash images need were erased, each once.
        const QJsonObject state = run.session.dump();
        const QJsonObject agentRole = state.value("roles").toObject().value("agent").toObject();
        // One attempt: the agent was loaded and a transaction opened once for
        // each transfer to the chip (a repeat goes through the bootloader again).
        QCOMPARE(requestCount(state, "bl-info"), tunnelOpens);
        QCOMPARE(requestCount(state, "agent-AC"), tunnelOpens);
        QCOMPARE(agentRole.value("chip").toObject().value("tunnelOpens").toInt(), tunnelOpens);
        QJsonArray sectors;
        for (int s = 0x200000; s < 0x200000 + run.images.assets.size(); s += 4096)
            sectors.append(s);
        if (font) {
            for (int s = 0x400000; s < 0x400000 + run.images.font.size(); s += 4096)
                sectors.append(s);
        }
        QCOMPARE(agentRole.value("eraseLog").toArray(), sectors);
        // The version was asked with the watch's version and the package fetched once.
        const QList<QJsonObject> requests = run.session.service->requests().mid(run.requestsBefore);
        int packages = 0;
        for (const QJsonObject& r : requests)
            packages += r.value("path").toString().contains("/packages/") ? 1 : 0;
        QCOMPARE(packages, 1);
        // Every model of a platform names the platform in its first line ("Tessor Brio").
        const QString platform = QString::fromLatin1(*run.model->platform ? run.model->platform : run.model->className);
        QVERIFY(run.newLogLines().join('\n').contains("Start to upgrade firmware of " + QString(platform).insert(6, ' ') + "."));
    }

    // A watch stuck in its bootloader moves to another port while its model
    // choice waits: met there again, its bootloader giving the same name, it
    // is the watch the choice goes to, and the forced update writes it whole.
    void modelChoiceFollowsAMovedWatchAndUpdatesIt()
    {
        UpdateRun run;
        run.model = ModelTable::byModelCode("brio");
        run.images = smallSet();
        run.newVersion = "1.03.02";
        QVERIFY(run.session.startService());
        run.session.service->putPackage("brio", run.newVersion, run.images.package(*run.model));
        QVERIFY(run.session.startWatch({"--identity", "brio,1.03.01,QAbrio", "--mode", "bootloader", "--bootloader-model",
                                        "brio", "--reboot-ms", "50", "--version-after-update", run.newVersion}));
        const QString first = run.session.emulator.portPath();
        TestTempDir links;
        const QString second = links.filePath(QStringLiteral("watch-moved"));
        qputenv("QUORVA_EXTRA_PORTS", (first + QLatin1Char(';') + second).toLocal8Bit());
        run.session.startControllers();
        DevicesController& devices = *run.session.devices;
        devices.startSearching();
        QVERIFY(FirmwareSession::waitUntil([&] { return devices.bootloaderDeviceCount() == 1; }, 30000));
        // The window's own copy of the record it is shown for.
        EventArgsDevice shownFor;
        shownFor.portName = devices.firstBootloaderDevice()->portName;
        shownFor.bootloaderName = devices.firstBootloaderDevice()->bootloaderName;
        shownFor.bootloaderMeeting = devices.firstBootloaderDevice()->bootloaderMeeting;
        QCOMPARE(shownFor.portName, first);
        QCOMPARE(shownFor.bootloaderName, QStringLiteral("brio"));
        // The window is shown a while: the search lists the ports once more
        // before the watch moves (a port first seen in the listing that ends a
        // hold of the search may have come before the watch left).
        const int searches = devices.searchCount();
        QVERIFY(FirmwareSession::waitUntil([&] { return devices.searchCount() > searches; }, 10000));

        const QString pty = QFile::symLinkTarget(first);
        QVERIFY(QFile::remove(first));
        QVERIFY(QFile::link(pty, second));
        QVERIFY(FirmwareSession::waitUntil(
            [&] { return devices.bootloaderDeviceCount() == 1 && devices.firstBootloaderDevice()->portName == second; },
            30000));
        EventArgsDevice* target = devices.bootloaderDeviceOn(shownFor);
        QVERIFY(target);
        QCOMPARE(target->portName, second);
        QVERIFY(devices.chooseBootloaderDeviceModel(second, BaseDevice::DeviceTessorBrio));
        Globals::instance()->deviceSearchTimer->stop();

        run.markLog();
        const int from = run.session.views.size();
        run.session.ask(A::ActionForceUpgradeFirmware);
        const int end = run.waitForEnd(from);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        verifyWatchHolds(run, false);
    }

    // After the reboot only the watch's own identity completes the update.
    void reidentificationFails_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("silent after the reboot") << QStringList{"silent-after-reboot"};
        QTest::newRow("another model answers after the reboot")
            << QStringList{"--identity-after-update", "civa,1.00.00,QAbrio"};
    }
    void reidentificationFails()
    {
        QFETCH(QStringList, faults);
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", faults, smallSet()));
        const int from = run.update();
        const int end = run.waitForEnd(from);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionUpgradeFailed);
        QCOMPARE(run.session.views.value(end + 1).action, A::ActionEnableAllComponents);
        QCOMPARE(run.session.count(A::ActionFirmwareUpdateDone), 0);
    }

    // A package that must not reach the watch is refused before the watch
    // leaves its application: the specified box, a log line, nothing written.
    void refusedBeforeTheWatchIsTouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("logLine");
        const int download = A::ActionDownloadFailed;
        const int failed = A::ActionUpgradeFailed;
        QTest::newRow("entry outside its folder") << "parent" << download << "a parent folder in";
        QTest::newRow("absolute entry") << "absolute" << download << "the absolute path";
        QTest::newRow("symbolic link") << "symlink" << download << "the symbolic link";
        QTest::newRow("over the size cap") << "huge" << download << "it unpacks to more than";
        QTest::newRow("not an archive") << "junk" << download << "not a readable archive";
        QTest::newRow("invalid HEX image") << "badhex" << failed << "TessorBrio failed due to error code(0x50002)";
        QTest::newRow("empty application image") << "emptyapp" << failed
                                                 << "TessorBrio failed due to error code(0x50002)";
        QTest::newRow("no application image") << "noapp" << failed << "TessorBrio failed due to error code(0x50002)";
        QTest::newRow("no package") << "missing" << download << "";
    }
    void refusedBeforeTheWatchIsTouched()
    {
        QFETCH(QString, kind);
        QFETCH(int, box);
        QFETCH(QString, logLine);
        const ModelInfo* model = ModelTable::byModelCode("brio");
        const FirmwareImages::Set set = smallSet();
        QList<ZipBuilder::Entry> entries{{model->connectivityImage, FirmwareImages::intelHex(set.chip)},
                                         {model->assetsImage, set.assets}};
        const QString outside = QDir::tempPath() + QStringLiteral("/quorva-outside-%1.bin").arg(QCoreApplication::applicationPid());
        QFile::remove(outside);
        if (kind == "parent")
            entries.append(ZipBuilder::Entry{"../quorva-outside.bin", "x"});
        else if (kind == "absolute")
            entries.append(ZipBuilder::Entry{outside, "x"});
        else if (kind == "symlink")
            entries.append(ZipBuilder::Entry{model->appImage, outside.toUtf8(), true});
        else if (kind == "huge")
            entries.append(ZipBuilder::Entry{model->appImage, QByteArray(40 * 1024 * 1024, '\0')});
        else if (kind == "badhex")
            entries[0].data = set.chip.left(100);
        else if (kind == "emptyapp")
            entries.append(ZipBuilder::Entry{model->appImage, QByteArray()});
        if (kind != "symlink" && kind != "huge" && kind != "emptyapp" && kind != "noapp")
            entries.append(ZipBuilder::Entry{model->appImage, set.app});
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-refused-XXXXXX"));
        QByteArray package;
        if (kind == "junk") {
            package = "this is no archive";
        } else {
            QVERIFY(ZipBuilder::write(dir.filePath("fw.zip"), entries));
            QFile zip(dir.filePath("fw.zip"));
            QVERIFY(zip.open(QIODevice::ReadOnly));
            package = zip.readAll();
        }

        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", {}, set, package));
        const QString workDir = Globals::instance()->workDir;
        int from = 0;
        if (kind == "missing") {
            // The check of the watch, asked for with no package downloaded.
            QFile::remove(Globals::instance()->brioFirmwareZipPath);
            run.markLog();
            from = run.session.views.size();
            run.session.ask(A::ActionCheckUpgradeEnvironment);
        } else {
            from = run.update();
        }
        const int end = run.waitForEnd(from);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, box);
        QCOMPARE(run.session.views.value(end + 1).action, A::ActionEnableAllComponents);
        if (!logLine.isEmpty())
            QVERIFY2(run.newLogLines().join('\n').contains(logLine), qPrintable(run.newLogLines().join('\n')));
        const QJsonObject state = run.session.dump();
        QCOMPARE(state.value("role").toString(), QStringLiteral("application"));
        QVERIFY(!state.value("roles").toObject().contains("bootloader"));
        QCOMPARE(requestCount(state, "bootloader"), 0);
        QVERIFY(!QFile::exists(outside));
        QVERIFY(!QFile::exists(QDir(workDir).filePath("../quorva-outside.bin")));
        // A refused package leaves no image behind for a later update to take.
        if (box == A::ActionDownloadFailed)
            QVERIFY(!QFile::exists(QDir(workDir).filePath(model->appImage)));
    }

    // Activities still on the watch stop the update before anything changes.
    void unsyncedActivitiesStopTheUpdate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::newRow("brio 1.02.00") << "brio" << "1.02.00";
    }

    void unsyncedActivitiesStopTheUpdate()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        UpdateRun run;
        QVERIFY(run.start(model, version, "1.02.09", {"--dataset", exampleDataSet()}, smallSet()));
        const QJsonObject before = run.session.dump().value("roles").toObject().value("application").toObject();
        // Whatever an earlier update left in the image folder stays as it was.
        const QString appImage = QDir(Globals::instance()->workDir).filePath(QString::fromLatin1(run.model->appImage));
        const bool appImageBefore = QFile::exists(appImage);
        const QByteArray appBytesBefore = resource(appImage);
        const int end = run.waitForEnd(run.update());
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionSyncBeforeUpgrade);
        const QJsonObject state = run.session.dump();
        const QJsonObject after = state.value("roles").toObject().value("application").toObject();
        QCOMPARE(after.value("dataset"), before.value("dataset"));
        QVERIFY(after.value("removedActivities").toArray().isEmpty());
        QCOMPARE(requestCount(state, "bootloader"), 0);
        QCOMPARE(requestCount(state, "list"), 1);
        QCOMPARE(QFile::exists(appImage), appImageBefore);
        QCOMPARE(resource(appImage), appBytesBefore);
    }

    // A watch that answered as an application without a version cannot be
    // synchronised before its update, so activities found on it bring a question
    // instead of a refusal. No leaves the watch and the image folder as they
    // were, and its sync is still refused; Yes goes on as for a watch without a
    // version, straight to unpacking and the update, with no second check.
    void activitiesOnAWatchWithoutAVersionAsk_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("yes");
        for (const char* model : {"brio", "arda", "civa"}) {
            QTest::addRow("%s, no", model) << model << false;
            QTest::addRow("%s, yes", model) << model << true;
        }
    }

    void activitiesOnAWatchWithoutAVersionAsk()
    {
        QFETCH(QString, model);
        QFETCH(bool, yes);
        const int activities = DataSets::load(exampleDataSet()).value("activities").toArray().size();
        QVERIFY(activities > 0);
        UpdateRun run;
        QVERIFY(run.start(model, "", "1.02.09", {"--dataset", exampleDataSet()}, smallSet()));
        run.session.acceptUpdateWithUnsyncedActivities = yes;
        const QJsonObject before = run.session.dump().value("roles").toObject().value("application").toObject();
        const QString appImage = QDir(Globals::instance()->workDir).filePath(QString::fromLatin1(run.model->appImage));
        const bool appImageBefore = QFile::exists(appImage);
        const QByteArray appBytesBefore = resource(appImage);

        const int from = run.update();
        const int asked = run.session.waitForView({A::ActionAskUpdateWithUnsyncedActivities, A::ActionSyncBeforeUpgrade,
                                                   A::ActionUpgradeFailed, A::ActionDownloadFailed},
                                                  from, 60000);
        QVERIFY(asked >= 0);
        QCOMPARE(run.session.views.at(asked).action, A::ActionAskUpdateWithUnsyncedActivities);
        QCOMPARE(run.session.views.at(asked).value, activities);
        QCOMPARE(run.session.count(A::ActionAskUpdateWithUnsyncedActivities), 1);

        if (yes) {
            const int end = run.waitForEnd(asked);
            QVERIFY(end >= 0);
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            verifyWatchHolds(run, false);
            const QJsonObject state = run.session.dump();
            QCOMPARE(requestCount(state, "list"), 1);
            QCOMPARE(requestCount(state, "bl-info"), 1);
            QCOMPARE(run.session.count(A::ActionSyncBeforeUpgrade), 0);
            return;
        }
        // No: the controls come back and nothing of the watch changed.
        QVERIFY(run.session.waitForView({A::ActionEnableAllComponents}, asked) > asked);
        FirmwareSession::idle(300);
        for (int i = asked + 1; i < run.session.views.size(); ++i)
            QVERIFY(run.session.views.at(i).action != A::ActionShowProgress);
        QJsonObject state = run.session.dump();
        QCOMPARE(state.value("role").toString(), QStringLiteral("application"));
        QCOMPARE(requestCount(state, "bootloader"), 0);
        QCOMPARE(requestCount(state, "list"), 1);
        QCOMPARE(state.value("roles").toObject().value("application").toObject().value("dataset"),
                 before.value("dataset"));
        QCOMPARE(QFile::exists(appImage), appImageBefore);
        QCOMPARE(resource(appImage), appBytesBefore);
        // Its sync is still refused until the firmware is updated.
        const int syncFrom = run.session.views.size();
        run.session.ask(A::ActionSyncData);
        const int refused = run.session.waitForView({A::ActionUpgradeBeforeSync, A::ActionSyncDataFailed,
                                                     A::ActionSyncDataSucceeded},
                                                    syncFrom, 30000);
        QVERIFY(refused >= 0);
        QCOMPARE(run.session.views.at(refused).action, A::ActionUpgradeBeforeSync);
        state = run.session.dump();
        QCOMPARE(requestCount(state, "list"), 1);
        const QJsonObject after = state.value("roles").toObject().value("application").toObject();
        QCOMPARE(after.value("dataset"), before.value("dataset"));
        QVERIFY(after.value("removedActivities").toArray().isEmpty());
    }

    // The update goes on only when every activity on the watch is one the last
    // sync handled, not when their numbers merely agree: three activities
    // synced and removed, three others left on the watch by a sync that ended
    // at the fourth upload, stop it.
    void otherActivitiesThanTheSyncedOnesStopTheUpdate()
    {
        FirmwareSession::useDemoAccount();
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quorva-six-activities-XXXXXX"));
        const QString dataSet = scratch.filePath("six.json");
        QVERIFY(DataSets::generate(dataSet, 6, 4));
        QList<qint32> times;
        for (const QJsonValue& a : DataSets::load(dataSet).value("activities").toArray())
            times.append(a.toObject().value("time").toInt());
        QCOMPARE(times.size(), 6);

        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", {"--dataset", dataSet}, smallSet()));
        QVERIFY(!Globals::instance()->disableRemoveActivities);
        // The service refuses every upload from the fourth activity on.
        FakeService* service = run.session.service;
        run.session.onView = [service](const ViewMessage& m) {
            if (m.action == A::ActionActivitySyncProgress && m.index == 4)
                service->setFaults(QJsonArray{QJsonObject{{"path", "/v20161123/runApp/activity"}, {"status", 500}}});
        };
        run.session.ask(A::ActionSyncData);
        const int synced = run.session.waitForView({A::ActionSyncDataSucceeded, A::ActionSyncDataFailed});
        QVERIFY(synced >= 0);
        run.session.onView = nullptr;
        service->clearFaults();
        QCOMPARE(run.session.views.at(synced).action, A::ActionSyncDataFailed);
        QCOMPARE(run.session.views.at(synced).added, 3);
        const QJsonObject before = run.session.dump().value("roles").toObject().value("application").toObject();
        QJsonArray left;
        for (const QJsonValue& a : before.value("dataset").toObject().value("activities").toArray())
            left.append(a.toObject().value("time"));
        QCOMPARE(left, (QJsonArray{times.at(3), times.at(4), times.at(5)}));

        const int end = run.waitForEnd(run.update());
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionSyncBeforeUpgrade);
        const QJsonObject state = run.session.dump();
        QCOMPARE(requestCount(state, "bootloader"), 0);
        const QJsonObject after = state.value("roles").toObject().value("application").toObject();
        QCOMPARE(after.value("dataset"), before.value("dataset"));
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
