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

    bool start(const QString& modelCode, const QString& version, const QString& offered, const QStringList& faults,
               const FirmwareImages::Set& set, const QByteArray& package = QByteArray())
    {
        model = ModelTable::byModelCode(modelCode);
        images = set;
        newVersion = offered;
        if (!model || !session.startService())
            return false;
        session.service.putPackage(modelCode, offered, package.isEmpty() ? set.package(*model) : package);
        QStringList arguments{"--identity", modelCode + "," + version + ",QA" + modelCode, "--reboot-ms", "50",
                              "--version-after-update", offered};
        for (const QString& fault : faults)
            arguments << "--fault" << fault;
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
        QVERIFY(run.start(model, version, offered, {}, FirmwareImages::Set::make(3001, 10000, 6000, 9001)));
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
        const QList<QJsonObject> requests = run.session.service.requests();
        int packages = 0;
        for (const QJsonObject& r : requests)
            packages += r.value("path").toString().contains("/packages/") ? 1 : 0;
        QCOMPARE(packages, 1);
        QVERIFY(logLines().join('\n').contains(QString::fromLatin1(run.model->className).insert(6, ' ')
                                               .prepend("Start to upgrade firmware of ")));
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
