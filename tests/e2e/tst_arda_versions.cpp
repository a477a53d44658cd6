// A TessorArda sync by watch version, end to end: what the driver sends is
// what that firmware knows. "1.01.05" removes each activity in an opened
// exchange; older versions get the removal list at the end; "1.01.02" asks
// for points in the short form, lets a lap count differ, and skips an old
// activity it cannot read, which then stays on the watch. A fault in a read
// keeps every activity on the watch at either removal form.
#include "DriverSession.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QtTest>

namespace {

using A = ActionsEnum;

// An activity older than what watch version 1.01.02 can read back.
constexpr qint32 kOldStart = 1400000000;

} // namespace

class PageSink : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl&) {}
};

class TestArdaVersions : public QObject
{
    Q_OBJECT

private:
    PageSink pages;
    TestTempDir folder;

    // The data set file for the emulator; empty when it could not be written.
    QString writeDataSet(const QString& name, const QJsonObject& data)
    {
        const QString path = folder.filePath(name + QStringLiteral(".json"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(data).toJson()) < 0)
            return QString();
        return path;
    }

private Q_SLOTS:
    void initTestCase() { DriverSession::setUpGlobals(); }

    void syncSendsWhatTheVersionKnows_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("oldActivity"); // with an unreadable old activity first
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("removeEach");
        QTest::addColumn<int>("removalLists");
        QTest::addColumn<int>("clearConfirms");
        QTest::addColumn<int>("shortPointRequests");
        QTest::addColumn<int>("longPointRequests");
        QTest::newRow("1.01.05") << "1.01.05" << false << QStringList() << 1 << 9 << 0 << 1 << 0 << 9;
        QTest::newRow("1.01.04") << "1.01.04" << false << QStringList() << 0 << 0 << 1 << 0 << 0 << 9;
        // The old activity's points never come; a lap count off by one is let through.
        QTest::newRow("1.01.02") << "1.01.02" << true << QStringList{"silence=points:1", "count=laps:1"} << 0 << 0
                                 << 1 << 0 << 10 << 0;
    }

    void syncSendsWhatTheVersionKnows()
    {
        QFETCH(QString, version);
        QFETCH(bool, oldActivity);
        QFETCH(QStringList, faults);
        QFETCH(int, sessions);
        QFETCH(int, removeEach);
        QFETCH(int, removalLists);
        QFETCH(int, clearConfirms);
        QFETCH(int, shortPointRequests);
        QFETCH(int, longPointRequests);

        QJsonObject data = exampleData();
        QJsonArray activities = data.value("activities").toArray();
        QList<qint32> uploaded;
        for (const QJsonValue& a : activities)
            uploaded.append(a.toObject().value("time").toInt());
        if (oldActivity) {
            QJsonObject old = activities.at(0).toObject();
            old.insert("time", kOldStart);
            activities.prepend(old);
        }
        data.insert("activities", activities);
        const QString dataSet = writeDataSet(version, data);
        QVERIFY(!dataSet.isEmpty());

        DriverSession session(&pages);
        QVERIFY(session.startService());
        QStringList arguments{"--identity", QStringLiteral("arda,%1,AR0201").arg(version), "--dataset", dataSet};
        for (const QString& knob : faults)
            arguments << "--fault" << knob;
        QVERIFY(session.startWatch(arguments));
        session.startControllers();
        QVERIFY(session.findWatch());
        LogSince log;
        log.mark();
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(result.total, activities.size());
        QCOMPARE(result.added, uploaded.size());

        const QJsonObject dump = session.emulator.dumpJson();
        const QJsonObject app = dump.value("roles").toObject().value("application").toObject();
        QCOMPARE(requestCount(dump, "session"), sessions);
        QCOMPARE(requestCount(dump, "removeactivity"), removeEach);
        QCOMPARE(requestCount(dump, "clear"), clearConfirms);
        QCOMPARE(requestCount(dump, "dailycount"), 0);
        QCOMPARE(requestCount(dump, "removedaily"), 0);
        QCOMPARE(app.value("unsupportedRequests").toObject(), QJsonObject());
        QCOMPARE(app.value("malformedRequests").toInt(), 0);
        QCOMPARE(app.value("pointRequests").toObject().value("short").toInt(), shortPointRequests);
        QCOMPARE(app.value("pointRequests").toObject().value("long").toInt(), longPointRequests);

        // Only activities the service has leave the watch; the skipped one stays.
        const QJsonArray lists = app.value("removalRequests").toArray();
        QCOMPARE(lists.size(), removalLists);
        QJsonArray expectedTimes;
        for (qint32 start : uploaded)
            expectedTimes.append(start);
        if (removalLists) {
            QCOMPARE(lists.at(0).toObject().value("model").toString(), QStringLiteral("arda"));
            QCOMPARE(lists.at(0).toObject().value("times").toArray(), expectedTimes);
        }
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(), oldActivity ? 1 : 0);
        if (oldActivity) {
            QCOMPARE(app.value("dataset").toObject().value("activities").toArray().at(0).toObject().value("time").toInt(),
                     kOldStart);
            QCOMPARE(log.messages("Warn").filter(QStringLiteral("2014-05-13 16:53:20")).size(), 1);
            QCOMPARE(log.messages("Error").filter(QStringLiteral("RCP failed")), QStringList());
        }

        const auto uploads = session.serviceRequests(QStringLiteral("/v20161123/runApp/activity"));
        QCOMPARE(uploads.size(), uploaded.size());
        QCOMPARE(uploads.first().second.object().value("sourceName"), QJsonValue(QStringLiteral("TessorArda")));
    }

    // A fault in the first activity's read ends the sync as failed at either
    // removal form, and the watch keeps every activity.
    void faultKeepsEveryActivity_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("errorLine");
        const QString inconsistent = QStringLiteral("RCP failed due to error code(0x20002)");
        const QString timeout = QStringLiteral("RCP failed due to error code(0x20003)");
        for (const char* version : {"1.01.05", "1.01.04"}) {
            const QString v = QLatin1String(version);
            QTest::addRow("%s silent summary", version) << v << "silence=summary:1" << timeout;
            // The garbled lap count is dropped: the laps that follow it match no count.
            QTest::addRow("%s bad xor", version) << v << "bad-xor=laps:1" << QString();
            QTest::addRow("%s unplugged", version) << v << "unplug-at=points:1" << timeout;
            QTest::addRow("%s list count", version) << v << "count=list:1" << inconsistent;
        }
    }

    void faultKeepsEveryActivity()
    {
        QFETCH(QString, version);
        QFETCH(QString, fault);
        QFETCH(QString, errorLine);
        DriverSession session(&pages);
        QVERIFY(session.startService());
        QVERIFY(session.startWatch({"--identity", QStringLiteral("arda,%1,AR0202").arg(version), "--dataset",
                                    exampleDataSet(), "--fault", fault}));
        session.startControllers();
        QVERIFY(session.findWatch());
        LogSince log;
        log.mark();
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataFailed));
        QCOMPARE(result.added, 0);
        QCOMPARE(log.messages("Error").filter("RCP failed"), errorLine.isEmpty() ? QStringList() : QStringList{errorLine});
        QCOMPARE(log.messages("Info").filter("to finish synchronizing data."),
                 QStringList{"Fail to finish synchronizing data."});
        QCOMPARE(session.count(3, A::ActionUploadActivity), 0);
        const QJsonObject dump = session.emulator.dumpJson();
        const QJsonObject app = dump.value("roles").toObject().value("application").toObject();
        QCOMPARE(requestCount(dump, "removeactivity"), 0);
        QCOMPARE(app.value("removalRequests").toArray().size(), 0);
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(),
                 exampleData().value("activities").toArray().size());
    }

    // A watch with nothing to import: the sync ends at once as done, with one result.
    void nothingToImport()
    {
        QJsonObject data = exampleData();
        data.insert("activities", QJsonArray());
        const QString dataSet = writeDataSet(QStringLiteral("empty"), data);
        QVERIFY(!dataSet.isEmpty());

        DriverSession session(&pages);
        QVERIFY(session.startService());
        QVERIFY(session.startWatch({"--identity", "arda,1.01.05,AR0203", "--dataset", dataSet}));
        session.startControllers();
        QVERIFY(session.findWatch());
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(result.added, 0);
        QCOMPARE(result.total, 0);
        QTest::qWait(300);
        QCOMPARE(session.count(1, A::ActionSyncDataSucceeded), 1);
        QCOMPARE(session.count(3, A::ActionUploadActivity), 0);
        QCOMPARE(session.count(3, A::ActionBroadcastActivities), 0);
    }
};

QTEST_MAIN(TestArdaVersions)
#include "tst_arda_versions.moc"
