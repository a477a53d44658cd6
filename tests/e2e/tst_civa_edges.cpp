// The Civa driver where the common road would go wrong, end to end against the
// emulator: a watch naming another model, an activity check that never got its
// exchange opened (the next sync must still read and keep the daily data), the
// activity check reading the list of a watch whose recordings are complete, and
// a driver dropped in the middle of an activity with its raw log open.
#include "DriverSession.h"

#include "DriverBus.h"
#include "Log.h"

#include <QJsonArray>
#include <QtTest>

namespace {

using A = ActionsEnum;

// Every file of the folder with its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files))
        out.insert(name, TestSupport::readAll(dir.filePath(name)));
    return out;
}

} // namespace

class TestCivaEdges : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void open(const QUrl&) {}

private:
    bool ready(DriverSession& session, const QString& identity, QStringList more = {})
    {
        if (!session.startService())
            return false;
        if (!session.startWatch(QStringList{"--identity", identity, "--dataset", exampleDataSet()} + more))
            return false;
        session.startControllers();
        return session.findWatch();
    }

private Q_SLOTS:
    void initTestCase()
    {
        DriverSession::setUpGlobals();
        QVERIFY(QDir().mkpath(Globals::instance()->activitiesDirPath));
    }

    void init() { Globals::instance()->disableRemoveActivities = false; }

    // A Civa driver meeting a watch that names another model takes it for a watch
    // that may sit in its bootloader: it asks, hears nothing and hands the port on
    // as not answering; it never reports the other model and never sets the clock.
    void anotherModelAtACivaDriver()
    {
        WatchEmulator watch;
        QVERIFY(watch.start({"--identity", "civp,1.02.05,CP0001"}));
        std::unique_ptr<BaseDevice> driver(DeviceRegistry::create(BaseDevice::DeviceTessorCiva));
        DriverBus bus(driver.get());
        driver->systemLocation = watch.portPath();
        driver->portName = watch.portPath();
        LogSince log;
        log.mark();
        driver->createSysModController(QSerialPortInfo(), false);
        QVERIFY(driver->sysModsController);
        QVERIFY(waitUntil([&]() { return !bus.messages.isEmpty(); }));
        QCOMPARE(bus.actions(2), QList<int>{A::ActionDeviceNoAnswer});
        QCOMPARE(bus.messages.first().portName, watch.portPath());
        const QJsonObject dump = watch.dumpJson();
        QCOMPARE(requestCount(dump, "identity"), 1);
        QCOMPARE(dump.value("roles").toObject().value("application").toObject().value("syncedTimes").toArray().size(), 0);
        QVERIFY(log.messages("Info").filter("connects to PC").isEmpty());
        QVERIFY(log.messages("Error").isEmpty());
    }

    // A check whose opening exchange (watch version 1.02.03) went unanswered
    // leaves nothing behind: the next sync reads and uploads the daily data first
    // and clears it on the watch only then.
    void failedCheckLeavesTheNextSyncWhole()
    {
        DriverSession session(this);
        QVERIFY(ready(session, "civa,1.02.03,CV0201", {"--fault", "silence=session:1"}));
        session.ask(A::ActionCheckUpgradeEnvironment);
        QVERIFY(waitUntil([&]() { return session.count(1, A::ActionAskUpgradeCheckRetry) == 1; }));
        QCOMPARE(requestCount(session.emulator.dumpJson(), "list"), 0);

        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(result.added, 9);
        QCOMPARE(session.count(3, A::ActionUploadVelaActivity), 1);
        QCOMPARE(session.count(3, A::ActionUploadVelaSleep), 1);
        const QJsonObject dump = session.emulator.dumpJson();
        QCOMPARE(requestCount(dump, "dailycount"), 1);
        QCOMPARE(requestCount(dump, "removedaily"), 1);
    }

    // The check before an update reads the activity list but leaves the recordings
    // of the last sync as they are.
    void checkLeavesTheRecordingsAlone()
    {
        DriverSession session(this);
        QVERIFY(ready(session, "civa,1.02.05,CV0202"));
        Globals::instance()->disableRemoveActivities = true;
        QCOMPARE(session.sync().action, int(A::ActionSyncDataSucceeded));
        const QMap<QString, QByteArray> recorded = filesOf(Globals::instance()->activitiesDirPath);
        const QStringList names = recorded.keys();
        QCOMPARE(std::count_if(names.begin(), names.end(),
                               [](const QString& name) { return name.startsWith(QLatin1String("TessorCiva_CV0202_")); }),
                 9);

        // Every activity on the watch was handled by that sync: the update may go on.
        session.ask(A::ActionCheckUpgradeEnvironment);
        QVERIFY(waitUntil([&]() {
            return session.count(1, A::ActionUpgradeFailed) + session.count(1, A::ActionDownloadFailed) == 1;
        }));
        QCOMPARE(session.count(1, A::ActionSyncBeforeUpgrade), 0);
        QCOMPARE(requestCount(session.emulator.dumpJson(), "list"), 2);
        QCOMPARE(filesOf(Globals::instance()->activitiesDirPath), recorded);
    }

    // A driver dropped while an activity's raw log is open lets that file go.
    void droppedDriverReleasesItsRawLog()
    {
        DriverSession session(this);
        QVERIFY(ready(session, "civa,1.02.05,CV0203", {"--fault", "delay=points:20000:1"}));
        Globals::instance()->deviceSearchTimer->stop();
        session.ask(A::ActionSyncData);
        // The first activity's track is asked for; its answer is on its way.
        QVERIFY(waitUntil([&]() {
            for (const BusCopy& m : session.bus.to(1, A::ActionActivitySyncProgress))
                if (m.index == 1 && m.itemTotal > 0)
                    return true;
            return false;
        }));
        session.ask(A::ActionResetDevices);
        QCOMPARE(session.devices->connectedDeviceCount(), 0);

        LogSince log;
        log.mark();
        const QString path = QDir(Globals::instance()->activitiesDirPath).filePath(QStringLiteral("probe.log"));
        Log::openActivityLog(path, true);
        Log::closeActivityLog();
        QCOMPARE(log.messages("Info").filter("logger is not closed"), QStringList());
    }
};

QTEST_MAIN(TestCivaEdges)
#include "tst_civa_edges.moc"
