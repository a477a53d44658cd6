#pragma once
// A sync that goes wrong, end to end: the service refuses an upload or has
// every activity already, the watch sends wrong counts or counts beyond the
// caps, goes silent, garbles a frame or is unplugged. Each ends as it should,
// without a hang, and nothing leaves the watch that the service does not have.
// A test program names the watch's model code and derives from this suite; it
// then includes "moc_WatchSyncFaultsSuite.cpp" after its own moc file.
#include "DriverSession.h"
#include "ModelTable.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

namespace SyncFaults {

// Collects the "time" field of each example activity in data-set order. Tests index this list to
// name the failed activity and to build the expected order of removals, so it must keep the data
// set's order.
inline QList<qint32> exampleStarts()
{
    QList<qint32> starts;
    for (const QJsonValue& a : exampleData().value("activities").toArray())
        starts.append(a.toObject().value("time").toInt());
    return starts;
}

// Formats seconds as UTC text, e.g. 0 gives "1970-01-01 00:00:00". This is the form the sync
// result's failedAt is compared against.
inline QString utcText(qint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace SyncFaults

class WatchSyncFaultsSuite : public QObject
{
    Q_OBJECT

public:
    // modelCode: the watch's; serials are made from serialPrefix.
    WatchSyncFaultsSuite(const QString& modelCode, const QString& serialPrefix)
        : modelCode(modelCode)
        , serialPrefix(serialPrefix)
    {
    }

public Q_SLOTS:
    void open(const QUrl&) {}

private:
    using A = ActionsEnum;
    // Passed in the identity argument; ModelTable lookups also use it to find the class name in
    // raw-log file names.
    QString modelCode;
    // Joined in front of each test's four-digit serial, so each test reports its own serial.
    QString serialPrefix;

    // Builds the emulator's identity argument as "model,version,serial". For example, model "M",
    // prefix "P" and serial "0101" give "M,1.02.05,P0101". An empty version gives "M,,P0101",
    // which the firmware test relies on.
    QStringList identity(const char* serial, const QString& version = QStringLiteral("1.02.05")) const
    {
        return {"--identity", QStringLiteral("%1,%2,%3%4").arg(modelCode, version, serialPrefix, QLatin1String(serial))};
    }

    // A session with the example data set on the watch, filed and ready.
    bool ready(DriverSession& session, QStringList arguments)
    {
        // The steps run in this order and stop at the first failure, so a QVERIFY on the result
        // reports which start-up step broke.
        if (!session.startService())
            return false;
        // The data set is appended after the caller's arguments, so fault knobs the caller added
        // stay in place.
        arguments << "--dataset" << exampleDataSet();
        if (!session.startWatch(arguments))
            return false;
        session.startControllers();
        return session.findWatch();
    }

private Q_SLOTS:
    void initTestCase() { DriverSession::setUpGlobals(); }

    // disableRemoveActivities is a process-wide global that one test sets to true. Resetting it
    // before every test keeps later tests from running with removals switched off.
    void init() { Globals::instance()->disableRemoveActivities = false; }

    void serviceFailureKeepsTheActivityAndTheRest_data()
    {
        QTest::addColumn<QString>("failingPath");
        // failedActivity indexes exampleStarts() and decides the expected failedAt text.
        QTest::addColumn<int>("uploadsBefore");   // activities the service takes before it fails
        QTest::addColumn<int>("failedActivity");  // -1: a daily record heads the queue
        // The service takes activities 0 and 1, then refuses the upload of activity 2.
        QTest::newRow("third activity") << "/v20161123/runApp/activity" << 2 << 2;
        QTest::newRow("first activity") << "/v20161123/runApp/activity" << 0 << 0;
        // Sleep records fail before any activity is uploaded, so failedAt stays empty and the list
        // is never requested.
        QTest::newRow("sleep records") << "/v20150615/fit/10001/vela/sleep" << 0 << -1;
        QTest::newRow("login check") << "/api/account/validate" << 0 << -1;
    }

    void serviceFailureKeepsTheActivityAndTheRest()
    {
        QFETCH(QString, failingPath);
        QFETCH(int, uploadsBefore);
        QFETCH(int, failedActivity);
        const QList<qint32> starts = SyncFaults::exampleStarts();
        DriverSession session(this);
        QVERIFY(ready(session, identity("0101")));

        const QJsonArray fault{QJsonObject{{"path", failingPath}, {"status", 500}, {"text", "oops"}, {"times", 1}}};
        // With zero uploads the fault is armed before the sync starts. Otherwise the hook counts
        // the upload successes from controller 2 and arms the fault on the uploadsBefore-th one.
        // With 2, the fault is set after the second success, so the third upload fails.
        if (uploadsBefore == 0) {
            session.service.setFaults(fault);
        } else {
            // The service fails once it has taken that many activities.
            session.bus.onMessage = [&](const BusCopy& m) {
                if (m.controller == 2 && m.action == A::ActionUploadActivitySucceeded
                    && session.count(2, A::ActionUploadActivitySucceeded) == uploadsBefore)
                    session.service.setFaults(fault);
            };
        }
        const BusCopy result = session.sync();
        // The hook captures locals by reference, so it is cleared before the checks and before
        // those locals go out of scope.
        session.bus.onMessage = nullptr;
        QCOMPARE(result.action, int(A::ActionSyncDataFailed));
        QCOMPARE(result.added, uploadsBefore);
        QCOMPARE(result.failedAt, failedActivity < 0 ? QString() : SyncFaults::utcText(starts.at(failedActivity)));

        const QJsonObject dump = session.emulator.dumpJson();
        const QJsonObject app = dump.value("roles").toObject().value("application").toObject();
        QJsonArray removed;
        // Only the activities the service took are removed from the watch, in upload order. With 2
        // of 9 taken, removedActivities is [start0, start1] and 7 activities stay, the failed one
        // among them.
        for (int i = 0; i < uploadsBefore; ++i)
            removed.append(starts.at(i));
        QCOMPARE(app.value("removedActivities").toArray(), removed);
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(), starts.size() - uploadsBefore);
        // A failed sync clears nothing of the daily data.
        QCOMPARE(requestCount(dump, "removedaily"), 0);
        QCOMPARE(requestCount(dump, "clear"), 0);
        // The example data set holds six daily records, and all six must still be on the watch.
        QCOMPARE(app.value("dataset").toObject().value("dailyData").toArray().size(), 6);
        // When a daily record or the login check fails first, the sync stops before it asks the
        // watch for its activity list.
        if (failedActivity < 0)
            QCOMPARE(requestCount(dump, "list"), 0);
    }

    void disableRemoveActivitiesDeletesNothing()
    {
        DriverSession session(this);
        QVERIFY(ready(session, identity("0102")));
        // The flag is set only after ready(), so discovery runs normally and only the sync is
        // affected.
        Globals::instance()->disableRemoveActivities = true;
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        // Every activity still counts as added even though none is removed afterwards.
        QCOMPARE(result.added, 9);
        const QJsonObject dump = session.emulator.dumpJson();
        // Each request that could delete data from the watch must be absent. The key is passed as
        // the failure message so a failure names it.
        for (const char* key : {"removeactivity", "removedaily", "clear", "removal"})
            QVERIFY2(requestCount(dump, key) == 0, key);
        const QJsonObject data = dump.value("roles").toObject().value("application").toObject().value("dataset").toObject();
        QCOMPARE(data.value("activities").toArray().size(), 9);
        QCOMPARE(data.value("dailyData").toArray().size(), 6);
    }

    // The service has every activity already: each is booked as handled and leaves
    // the watch, nothing counts as added, and neither broadcast nor page follows.
    void serviceHasEveryActivityAlready()
    {
        const QList<qint32> starts = SyncFaults::exampleStarts();
        DriverSession session(this);
        QVERIFY(ready(session, identity("0106")));
        // Seeded so the check below can show that a sync which adds nothing leaves the previous
        // log setting untouched.
        Globals::instance()->settings->setValue(QStringLiteral("previousLog"), QStringLiteral("earlier"));
        session.service.setFaults(
            QJsonArray{QJsonObject{{"path", "/v20161123/runApp/activity"}, {"status", 409}, {"text", "duplicate"}}});
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(result.added, 0);
        QCOMPARE(result.total, starts.size());
        // Each activity answered with 409 is reported once as a duplicate, not as an upload
        // success.
        QCOMPARE(session.count(2, A::ActionUploadActivityDuplicated), starts.size());
        QCOMPARE(session.count(3, A::ActionBroadcastActivities), 0);
        QCOMPARE(session.count(3, A::ActionOpenActivityPage), 0);
        QCOMPARE(Globals::instance()->settings->value(QStringLiteral("previousLog")).toString(), QStringLiteral("earlier"));
        const QJsonObject app = session.applicationDump();
        QJsonArray removed;
        for (qint32 start : starts)
            removed.append(start);
        // Duplicates still leave the watch: every start is removed, in data-set order.
        QCOMPARE(app.value("removedActivities").toArray(), removed);
        // The daily data is still cleared from the watch even though no activity was added.
        QCOMPARE(app.value("dataset").toObject().value("dailyData").toArray().size(), 0);
    }

    void secondSyncRequestWaitsForTheFirst()
    {
        DriverSession session(this);
        QVERIFY(ready(session, identity("0105")));
        LogSince log;
        // Marks the log here so only messages from this sync are counted.
        log.mark();
        // The first upload answer brings a second import request, as a double click would.
        session.bus.onMessage = [&](const BusCopy& m) {
            // Fires on the first upload success only, so exactly one extra sync request arrives
            // while the first sync runs.
            if (m.controller == 2 && m.action == A::ActionUploadActivitySucceeded
                && session.count(2, A::ActionUploadActivitySucceeded) == 1)
                session.ask(A::ActionSyncData);
        };
        const BusCopy result = session.sync();
        session.bus.onMessage = nullptr;
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(result.added, 9);
        // The second request is turned away with a single "busy" warning rather than queued.
        QCOMPARE(log.messages("Warn").filter("busy").size(), 1);
        // One list request on the wire shows that the second request started no exchange with the
        // watch.
        QCOMPARE(requestCount(session.emulator.dumpJson(), "list"), 1);
        QCOMPARE(session.count(1, A::ActionSyncDataSucceeded), 1);
    }

    void emptyFirmwareVersionRefusesTheSync()
    {
        DriverSession session(this);
        // The serial comes with an empty firmware version, which the sync must refuse.
        QVERIFY(ready(session, identity("0103", QString())));
        LogSince log;
        log.mark();
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionUpgradeBeforeSync));
        QCOMPARE(log.messages("Warn"), QStringList{"Need to upgrade firmware first before synchronizing data."});
        const QJsonObject dump = session.emulator.dumpJson();
        // The refusal happens before the watch is asked for anything: no session, daily-count or
        // list request reaches it.
        for (const char* key : {"session", "dailycount", "list"})
            QVERIFY2(requestCount(dump, key) == 0, key);
    }

    // A raw log that cannot be written (a full disk) is said once per file in a
    // sync, though each activity's log is opened twice: with the list, and again
    // for the activity's own replies.
    void unwritableRawLogsWarnOncePerFile()
    {
        // Writes to /dev/full fail with a no-space error, so each raw log linked to it cannot be
        // written.
        const QString full = QStringLiteral("/dev/full");
        if (!QFileInfo::exists(full))
            QSKIP("no /dev/full here");
        // The model's class name leads each raw-log file name, so the lookup must succeed before
        // any link is made.
        const ModelInfo* model = ModelTable::byModelCode(modelCode);
        QVERIFY(model);
        const QDir dir(Globals::instance()->activitiesDirPath);
        QVERIFY(QDir().mkpath(dir.path()));
        // Each activity's raw log, named as the program names it, leads to the full disk.
        QStringList paths;
        for (qint32 start : SyncFaults::exampleStarts()) {
            // The name is built the same way the program names a raw log: class, serial prefix
            // plus "0107", then the start in UTC with dashes, e.g. start 0 gives
            // "..._1970-01-01-00-00-00.log".
            const QString name = QStringLiteral("%1_%2%3_%4.log")
                                     .arg(QLatin1String(model->className), serialPrefix, QStringLiteral("0107"),
                                          QDateTime::fromSecsSinceEpoch(start, Qt::UTC)
                                              .toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
            paths << dir.filePath(name);
            // Any file left from an earlier run is removed first, because QFile::link fails when
            // the link's path already exists.
            QFile::remove(paths.last());
            QVERIFY(QFile::link(full, paths.last()));
        }
        DriverSession session(this);
        QVERIFY(ready(session, identity("0107")));
        LogSince log;
        log.mark();
        const BusCopy result = session.sync();
        // The links are removed before any check, since a failing QCOMPARE returns at once and
        // would leave them behind for later runs.
        for (const QString& path : qAsConst(paths))
            QFile::remove(path);
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        // Writes that fail do not fail the sync: each activity still counts as added.
        QCOMPARE(result.added, paths.size());
        const QStringList warnings = log.messages("Warn").filter(QStringLiteral("Cannot write the activity log "));
        // Each path must appear in exactly one warning, and the total must equal the file count,
        // so the second open of a log adds no warning.
        for (const QString& path : qAsConst(paths))
            QVERIFY2(warnings.filter(path + QStringLiteral(": ")).size() == 1, qPrintable(path));
        QCOMPARE(warnings.size(), paths.size());
    }

    // Each fault ends the sync with its Error lines: the data error's code and
    // the reason its check or wait gave, or the count that disagrees with the
    // records received and both numbers.
    void watchFaultEndsTheSync_data()
    {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QStringList>("errorLines");
        // Whether the sleep records still reach the service before the fault. It is false when the
        // fault hits the daily data itself.
        QTest::addColumn<bool>("dailyUploaded");
        // This text leads the Error lines of the count and range checks. The next one leads those
        // of the silent, garbled and unplugged rows.
        const QString inconsistent = QStringLiteral("RCP failed due to error code(0x20002)");
        const QString timeout = QStringLiteral("RCP failed due to error code(0x20003)");
        QTest::newRow("list count") << QStringList{"count=list:1"}
                                    << QStringList{inconsistent, "Activity number is not equal to the actual number."}
                                    << true;
        QTest::newRow("negative point count")
            << QStringList{"count=gpsinfo:-5"} << QStringList{inconsistent, "Track point count out of range."} << true;
        QTest::newRow("point count beyond the cap") << QStringList{"count=gpsinfo:1048577"}
                                                    << QStringList{inconsistent, "Track point count out of range."} << true;
        QTest::newRow("daily count beyond the cap") << QStringList{"count=dailycount:65536"}
                                                    << QStringList{inconsistent, "Daily data count out of range."} << false;
        // The knob's number is added to the true count the watch sends: 4 track points plus 1
        // gives an end count of 5.
        QTest::newRow("point end count") << QStringList{"count=points:1"}
                                         << QStringList{"Track point end count 5 differs from the 4 points received."}
                                         << true;
        // The watch's counts are unsigned: the top half of the range reads as it was sent.
        QTest::newRow("point end count 4294967295")
            << QStringList{"count=points:-5"}
            << QStringList{"Track point end count 4294967295 differs from the 4 points received."} << true;
        // 4 points plus 2147483644 gives 2147483648, one past the largest signed 32-bit value. The
        // program must print it unsigned rather than negative.
        QTest::newRow("point end count 2147483648")
            << QStringList{"count=points:2147483644"}
            << QStringList{"Track point end count 2147483648 differs from the 4 points received."} << true;
        // 6 daily records minus 7 gives -1, which is printed as 4294967295.
        QTest::newRow("daily end count 4294967295")
            << QStringList{"count=daily:-7"}
            << QStringList{"Daily data end count 4294967295 differs from the 6 records received."} << false;
        // 2 laps plus 1 gives an announced lap count of 3.
        QTest::newRow("lap count") << QStringList{"count=laps:1"}
                                   << QStringList{"Lap count 3 differs from the 2 laps received."} << true;
        QTest::newRow("daily end count") << QStringList{"count=daily:1"}
                                         << QStringList{"Daily data end count 7 differs from the 6 records received."}
                                         << false;
        QTest::newRow("silent summary") << QStringList{"silence=summary:1"} << QStringList{timeout, "t305 timeout."}
                                        << true;
        // A frame with a wrong check byte ends the same way as silence, with the wait timing out.
        QTest::newRow("bad xor") << QStringList{"bad-xor=summary:1"} << QStringList{timeout, "t305 timeout."} << true;
        // "<port>" is replaced at run time with the emulator's port path.
        QTest::newRow("unplugged") << QStringList{"unplug-at=points:1"}
                                   << QStringList{"The serial port(<port>) is gone.", timeout, "t305 timeout."} << true;
    }

    void watchFaultEndsTheSync()
    {
        QFETCH(QStringList, fault);
        QFETCH(QStringList, errorLines);
        QFETCH(bool, dailyUploaded);
        DriverSession session(this);
        QStringList arguments = identity("0104");
        // Each knob becomes a "--fault" pair. ready() appends the data set after these pairs.
        for (const QString& knob : fault)
            arguments << "--fault" << knob;
        QVERIFY(ready(session, arguments));
        LogSince log;
        log.mark();
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataFailed));
        QCOMPARE(result.added, 0);
        errorLines.replaceInStrings(QStringLiteral("<port>"), session.emulator.portPath());
        // The Error lines must match exactly and in order, so no extra Error line is tolerated.
        QCOMPARE(log.messages("Error"), errorLines);
        QCOMPARE(log.messages("Info").filter("to finish synchronizing data."),
                 QStringList{"Fail to finish synchronizing data."});
        // No activity reaches the upload step on controller 3. The sleep upload happens only when
        // the fault hits after the daily data.
        QCOMPARE(session.count(3, A::ActionUploadActivity), 0);
        QCOMPARE(session.count(3, A::ActionUploadVelaSleep), dailyUploaded ? 1 : 0);
        const QJsonObject dump = session.emulator.dumpJson();
        const QJsonObject app = dump.value("roles").toObject().value("application").toObject();
        // Nothing was removed and no daily-data removal was requested, so the watch still holds
        // all 9 activities and 6 daily records.
        QCOMPARE(app.value("removedActivities").toArray().size(), 0);
        QCOMPARE(requestCount(dump, "removedaily"), 0);
        QCOMPARE(app.value("dataset").toObject().value("dailyData").toArray().size(), 6);
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(), 9);
    }
};

