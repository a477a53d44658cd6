// Firmware updates of the serial watches end to end: the version answer and the
// "fw.zip" download from the stand-in service over HTTPS, the safe unpacking,
// the check for unsynchronised activities, the bootloader, the download agent
// in RAM, the connectivity image through the agent's tunnel, the external-flash
// images, the application image, the reboot and the re-identification, all
// through the real devices and servers controllers, the drivers and their
// modules, against the watch emulator on a pseudo-terminal. What the emulator
// holds afterwards must equal the package's images byte for byte; every fault
// the emulator can inject on a step ends in a retry offer that completes the
// update once accepted, and a refused package never reaches the watch.

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "FirmwareImages.h"
#include "FirmwareSession.h"
#include "Globals.h"
#include "ModelTable.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using A = ActionsEnum;

namespace {

QByteArray base64Field(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QByteArray resource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList logLines()
{
    return TestSupport::logLines(Globals::instance()->logFilePath);
}

// Small images that still take every path: several chip packets and a short
// last one, external-flash images over one sector, an odd application size.
FirmwareImages::Set smallSet()
{
    return FirmwareImages::Set::make(1001, 5000, 4100, 4999);
}

int requestCount(const QJsonObject& dump, const QString& key)
{
    return dump.value("counters").toObject().value("requests").toObject().value(key).toInt();
}

// One watch of a model ready for an update: its package on the service, the
// emulator playing it, the controllers running and the watch found.
struct UpdateRun
{
    FirmwareSession session;
    const ModelInfo* model = nullptr;
    FirmwareImages::Set images;
    QString newVersion;

    int requestsBefore = 0;

    bool start(const QString& modelCode, const QString& version, const QString& offered, const QStringList& faults,
               const FirmwareImages::Set& set, const QByteArray& package = QByteArray())
    {
        model = ModelTable::byModelCode(modelCode);
        images = set;
        newVersion = offered;
        if (!model || !session.startService())
            return false;
        requestsBefore = session.service->requests().size();
        session.service->putPackage(modelCode, offered, package.isEmpty() ? set.package(*model) : package);
        QStringList arguments{"--identity", modelCode + "," + version + ",QA" + modelCode, "--reboot-ms", "50",
                              "--version-after-update", offered};
        // Knobs of the emulator; an entry that is an option goes as it is, with its value.
        for (int i = 0; i < faults.size(); ++i) {
            if (faults.at(i).startsWith("--")) {
                arguments << faults.at(i) << faults.value(i + 1);
                ++i;
            } else
                arguments << "--fault" << faults.at(i);
        }
        if (!session.startWatch(arguments))
            return false;
        session.startControllers();
        return session.findWatch();
    }

    // Devices 49, as the upgrade button sends it; the index of the first message it brought.
    int update()
    {
        const int from = session.views.size();
        session.ask(A::ActionUpgradeFirmware);
        return from;
    }

    // The update's end: views 50 (done), 84 (retries spent), 108 (failed), 98 (no package) or 107.
    int waitForEnd(int from, int timeoutMs = 90000)
    {
        return session.waitForView({A::ActionFirmwareUpdateDone, A::ActionUpgradeRetriesExhausted,
                                    A::ActionUpgradeFailed, A::ActionDownloadFailed, A::ActionSyncBeforeUpgrade},
                                   from, timeoutMs);
    }
};

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private:
    // What the watch holds after a complete update of `run`.
    void verifyWatchHolds(UpdateRun& run, bool withFont)
    {
        const QJsonObject state = run.session.dump();
        QCOMPARE(state.value("role").toString(), QStringLiteral("application"));
        const QJsonObject roles = state.value("roles").toObject();
        const QByteArray agent = resource(QString::fromLatin1(run.model->agentResource));
        QVERIFY(agent.size() > 20000);
        QCOMPARE(base64Field(roles.value("bootloader").toObject().value("ram")).left(agent.size()), agent);
        const QJsonObject agentRole = roles.value("agent").toObject();
        QCOMPARE(base64Field(agentRole.value("chipImage")), FirmwareImages::padded(run.images.chip));
        const QJsonObject regions = agentRole.value("regions").toObject();
        QCOMPARE(base64Field(regions.value("assets")), run.images.assets);
        QCOMPARE(base64Field(regions.value("app")), run.images.app);
        if (withFont)
            QCOMPARE(base64Field(regions.value("font")), run.images.font);
        else
            QVERIFY(base64Field(regions.value("font")).isEmpty());
        QVERIFY(agentRole.value("strayFlash").toObject().isEmpty());
        QVERIFY(agentRole.value("appVerified").toBool());
        // The identity after the reboot is the new version's.
        QCOMPARE(run.session.watch()->firmwareVersion, run.newVersion);
    }

    void verifyProgress(const UpdateRun& run, int from, int total)
    {
        int last = -1;
        for (int i = from; i < run.session.views.size(); ++i) {
            const ViewMessage& m = run.session.views.at(i);
            if (m.action != A::ActionUpgradeProgress)
                continue;
            if (m.done > 0)
                QCOMPARE(m.total, total);
            QVERIFY(m.done <= total);
            last = i;
        }
        QVERIFY(last >= 0);
        QCOMPARE(run.session.views.at(last).done, total);
    }

private Q_SLOTS:
    void initTestCase()
    {
        FirmwareSession::setUpProgram();
        QDir().mkpath(Globals::instance()->workDir);
    }

    void cleanupTestCase()
    {
        FirmwareSession::stopSharedService();
    }

    void fullUpdate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("font");
        QTest::newRow("TessorBrio") << "brio" << "1.02.00" << "1.02.09" << false;
        QTest::newRow("TessorArda crossing to the font version") << "arda" << "1.02.07" << "1.03.02" << true;
        QTest::newRow("TessorArda within one version line") << "arda" << "1.03.01" << "1.03.02" << false;
    }
    void fullUpdate()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, offered);
        QFETCH(bool, font);
        UpdateRun run;
        QVERIFY(run.start(model, version, offered, {}, smallSet()));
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
        // One attempt: the agent was loaded once and one transaction opened.
        QCOMPARE(requestCount(state, "bl-info"), 1);
        QCOMPARE(requestCount(state, "agent-AC"), 1);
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
        QVERIFY(logLines().join('\n').contains(QString::fromLatin1(run.model->className).insert(6, ' ')
                                               .prepend("Start to upgrade firmware of ")));
    }

    // Every fault on every step of the road ends in one retry offer; the retry,
    // accepted, completes the update, and nothing of the failed attempt acts later.
    void retryCompletes_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("offer");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("agentLoads");
        QTest::addColumn<int>("tunnelOpens");
        const int r = A::ActionAskUpgradeRetry;
        QTest::newRow("check: activity list unanswered")
            << "brio" << QStringList{"silence=list:1"} << int(A::ActionAskUpgradeCheckRetry)
            << "RCP failed due to error code(0x20003)" << 1 << 1;
        QTest::newRow("bootloader: info unanswered")
            << "brio" << QStringList{"silence=bl-info:1"} << r << "BLP failed due to error code(0x10002)" << 2 << 1;
        QTest::newRow("bootloader: agent block refused")
            << "brio" << QStringList{"reject=bl-write:2"} << r << "BLP failed due to error code(0x10008)" << 2 << 1;
        QTest::newRow("bootloader: agent block refused, TessorArda")
            << "arda" << QStringList{"reject=bl-write:2"} << r << "BLP failed due to error code(0x10008)" << 2 << 1;
        QTest::newRow("agent: transaction unanswered")
            << "brio" << QStringList{"withhold-ack=agent-AC:1"} << r << "DAP failed due to error code(0x30003)" << 2 << 1;
        QTest::newRow("tunnel: chip frames lost in five attempts")
            << "brio" << QStringList{"withhold-ack=chip:3-7"} << r << "DAP failed due to error code(0x30007)" << 2 << 6;
        QTest::newRow("assets: block refused five times")
            << "brio" << QStringList{"reject=agent-AD:3-7"} << r << "DAP failed due to error code(0x30009)" << 2 << 2;
        QTest::newRow("assets: sector erase refused")
            << "arda" << QStringList{"reject=agent-A9:2"} << r << "DAP failed due to error code(0x3000a)" << 2 << 2;
        QTest::newRow("application: block lost")
            << "brio" << QStringList{"withhold-ack=agent-A2:2"} << r << "DAP failed due to error code(0x30005)" << 2 << 2;
        QTest::newRow("application: start refused")
            << "arda" << QStringList{"reject=agent-A7:1"} << r << "DAP failed due to error code(0x3000b)" << 2 << 2;
    }
    void retryCompletes()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, faults);
        QFETCH(int, offer);
        QFETCH(QString, logLine);
        QFETCH(int, agentLoads);
        QFETCH(int, tunnelOpens);
        UpdateRun run;
        QVERIFY(run.start(model, "1.03.01", "1.03.02", faults, smallSet()));
        const int from = run.update();
        const int end = run.waitForEnd(from, 120000);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.count(offer), 1);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry) + run.session.count(A::ActionAskUpgradeCheckRetry), 1);
        QVERIFY2(logLines().join('\n').contains(logLine), qPrintable(logLines().join('\n')));
        verifyWatchHolds(run, false);
        // The retry's progress starts again and ends complete.
        verifyProgress(run, from, run.images.total(false));
        // Long enough for any timer of the failed attempt to have fired: nothing more happens.
        const int settled = run.session.views.size();
        FirmwareSession::idle(TimingProfile::current().bootloaderReady + TimingProfile::current().agentReady);
        QCOMPARE(run.session.views.size(), settled);
        const QJsonObject state = run.session.dump();
        QCOMPARE(requestCount(state, "bl-info"), agentLoads);
        const QJsonObject chip =
            state.value("roles").toObject().value("agent").toObject().value("chip").toObject();
        QCOMPARE(chip.value("tunnelOpens").toInt(), tunnelOpens);
    }

    // A bootloader ready byte that comes after the wait ran out finds the agent
    // already on its way: it is requested once, and the update goes through.
    void lateReadyByteRequestsTheAgentOnce()
    {
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09",
                          {QStringLiteral("late-ready=%1").arg(TimingProfile::current().bootloaderReady + 150)},
                          smallSet()));
        const int end = run.waitForEnd(run.update());
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 0);
        QCOMPARE(requestCount(run.session.dump(), "bl-info"), 1);
    }

    // Five failures in one update: four offers, then the end with the limit.
    void fiveFailuresEndTheUpdate()
    {
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", {"agent-no-ready"}, smallSet()));
        const int from = run.update();
        const int end = run.waitForEnd(from, 120000);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionUpgradeRetriesExhausted);
        QCOMPARE(run.session.views.at(end).value, 5);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 4);
        QCOMPARE(run.session.count(A::ActionFirmwareUpdateDone), 0);
        QCOMPARE(logLines().filter("DAP failed due to error code(0x30002)").size(), 5);
        const int settled = run.session.views.size();
        FirmwareSession::idle(TimingProfile::current().agentReady + 500);
        QCOMPARE(run.session.views.size(), settled);
        QCOMPARE(requestCount(run.session.dump(), "bl-info"), 5);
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
            QVERIFY2(logLines().join('\n').contains(logLine), qPrintable(logLines().join('\n')));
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
    void unsyncedActivitiesStopTheUpdate()
    {
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09",
                          {"--dataset", QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json")},
                          smallSet()));
        const QJsonObject before = run.session.dump().value("roles").toObject().value("application").toObject();
        const int end = run.waitForEnd(run.update());
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionSyncBeforeUpgrade);
        const QJsonObject state = run.session.dump();
        const QJsonObject after = state.value("roles").toObject().value("application").toObject();
        QCOMPARE(after.value("dataset"), before.value("dataset"));
        QVERIFY(after.value("removedActivities").toArray().isEmpty());
        QCOMPARE(requestCount(state, "bootloader"), 0);
        QVERIFY(!QFile::exists(QDir(Globals::instance()->workDir).filePath("TessorBrio.bin")));
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
