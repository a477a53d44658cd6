// One whole TessorBrio synchronisation end to end, and its replay: the watch
// emulator holds one activity of every summary type (multisport and swim
// among them), laps of every type, both track-point layouts, daily and sleep
// records; the stand-in service receives the uploads over HTTPS. The sync runs
// once; each test looks at one side of it.
#include "SyncOracle.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSet>
#include <QtTest>

namespace {

using A = ActionsEnum;

const char kSerial[] = "BR/../07";
const char kSafeSerial[] = "BR____07";

QString utcText(qint32 seconds, const char* format)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QLatin1String(format));
}

QSet<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> keySet(std::initializer_list<const char*> names)
{
    QSet<QString> out;
    for (const char* name : names)
        out.insert(QLatin1String(name));
    return out;
}

// The data set: the emulator's example, with a first lap whose numbers show the text rules.
QString writeDataSet(const QString& folder)
{
    QJsonObject data = exampleData();
    QJsonArray activities = data.value("activities").toArray();
    QJsonObject first = activities.at(0).toObject();
    QJsonArray laps = first.value("laps").toArray();
    QJsonObject lap = laps.at(0).toObject();
    lap.insert("speed", 12.345678);
    lap.insert("distance", 1000000);
    laps.replace(0, lap);
    first.insert("laps", laps);
    activities.replace(0, first);
    data.insert("activities", activities);
    const QString path = QDir(folder).filePath(QStringLiteral("dataset.json"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(QJsonDocument(data).toJson());
    return path;
}

} // namespace

class PageSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class TestWatchSync : public QObject
{
    Q_OBJECT

private:
    PageSink pages;
    QTemporaryDir folder;
    std::unique_ptr<DriverSession> session;
    std::unique_ptr<SyncOracle> oracle;
    BusCopy result;
    QList<QPair<QJsonObject, QJsonDocument>> activityUploads;
    QList<QPair<QJsonObject, QJsonDocument>> dailyUploads;
    QList<QPair<QJsonObject, QJsonDocument>> sleepUploads;

    QJsonObject uploadOf(qint32 start) const
    {
        for (const auto& upload : activityUploads) {
            const QJsonObject body = upload.second.object();
            if (body.value("sourceID").toString() == QString::number(start))
                return body;
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        DriverSession::setUpGlobals();
        Globals::instance()->settings->remove(QStringLiteral("previousLog"));
        QDir(Globals::instance()->activitiesDirPath).removeRecursively();
        QDir().mkpath(Globals::instance()->activitiesDirPath);
        const QString dataSet = writeDataSet(folder.path());
        QVERIFY(!dataSet.isEmpty());

        session.reset(new DriverSession(&pages));
        QVERIFY(session->startService());
        QVERIFY(session->startWatch({"--identity", QStringLiteral("brio,1.02.05,%1").arg(kSerial), "--dataset", dataSet}));
        session->startControllers();
        QVERIFY(session->findWatch());
        result = session->sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));

        oracle.reset(new SyncOracle(readTrace(session->tracePath)));
        activityUploads = session->serviceRequests(QStringLiteral("/v20161123/runApp/activity"));
        dailyUploads = session->serviceRequests(QStringLiteral("/vela/activity"));
        sleepUploads = session->serviceRequests(QStringLiteral("/vela/sleep"));
    }

    void cleanupTestCase() { session.reset(); }

    void resultCountsEveryActivity()
    {
        QCOMPARE(oracle->order.size(), 9);
        QCOMPARE(result.added, 9);
        QCOMPARE(result.total, 9);
        QCOMPARE(result.failedAt, QString());
    }

    void uploadsAreTheRecordsBuiltFromTheWatchData()
    {
        QCOMPARE(activityUploads.size(), 9);
        for (int i = 0; i < oracle->order.size(); ++i) {
            const qint32 start = oracle->order.at(i);
            QCOMPARE(activityUploads.at(i).first.value("status").toInt(), 200);
            const QJsonObject received = activityUploads.at(i).second.object();
            const QJsonObject expected = oracle->activityUpload(start, RecordPlatform::brio());
            QCOMPARE(keysOf(received), keysOf(expected));
            for (const QString& key : expected.keys())
                QVERIFY2(received.value(key) == expected.value(key),
                         qPrintable(QStringLiteral("activity %1, key %2").arg(start).arg(key)));
        }
        const QList<QJsonObject> daily = oracle->dailyUploads(QStringLiteral("10001"), RecordPlatform::brio());
        QCOMPARE(daily.size(), 2);
        QCOMPARE(dailyUploads.size(), 1);
        QCOMPARE(sleepUploads.size(), 1);
        QCOMPARE(dailyUploads.first().second.object(), daily.at(0));
        QCOMPARE(sleepUploads.first().second.object(), daily.at(1));
        const QJsonObject element = dailyUploads.first().second.object().value("inputData").toArray().at(0).toObject();
        QCOMPARE(keysOf(element), keySet({"gid", "memberID", "sourceName", "data"}));
        QCOMPARE(element.value("data").toArray().size(), 3);
    }

    void keySetsFollowTheSummaryType()
    {
        const QSet<QString> base = keySet({"startTime", "duration", "distance", "avgHeartbeats", "calories", "steps",
                                           "totalClimb"});
        const QSet<QString> pressure = keySet({"avgPressure", "avgTemperature"});
        const QSet<QString> cadence = keySet({"highStepCadence", "avgStepCadence"});
        const QSet<QString> lap = keySet({"startTime", "speed", "duration", "avgHeartbeats", "distance", "steps",
                                          "calories"});
        const QSet<QString> leg = lap + keySet({"subType"});
        const QSet<QString> transition = keySet({"subType", "startTime", "speed", "duration", "avgHeartbeats",
                                                 "distance", "calories"});
        const QSet<QString> top = keySet({"title", "description", "timezone", "visibility", "typeID", "ownerGID",
                                          "sourceName", "sourceID", "nmeaVer", "stats", "lapStatsData", "gpsData"});
        const QSet<QString> point = keySet({"y", "x", "timestamp", "speed", "elevation", "heading", "ecomposs",
                                            "accumulatedDuration", "accumulatedDistance", "gsensorX", "gsensorY",
                                            "gsensorZ", "flag", "lap", "heartRate", "valid", "type"});
        // Summary type of each activity in list order, its stats keys, and its lap (or leg) keys.
        const struct {
            int summaryType;
            QSet<QString> stats;
            QSet<QString> laps;
            bool multisport;
        } rows[] = {
            {0x08, base, lap, false},
            {0x0D, base + pressure, lap, false},
            {0x0F, base + cadence, lap + cadence, false},
            {0x11, base + pressure + cadence, lap + cadence, false},
            {0x19, base + pressure + keySet({"swimStats"}), lap + keySet({"swimStats"}), false},
            {0x09, base, leg, true},
            {0x0E, base + pressure, leg, true},
            {0x10, base, leg + cadence, true},
            {0x12, base + pressure, leg + cadence, true},
        };
        for (int i = 0; i < 9; ++i) {
            const QJsonObject record = uploadOf(oracle->order.at(i));
            const QString what = QStringLiteral("summary type 0x%1").arg(rows[i].summaryType, 0, 16);
            QVERIFY2(keysOf(record) == top, qPrintable(what));
            QVERIFY2(keysOf(record.value("stats").toObject()) == rows[i].stats, qPrintable(what));
            const QJsonArray laps = record.value("lapStatsData").toArray();
            QCOMPARE(laps.size(), rows[i].multisport ? 5 : 2);
            for (int k = 0; k < laps.size(); ++k) {
                const bool isTransition = rows[i].multisport && (k == 1 || k == 3);
                QVERIFY2(keysOf(laps.at(k).toObject()) == (isTransition ? transition : rows[i].laps), qPrintable(what));
            }
            const QJsonArray points = record.value("gpsData").toArray();
            QCOMPARE(points.size(), 4);
            for (const QJsonValue& p : points)
                QVERIFY2(keysOf(p.toObject()) == point, qPrintable(what));
        }
    }

    void numbersAndTimesAsTexts()
    {
        const QJsonObject first = uploadOf(oracle->order.at(0));
        const QJsonObject lap = first.value("lapStatsData").toArray().at(0).toObject();
        QCOMPARE(lap.value("speed"), QJsonValue(QStringLiteral("12.3457")));
        QCOMPARE(lap.value("distance"), QJsonValue(QStringLiteral("1e+06")));
        QVERIFY(lap.value("duration").isString());
        QVERIFY(first.value("stats").toObject().value("duration").isDouble());
        const QJsonObject multisport = uploadOf(oracle->order.at(5));
        const QJsonObject change = multisport.value("lapStatsData").toArray().at(1).toObject();
        QCOMPARE(change.value("subType"), QJsonValue(QStringLiteral("243")));
        QCOMPARE(change.value("speed"), QJsonValue(QStringLiteral("0")));
        QCOMPARE(multisport.value("lapStatsData").toArray().at(3).toObject().value("subType"),
                 QJsonValue(QStringLiteral("244")));
        QCOMPARE(first.value("sourceName"), QJsonValue(QStringLiteral("TessorBrio")));
        QCOMPARE(first.value("sourceID"), QJsonValue(QString::number(oracle->order.at(0))));
    }

    void rawLogsAreTheRepliesByteForByte()
    {
        const QDir dir(Globals::instance()->activitiesDirPath);
        QDirIterator everything(QDir(Globals::instance()->workDir).path(), QDir::Files, QDirIterator::Subdirectories);
        while (everything.hasNext()) {
            const QString path = everything.next();
            // The watch's serial never leads a file out of the folder.
            if (path.endsWith(QLatin1String(".log")) && path.contains(QLatin1String("Tessor")))
                QCOMPARE(QFileInfo(path).absolutePath(), dir.absolutePath());
        }
        for (qint32 start : qAsConst(oracle->order)) {
            const QString name = QStringLiteral("TessorBrio_%1_%2.log").arg(kSafeSerial, utcText(start, "yyyy-MM-dd-hh-mm-ss"));
            QVERIFY2(dir.exists(name), qPrintable(name));
            QCOMPARE(TestSupport::readAll(dir.filePath(name)), oracle->activityLogs.value(start));
        }
        const QStringList daily = dir.entryList({QStringLiteral("Daily_Data_TessorBrio_%1_*.log").arg(kSafeSerial)});
        QCOMPARE(daily.size(), 1);
        QCOMPARE(TestSupport::readAll(dir.filePath(daily.first())), oracle->dailyLog);
    }

    void nothingLeavesTheWatchBeforeTheServiceHasIt()
    {
        QMap<QString, qint64> answered; // sourceID -> when the service answered 200 or 409
        for (const auto& upload : activityUploads) {
            const int status = upload.first.value("status").toInt();
            if (status == 200 || status == 409)
                answered.insert(upload.second.object().value("sourceID").toString(),
                                qint64(upload.first.value("answeredAt").toDouble()));
        }
        qint64 lastDailyAnswer = 0;
        for (const auto& upload : dailyUploads + sleepUploads)
            lastDailyAnswer = qMax(lastDailyAnswer, qint64(upload.first.value("answeredAt").toDouble()));

        int removals = 0;
        int dailyClears = 0;
        for (const TracedPayload& t : readTrace(session->tracePath)) {
            if (!t.fromProgram || t.payload.size() < 3 || quint8(t.payload.at(0)) != 0x17)
                continue;
            const quint8 iei = quint8(t.payload.at(1));
            if (iei == 0x41) {
                // 17 41 FF <start u32>
                const QString start = QString::number(SyncOracle::time(QByteArray(3, '\0') + t.payload));
                QVERIFY2(answered.contains(start), qPrintable(start));
                QVERIFY2(t.micros > answered.value(start), qPrintable(start));
                ++removals;
            } else if (iei == 0x49) {
                QVERIFY(lastDailyAnswer > 0);
                QVERIFY(t.micros > lastDailyAnswer);
                ++dailyClears;
            }
        }
        QCOMPARE(removals, 9);
        QCOMPARE(dailyClears, 1);
    }

    void watchKeepsNothingThatWasUploaded()
    {
        const QJsonObject app = session->applicationDump();
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(), 0);
        QJsonArray expected;
        for (qint32 start : qAsConst(oracle->order))
            expected.append(start);
        QCOMPARE(app.value("removedActivities").toArray(), expected);
        QCOMPARE(app.value("dataset").toObject().value("dailyData").toArray().size(), 0);
        QCOMPARE(app.value("clearConfirms").toInt(), 1);
    }

    void endOfTheSync()
    {
        QStringList texts;
        for (qint32 start : qAsConst(oracle->order))
            texts.append(utcText(start, "yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(Globals::instance()->settings->value(QStringLiteral("previousLog")).toString(),
                 texts.join(QLatin1Char(',')));
        const QList<BusCopy> broadcast = session->bus.to(3, A::ActionBroadcastActivities);
        QCOMPARE(broadcast.size(), 1);
        QCOMPARE(broadcast.first().ids.size(), 9);
        const QList<BusCopy> page = session->bus.to(3, A::ActionOpenActivityPage);
        QCOMPARE(page.size(), 1);
        QCOMPARE(page.first().id, broadcast.first().ids.last());
        QCOMPARE(pages.urls.size(), 1);
        QVERIFY(pages.urls.first().toString().contains(QString::number(page.first().id)));
    }

    void replayGivesTheSameUploads()
    {
        // The recordings go where the replay reads them.
        Globals* globals = Globals::instance();
        QDir(globals->uploadActivitiesDirPath).removeRecursively();
        QVERIFY(QDir().mkpath(globals->uploadActivitiesDirPath));
        const QDir recorded(globals->activitiesDirPath);
        for (const QString& name : recorded.entryList({QStringLiteral("*.log")}, QDir::Files))
            QVERIFY(QFile::copy(recorded.filePath(name), QDir(globals->uploadActivitiesDirPath).filePath(name)));
        const int bytesBefore = session->emulator.dumpJson().value("counters").toObject().value("bytesReceived").toInt();
        const int requestsBefore = session->service.requests().size();

        globals->enableTransferDataFromFile = true;
        globals->localFileDeviceType = QStringLiteral("TessorBrio");
        const BusCopy replay = session->sync();
        globals->enableTransferDataFromFile = false;
        QCOMPARE(replay.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(replay.total, 9);
        QCOMPARE(replay.added, 0);

        QList<QByteArray> first;
        QList<QByteArray> second;
        const QList<QJsonObject> requests = session->service.requests();
        for (int i = 0; i < requests.size(); ++i) {
            const QString path = requests.at(i).value("path").toString();
            if (!path.contains(QLatin1String("/runApp/activity")) && !path.contains(QLatin1String("/vela/")))
                continue;
            if (path.contains(QLatin1String("broadcast")))
                continue;
            (i < requestsBefore ? first : second).append(session->service.bodyOf(requests.at(i)));
            if (i >= requestsBefore && path.contains(QLatin1String("/runApp/activity")))
                QCOMPARE(requests.at(i).value("status").toInt(), 409);
        }
        QCOMPARE(second.size(), first.size());
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(QJsonDocument::fromJson(second.at(i)), QJsonDocument::fromJson(first.at(i)));
        // The watch heard nothing of the replay.
        QCOMPARE(session->emulator.dumpJson().value("counters").toObject().value("bytesReceived").toInt(), bytesBefore);
    }
};

QTEST_MAIN(TestWatchSync)
#include "tst_watch_sync.moc"
