/*
 * A Qt Test suite that runs one successful sync in initTestCase and keeps everything it produced
 * in fields: the result message, the session with its bus copies and wire trace, the service's
 * upload requests, and a SyncOracle built from the trace. Each later test compares one side of
 * that sync against the oracle: request order, progress reports, upload bodies and key sets, raw
 * logs, the timing of removals, what the watch keeps, and the end messages. Qt Test runs private
 * slots in declaration order, so replayGivesTheSameUploads comes last. It runs a second sync from
 * the recorded logs and must not disturb the earlier checks. The open slot collects the pages the
 * program asks to open.
 */
#pragma once
// One whole synchronisation of a serial watch end to end, and its replay: the
// watch emulator holds one activity of every summary type (multisport and swim
// among them), laps of every type, both track-point layouts, daily and sleep
// records; the stand-in service receives the uploads over HTTPS. The sync runs
// once; each test looks at one side of it. A test program names the watch
// (model code, serial, record platform) and derives from this suite; it then
// includes "moc_WatchSyncSuite.cpp" after its own moc file.
#include "SyncOracle.h"
#include "TempDir.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSet>
#include <QtTest>

struct SyncedWatch
{
    QString modelCode;            // identity: "<modelCode>,1.02.05,<serial>"
    QString serial;               // as the watch reports it
    QString safeSerial;           // as it appears in file names
    RecordPlatform platform;      // source name and raw-log names of the driver
    QString localFileDeviceType;  // "LocalFileDeviceType" of the replay
};

class WatchSyncSuite : public QObject
{
    Q_OBJECT

public:
    explicit WatchSyncSuite(const SyncedWatch& watch)
        : watch(watch)
    {
    }

public Q_SLOTS:
    // The pages the program asks the desktop to open.
    void open(const QUrl& url) { pages.append(url); }

protected:
    // Formats a start time in UTC with the given format. Log names use dashes, while previousLog
    // uses a space and colons.
    static QString utcText(qint32 seconds, const char* format)
    {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QLatin1String(format));
    }

    // Key sets let tests compare an object's fields regardless of order and values.
    static QSet<QString> keysOf(const QJsonObject& object)
    {
        const QStringList keys = object.keys();
        return QSet<QString>(keys.begin(), keys.end());
    }

    static QSet<QString> keySet(std::initializer_list<const char*> names)
    {
        QSet<QString> out;
        for (const char* name : names)
            out.insert(QLatin1String(name));
        return out;
    }

    // The data set: the emulator's example, with a first lap whose numbers show the text rules.
    static QString writeDataSet(const QString& folder)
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

    // Finds the uploaded body whose sourceID is the decimal start time. It returns an empty object
    // when no upload matches, which then fails the key comparisons.
    QJsonObject uploadOf(qint32 start) const
    {
        for (const auto& upload : activityUploads) {
            const QJsonObject body = upload.second.object();
            if (body.value("sourceID").toString() == QString::number(start))
                return body;
        }
        return {};
    }

    // The data requests (17 IEI ...) the watch received from the opening of the exchange on.
    QList<quint8> requestsOnTheWire() const
    {
        QList<quint8> out;
        // Payloads before the first 17 38 are skipped. After it, every 17 payload from the program
        // is kept, so requests sent before the exchange opened do not shift the expected order.
        for (const TracedPayload& t : readTrace(session->tracePath)) {
            if (t.fromProgram && t.payload.size() >= 2 && quint8(t.payload.at(0)) == 0x17
                && (!out.isEmpty() || quint8(t.payload.at(1)) == 0x38))
                out.append(quint8(t.payload.at(1)));
        }
        return out;
    }

    SyncedWatch watch;
    // Filled by open(); endOfTheSync expects exactly one page.
    QList<QUrl> pages;
    TestTempDir folder;
    std::unique_ptr<DriverSession> session;
    // Built once from the first sync's trace. It supplies the activity order, each activity's
    // parts, and the expected uploads and logs.
    std::unique_ptr<SyncOracle> oracle;
    BusCopy result;
    // Each pair holds the service's record of a request (status, answeredAt) and the request body.
    QList<QPair<QJsonObject, QJsonDocument>> activityUploads;
    QList<QPair<QJsonObject, QJsonDocument>> dailyUploads;
    QList<QPair<QJsonObject, QJsonDocument>> sleepUploads;

