// The serial stack reading a watch: identity, time sync, the whole activity
// data set (every summary type, laps, both point layouts), daily and sleep
// records and the removals, against the watch emulator over a pseudo-terminal.
#include "Clock.h"
#include "SerialSession.h"
#include "SysModPcp.h"
#include "SysModRcp.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

QString exampleDataSet()
{
    // The source-directory macro and the literal join into one path at compile time, so the
    // emulator (given it as --dataset) and the test read the same file.
    return QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");
}

QJsonObject loadJson(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty object. fullRead then sees no activities, and its check
    // for at least nine fails there rather than later.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Each request gets a new args object holding the activity's header; the summary, laps and
// point-count requests each build their own.
EventArgsActivity* activityArgs(const QJsonObject& header)
{
    auto* a = new EventArgsActivity();
    a->record = header;
    return a;
}

} // namespace

class TestSerialRead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creates the Globals singleton before any session starts; fullRead later reads its
    // timezoneNames table to check header names.
    void initTestCase() { Globals::instance(); }

    void identity_data()
    {
        QTest::addColumn<QString>("identity");
        // An empty identity means no --identity option is passed, so the emulator's default
        // identity is the expected reply.
        QTest::newRow("default") << QString();
        QTest::newRow("civa") << QStringLiteral("civa,1.02.03,SN0042");
    }

    void identity()
    {
        QFETCH(QString, identity);
        SerialSession s;
        QStringList args;
        if (!identity.isEmpty())
            args << "--identity" << identity;
        QVERIFY(s.start(args));
        // The request below addresses the PCP module; fullRead switches between RCP and PCP the
        // same way before each group of requests.
        s.controller->setCupTarget(SysModsEnum::ModulePcp);
        // The result is used as an index into s.device.messages for the awaited reply, and a
        // negative value counts as no reply.
        const int at = s.request(SysModsEnum::ModulePcp, MessageEnum::MsgPcpDeviceInfoReq, nullptr,
                                 {MessageEnum::MsgPcpDeviceInfoCnf});
        QVERIFY(at >= 0);
        QVERIFY(s.device.messages[at].hasArgs);
        // The reply text is the comma-separated model, version and serial, exactly as given to the
        // emulator.
        QCOMPARE(s.device.messages[at].text, identity.isEmpty() ? QStringLiteral("arda,1.01.05,QA0001") : identity);
        QCOMPARE(s.controller->pcp->state, 0);
        QVERIFY(s.errors.isEmpty());
    }

    void fullRead()
    {
        const QJsonObject dataSet = loadJson(exampleDataSet());
        const QJsonArray activities = dataSet.value("activities").toArray();
        // At least nine activities are needed, since the summary types gathered below must match a
        // set of nine.
        QVERIFY(activities.size() >= 9);
        SerialSession s;
        QVERIFY(s.start({"--dataset", exampleDataSet()}));
        s.controller->setCupTarget(SysModsEnum::ModuleRcp);

        // Time sync with a known clock.
        Clock::setFixedNow(1750000000);
        // The clock is fixed at 1750000000 so the emulator's record of the synced time can be
        // compared at the end.
        QVERIFY(s.request(11, MessageEnum::MsgRcpSyncTimeReq, nullptr, {MessageEnum::MsgRcpSyncTimeCnf}) >= 0);
        QVERIFY(!s.device.messages.last().hasArgs);
        // The fixed clock is cleared at once, so the requests that follow use real time.
        Clock::clearFixedNow();

        // The list: one header per activity, then the count.
        const int listStart = s.device.messages.size();
        // The count indication ends the list; the headers and log-create indications are the
        // messages from listStart up to it.
        const int countAt = s.request(11, MessageEnum::MsgRcpActivityListReq, nullptr, {MessageEnum::MsgRcpActivityCountInd});
        QVERIFY(countAt >= 0);
        QCOMPARE(s.device.messages[countAt].count, activities.size());
        const QList<BusMessage> headers = s.messagesSince(listStart, MessageEnum::MsgRcpActivityHeaderInd);
        QCOMPARE(headers.size(), activities.size());
        QCOMPARE(s.messagesSince(listStart, MessageEnum::MsgRcpActivityLogCreateInd).size(), activities.size());

        QSet<int> summaryTypes;
        QSet<int> pointTypes;
        for (int i = 0; i < activities.size(); ++i) {
            const QJsonObject a = activities[i].toObject();
            const QJsonObject header = headers[i].record;
            // Header and dataset use different field names ("Time" against "time", "typeID"
            // against "type"). The header's timezone name is looked up from its number in the
            // Globals table.
            QCOMPARE(header.value("Time").toDouble(), a.value("time").toDouble());
            QCOMPARE(header.value("typeID").toInt(), a.value("type").toInt());
            QCOMPARE(header.value("timezoneValue").toInt(), a.value("timezone").toInt());
            QCOMPARE(header.value("timezone").toString(),
                     Globals::instance()->timezoneNames.value(a.value("timezone").toInt()));

            // Summary.
            const QJsonObject summary = a.value("summary").toObject();
            summaryTypes.insert(summary.value("recordType").toInt());
            // Either indication is accepted, because the summary's record type decides whether a
            // plain or a multisport summary answers.
            const int sumAt = s.request(11, MessageEnum::MsgRcpActivitySummaryReq, activityArgs(header),
                                        {MessageEnum::MsgRcpActivitySummaryInd, MessageEnum::MsgRcpMultisportSummaryInd});
            QVERIFY2(sumAt >= 0, qPrintable(QStringLiteral("summary of activity %1").arg(i)));
            // Expected::record turns a dataset entry into the form the decoded reply should take.
            QCOMPARE(s.device.messages[sumAt].record, Expected::record(summary));

            // Laps.
            const int lapStart = s.device.messages.size();
            // lapStart is taken before the request, so messagesSince sees only this activity's
            // laps.
            const int lapEnd = s.request(11, MessageEnum::MsgRcpLapsReq, activityArgs(header), {MessageEnum::MsgRcpLapCountInd});
            QVERIFY(lapEnd >= 0);
            const QJsonArray laps = a.value("laps").toArray();
            const QList<BusMessage> gotLaps = s.messagesSince(lapStart, MessageEnum::MsgRcpLapInd);
            QCOMPARE(gotLaps.size(), laps.size());
            QCOMPARE(s.device.messages[lapEnd].count, laps.size());
            for (int l = 0; l < laps.size(); ++l)
                QCOMPARE(gotLaps[l].record, Expected::record(laps[l].toObject()));

            // Points.
            const QJsonArray points = a.value("points").toArray();
            const int infoAt = s.request(11, MessageEnum::MsgRcpGpsInfoReq, activityArgs(header), {MessageEnum::MsgRcpGpsCountInd});
            QVERIFY(infoAt >= 0);
            const int count = s.device.messages[infoAt].count;
            QCOMPARE(count, points.size());
            // An activity without points sends no point request, so no end indication is awaited.
            if (count < 1)
                continue;
            auto* nema = new EventArgsActivityNema();
            nema->record = header;
            nema->count = count;
            const int pointStart = s.device.messages.size();
            // The point layout alternates by index: i=0 uses the full request, i=1 the short one,
            // and so on. With nine or more activities, both layouts are read.
            const int endAt = s.request(11, i % 2 ? MessageEnum::MsgRcpGpsDataShortReq : MessageEnum::MsgRcpGpsDataReq, nema,
                                        {MessageEnum::MsgRcpGpsEndInd});
            QVERIFY(endAt >= 0);
            QCOMPARE(s.device.messages[endAt].count, count);
            const QList<BusMessage> got = s.messagesSince(pointStart, MessageEnum::MsgRcpGpsPointInd);
            QCOMPARE(got.size(), points.size());
            for (int p = 0; p < points.size(); ++p) {
                const QJsonObject expected = Expected::record(points[p].toObject());
                pointTypes.insert(points[p].toObject().value("recordType").toInt());
                // On a mismatch, the message shows both records as compact JSON with the activity
                // and point numbers.
                QVERIFY2(got[p].record == expected,
                         qPrintable(QStringLiteral("activity %1 point %2: %3 != %4")
                                        .arg(i)
                                        .arg(p)
                                        .arg(QString::fromUtf8(QJsonDocument(got[p].record).toJson(QJsonDocument::Compact)))
                                        .arg(QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)))));
            }
            // Every point reply is passed on raw, for the activity log.
            QCOMPARE(s.messagesSince(pointStart, MessageEnum::MsgRcpActivityRawDataInd).size(), points.size() + 1);
        }
        // The exact set of summary record types the whole dataset must cover.
        QCOMPARE(summaryTypes, (QSet<int>{8, 9, 13, 14, 15, 16, 17, 18, 25}));
        QVERIFY(pointTypes.contains(11) && pointTypes.contains(12));
        QVERIFY(pointTypes.contains(242) || pointTypes.contains(240));
        QVERIFY(s.errors.isEmpty());

        // Daily and sleep records.
        const QJsonArray daily = dataSet.value("dailyData").toArray();
        const int dcAt = s.request(11, MessageEnum::MsgRcpDailyDataCountReq, nullptr, {MessageEnum::MsgRcpDailyDataCountInd});
        QVERIFY(dcAt >= 0);
        QCOMPARE(s.device.messages[dcAt].count, daily.size());
        auto* fitness = new EventArgsFitnessDataNema();
        fitness->count = daily.size();
        const int dailyStart = s.device.messages.size();
        const int dEnd = s.request(11, MessageEnum::MsgRcpDailyDataReq, fitness, {MessageEnum::MsgRcpDailyDataEndInd});
        QVERIFY(dEnd >= 0);
        QCOMPARE(s.device.messages[dEnd].count, daily.size());
        QList<BusMessage> records;
        // Only daily and sleep record indications between dailyStart and the end indication are
        // kept, in arrival order, so they line up with the dataset entries.
        for (int i = dailyStart; i < dEnd; ++i) {
            const int code = s.device.messages[i].message;
            if (code == MessageEnum::MsgRcpDailyRecordInd || code == MessageEnum::MsgRcpSleepRecordInd)
                records.append(s.device.messages[i]);
        }
        QCOMPARE(records.size(), daily.size());
        for (int i = 0; i < daily.size(); ++i) {
            const QJsonObject r = daily[i].toObject();
            // The expected message code is chosen by whether the dataset entry's recordType is 3.
            QCOMPARE(records[i].message, r.value("recordType").toInt() == 3 ? 727 : 728);
            QCOMPARE(records[i].record, Expected::record(r));
        }

        // Removals: one activity by the data protocol, two by the product-information list, daily data.
        auto* info = new EventArgsActivityInfo();
        // Activities are removed by their start time as given in the header; this request uses
        // headers[0].
        info->time = headers[0].record.value("Time").toInt();
        QVERIFY(s.request(11, MessageEnum::MsgRcpRemoveActivityReq, info, {MessageEnum::MsgRcpRemoveActivityCnf}) >= 0);
        QVERIFY(!s.device.messages.last().hasArgs);
        QVERIFY(s.request(11, MessageEnum::MsgRcpRemoveDailyDataReq, nullptr, {MessageEnum::MsgRcpRemoveDailyDataCnf}) >= 0);
        QVERIFY(!s.device.messages.last().hasArgs);
        // The PCP removal uses headers 1 and 2, so the three removals name three different
        // activities.
        s.controller->setCupTarget(SysModsEnum::ModulePcp);
        auto* list = new EventArgsUploadedActivies();
        // The model code matches the emulator's default identity seen in the identity test.
        list->modelCode = "arda";
        list->times = {headers[1].record.value("Time").toInt(), headers[2].record.value("Time").toInt()};
        QVERIFY(s.request(10, MessageEnum::MsgPcpRemoveActivitiesReq, list,
                          {MessageEnum::MsgPcpRemoveActivitiesCnf})
                >= 0);
        QVERIFY(!s.device.messages.last().hasArgs);

        const QJsonObject dump = s.dumpState();
        const QJsonObject app = dump.value("roles").toObject().value("application").toObject();
        QCOMPARE(app.value("syncedTimes").toArray().first().toDouble(), 1750000000.0);
        // Three removals in all: one over RCP and two in the PCP list, so the emulator's dataset
        // shrinks by three.
        QCOMPARE(app.value("removedActivities").toArray().size(), 3);
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(), activities.size() - 3);
        QVERIFY(app.value("dataset").toObject().value("dailyData").toArray().isEmpty());
        // The emulator counted no bad frames across the whole run.
        QCOMPARE(dump.value("counters").toObject().value("badFrames").toInt(), 0);
        QCOMPARE(app.value("malformedRequests").toInt(), 0);
        QVERIFY(s.errors.isEmpty());
    }
};

// Generates main, which runs every private slot as a test, with identity once per data row.
QTEST_MAIN(TestSerialRead)
#include "tst_serial_read.moc"