private Q_SLOTS:
    void initTestCase()
    {
        DriverSession::setUpGlobals();
        // The setting and the activities folder are cleared so previousLog and the raw logs
        // reflect only this run.
        Globals::instance()->settings->remove(QStringLiteral("previousLog"));
        QDir(Globals::instance()->activitiesDirPath).removeRecursively();
        QDir().mkpath(Globals::instance()->activitiesDirPath);
        const QString dataSet = writeDataSet(folder.path());
        QVERIFY(!dataSet.isEmpty());

        session.reset(new DriverSession(this));
        QVERIFY(session->startService());
        QVERIFY(session->startWatch({"--identity", QStringLiteral("%1,1.02.05,%2").arg(watch.modelCode, watch.serial),
                                     "--dataset", dataSet}));
        session->startControllers();
        QVERIFY(session->findWatch());
        // The one sync every test reads. If it fails here, the remaining tests have nothing to
        // compare.
        result = session->sync();
        QCOMPARE(result.action, int(ActionsEnum::ActionSyncDataSucceeded));

        oracle.reset(new SyncOracle(readTrace(session->tracePath)));
        activityUploads = session->serviceRequests(QStringLiteral("/v20161123/runApp/activity"));
        dailyUploads = session->serviceRequests(QStringLiteral("/vela/activity"));
        // Daily and sleep uploads go to separate paths, so they are collected separately.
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

    // Daily data first, then the list, then per activity its summary, laps (single
    // sport only), track and removal, and at the end the clearing of the daily data.
    void requestOrderOnTheWire()
    {
        // The exchange opens with these four requests before the first activity.
        QList<quint8> expected{0x38, 0x43, 0x45, 0x30};
        for (qint32 start : qAsConst(oracle->order)) {
            expected << 0x32;
            // Multisport activities get no lap request, and the track request is sent only when
            // the activity has points.
            if (!oracle->parts.value(start).multisport)
                expected << 0x34;
            expected << 0x36;
            if (!oracle->parts.value(start).points.isEmpty())
                expected << 0x3C;
            expected << 0x41;
        }
        // Daily data is cleared only after every activity has been handled, then the exchange
        // closes.
        expected << 0x49 << 0x3E;
        QCOMPARE(requestsOnTheWire(), expected);
    }

    // Daily data: one report at the count, one per record. Activities: one at the
    // start of each, one at its point count, one per point.
    void progressReports()
    {
        // Daily and sleep records share one progress count.
        const int dailyRecords = oracle->daily.size() + oracle->sleep.size();
        const QList<BusCopy> daily = session->bus.to(1, ActionsEnum::ActionDailyDataSyncProgress);
        // One report precedes the first record, so with 6 records there are 7 reports, itemDone
        // running 0 to 6.
        QCOMPARE(daily.size(), dailyRecords + 1);
        for (int i = 0; i < daily.size(); ++i) {
            QCOMPARE(daily.at(i).itemTotal, dailyRecords);
            QCOMPARE(daily.at(i).itemDone, i);
            QCOMPARE(daily.at(i).total, 0);
        }
        QList<QList<int>> expected; // total, index, itemTotal, itemDone
        for (int i = 0; i < oracle->order.size(); ++i) {
            const int points = oracle->parts.value(oracle->order.at(i)).points.size();
            // The index is 1-based. An activity with 4 points yields 6 reports: (9,i+1,0,0),
            // (9,i+1,4,0), then itemDone 1 to 4.
            expected.append({9, i + 1, 0, 0});
            expected.append({9, i + 1, points, 0});
            for (int p = 1; p <= points; ++p)
                expected.append({9, i + 1, points, p});
        }
        QList<QList<int>> reported;
        for (const BusCopy& m : session->bus.to(1, ActionsEnum::ActionActivitySyncProgress))
            reported.append({m.total, m.index, m.itemTotal, m.itemDone});
        QCOMPARE(reported, expected);
    }

    void uploadsAreTheRecordsBuiltFromTheWatchData()
    {
        QCOMPARE(activityUploads.size(), 9);
        // Uploads must arrive in the oracle's order, each accepted with 200 and matching the
        // expected body in keys and in every value.
        for (int i = 0; i < oracle->order.size(); ++i) {
            const qint32 start = oracle->order.at(i);
            QCOMPARE(activityUploads.at(i).first.value("status").toInt(), 200);
            const QJsonObject received = activityUploads.at(i).second.object();
            const QJsonObject expected = oracle->activityUpload(start, watch.platform);
            QCOMPARE(keysOf(received), keysOf(expected));
            for (const QString& key : expected.keys())
                QVERIFY2(received.value(key) == expected.value(key),
                         qPrintable(QStringLiteral("activity %1, key %2").arg(start).arg(key)));
        }
        // The oracle builds two uploads, daily then sleep, and each went out as a single request.
        const QList<QJsonObject> daily = oracle->dailyUploads(QStringLiteral("10001"), watch.platform);
        QCOMPARE(daily.size(), 2);
        QCOMPARE(dailyUploads.size(), 1);
        QCOMPARE(sleepUploads.size(), 1);
        QCOMPARE(dailyUploads.first().second.object(), daily.at(0));
        QCOMPARE(sleepUploads.first().second.object(), daily.at(1));
        const QJsonObject element = dailyUploads.first().second.object().value("inputData").toArray().at(0).toObject();
        QCOMPARE(keysOf(element), keySet({"gid", "memberID", "sourceName", "data"}));
        QCOMPARE(element.value("sourceName"), QJsonValue(watch.platform.sourceName));
        // The daily upload carries one element, with its records in a three-entry data array.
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
            // Multisport has five laps: leg, transition, leg, transition, leg. Indices 1 and 3 use
            // the transition keys.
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
        // Lap numbers are sent as text with six significant digits: 12.345678 becomes "12.3457"
        // and 1000000 becomes "1e+06".
        QCOMPARE(lap.value("speed"), QJsonValue(QStringLiteral("12.3457")));
        QCOMPARE(lap.value("distance"), QJsonValue(QStringLiteral("1e+06")));
        QVERIFY(lap.value("duration").isString());
        // Lap duration is text, but the stats duration stays a JSON number.
        QVERIFY(first.value("stats").toObject().value("duration").isDouble());
        // Order index 5 is the first multisport row in the table above. Its transitions carry
        // subTypes "243" and "244" and speed "0".
        const QJsonObject multisport = uploadOf(oracle->order.at(5));
        const QJsonObject change = multisport.value("lapStatsData").toArray().at(1).toObject();
        QCOMPARE(change.value("subType"), QJsonValue(QStringLiteral("243")));
        QCOMPARE(change.value("speed"), QJsonValue(QStringLiteral("0")));
        QCOMPARE(multisport.value("lapStatsData").toArray().at(3).toObject().value("subType"),
                 QJsonValue(QStringLiteral("244")));
        QCOMPARE(first.value("sourceName"), QJsonValue(watch.platform.sourceName));
        QCOMPARE(first.value("sourceID"), QJsonValue(QString::number(oracle->order.at(0))));
    }

    void rawLogsAreTheRepliesByteForByte()
    {
        const QDir dir(Globals::instance()->activitiesDirPath);
        QDirIterator everything(QDir(Globals::instance()->workDir).path(), QDir::Files, QDirIterator::Subdirectories);
        while (everything.hasNext()) {
            const QString path = everything.next();
            // The watch's serial never leads a file out of the folder.
            if (path.endsWith(QLatin1String(".log")) && path.contains(watch.platform.logPrefix))
                QCOMPARE(QFileInfo(path).absolutePath(), dir.absolutePath());
        }
        for (qint32 start : qAsConst(oracle->order)) {
            // Each raw log is named prefix_safeSerial_UTC-start and must equal, byte for byte, the
            // replies the oracle saw for that activity.
            const QString name = QStringLiteral("%1_%2_%3.log")
                                     .arg(watch.platform.logPrefix, watch.safeSerial,
                                          utcText(start, "yyyy-MM-dd-hh-mm-ss"));
            QVERIFY2(dir.exists(name), qPrintable(name));
            QCOMPARE(TestSupport::readAll(dir.filePath(name)), oracle->activityLogs.value(start));
        }
        const QStringList daily =
            dir.entryList({QStringLiteral("Daily_Data_%1_%2_*.log").arg(watch.platform.logPrefix, watch.safeSerial)});
        QCOMPARE(daily.size(), 1);
        QCOMPARE(TestSupport::readAll(dir.filePath(daily.first())), oracle->dailyLog);
    }

    void nothingLeavesTheWatchBeforeTheServiceHasIt()
    {
        // Both 200 and 409 count as the service holding the activity.
        QMap<QString, qint64> answered; // sourceID -> when the service answered 200 or 409
        for (const auto& upload : activityUploads) {
            const int status = upload.first.value("status").toInt();
            if (status == 200 || status == 409)
                answered.insert(upload.second.object().value("sourceID").toString(),
                                qint64(upload.first.value("answeredAt").toDouble()));
        }
        qint64 lastDailyAnswer = 0;
        // The daily clear must follow the latest answer to any daily or sleep upload.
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
                // A removal must be sent strictly after the service answered for that activity.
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
        // The clearing of the daily data was confirmed exactly once.
        QCOMPARE(app.value("clearConfirms").toInt(), 1);
    }

    void endOfTheSync()
    {
        QStringList texts;
        for (qint32 start : qAsConst(oracle->order))
            texts.append(utcText(start, "yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(Globals::instance()->settings->value(QStringLiteral("previousLog")).toString(),
                 texts.join(QLatin1Char(',')));
        const QList<BusCopy> broadcast = session->bus.to(3, ActionsEnum::ActionBroadcastActivities);
        QCOMPARE(broadcast.size(), 1);
        QCOMPARE(broadcast.first().ids.size(), 9);
        const QList<BusCopy> page = session->bus.to(3, ActionsEnum::ActionOpenActivityPage);
        QCOMPARE(page.size(), 1);
        // The page opened is the last activity of the broadcast, and the URL the desktop received
        // contains its id.
        QCOMPARE(page.first().id, broadcast.first().ids.last());
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages.first().toString().contains(QString::number(page.first().id)));
    }

    void replayGivesTheSameUploads()
    {
        // The recordings go where the replay reads them.
        Globals* globals = Globals::instance();
        // The upload folder is emptied first, so the replay reads only this run's logs.
        QDir(globals->uploadActivitiesDirPath).removeRecursively();
        QVERIFY(QDir().mkpath(globals->uploadActivitiesDirPath));
        const QDir recorded(globals->activitiesDirPath);
        for (const QString& name : recorded.entryList({QStringLiteral("*.log")}, QDir::Files))
            QVERIFY(QFile::copy(recorded.filePath(name), QDir(globals->uploadActivitiesDirPath).filePath(name)));
        // Snapshots taken before the replay, so its bytes on the wire and its requests can be told
        // apart from the first sync's.
        const int bytesBefore = session->emulator.dumpJson().value("counters").toObject().value("bytesReceived").toInt();
        const int requestsBefore = session->service.requests().size();

        globals->enableTransferDataFromFile = true;
        // The replay reads the copied logs as this device type instead of talking to the watch.
        globals->localFileDeviceType = watch.localFileDeviceType;
        const BusCopy replay = session->sync();
        globals->enableTransferDataFromFile = false;
        QCOMPARE(replay.action, int(ActionsEnum::ActionSyncDataSucceeded));
        QCOMPARE(replay.total, 9);
        // The service already holds every activity, so each activity upload is answered 409 and
        // nothing counts as added.
        QCOMPARE(replay.added, 0);

        QList<QByteArray> first;
        QList<QByteArray> second;
        const QList<QJsonObject> requests = session->service.requests();
        for (int i = 0; i < requests.size(); ++i) {
            const QString path = requests.at(i).value("path").toString();
            // Only activity and daily uploads are compared; broadcast requests are left out.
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
