// Round trip of recorded watch data: a synchronisation against the watch
// emulator writes the raw activity and daily logs the way the drivers do
// (every data-protocol reply through the logger's raw log); the logs are then
// brought into "uploadActivities" and replayed in local-file mode. Both runs
// must give the same decoded records, in the same order.

#include "BaseDevice.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "QuorvaLogger.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"
#include "WatchEmulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <functional>

namespace {

// Records a synchronisation against the watch emulator, then replays the recorded logs with no
// port and checks that both runs decode the same events in the same order. SyncDriver stands in
// for a watch driver: start asks for the activity list, and each indication from the data-protocol
// endpoint triggers the next request, activity by activity, then the daily data, until the daily
// end sets finished. With recording set, raw-data indications go through the global logger into
// files in logFolder. The test drives one SyncDriver through the serial port, copies the files
// into the upload folder, and drives a second one through the local-file module.
const QString exampleDataSet = QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");

// Just enough of a watch driver to run a synchronisation: it asks for the
// activities one by one, then the daily data, keeps every decoded event and,
// when told to, records the replies into raw logs.
class SyncDriver : public BaseDevice
{
    Q_OBJECT
public:
    bool recording = false;
    QString logFolder;
    QStringList events;
    QStringList errors;
    bool finished = false;

    void start() { send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpActivityListReq, nullptr); }

    void handleMessage(int source, int event, QObject* args) override
    {
        // Only the data-protocol endpoint feeds the driver; anything else is dropped before it can
        // reach events.
        if (source != SysModsEnum::EndpointRcp)
            return;
        QuorvaLogger* logger = Globals::instance()->logger;
        switch (event) {
        // The four log-file indications return before describe, so they never enter events; only
        // decoded records are compared between the live and replayed runs.
        case MessageEnum::MsgRcpActivityLogCreateInd:
            if (recording)
                logger->openActivityLogger(activityLogPath(qobject_cast<EventArgsActivityLogTitle*>(args)->time), true);
            return;
        case MessageEnum::MsgRcpActivityRawDataInd:
            if (recording)
                logger->writeActivityLog(qobject_cast<EventArgsActivityLogData*>(args)->data);
            return;
        case MessageEnum::MsgRcpDailyRawDataInd:
            if (recording)
                logger->writeActivityLog(qobject_cast<EventArgsActivityLogData*>(args)->data);
            return;
        case MessageEnum::MsgRcpActivityLogCloseInd:
            if (recording)
                logger->closeActivityLogger();
            return;
        default:
            break;
        }
        // Every other event from the endpoint is described, including those the switch below
        // ignores, so the two runs must also agree on these.
        events << describe(event, args);
        switch (event) {
        case MessageEnum::MsgRcpActivityHeaderInd:
            // Headers are kept in arrival order, and current indexes into them for every later
            // request about that activity.
            headers << qobject_cast<EventArgsActivity*>(args)->record;
            break;
        case MessageEnum::MsgRcpActivityCountInd:
            // The count indication starts the walk: current goes from -1 to 0, or straight to the
            // daily data if no header arrived.
            nextActivity();
            break;
        case MessageEnum::MsgRcpActivitySummaryInd:
        case MessageEnum::MsgRcpMultisportSummaryInd:
            // Both summary kinds lead to the same laps request for the current header.
            sendWithRecord(MessageEnum::MsgRcpLapsReq);
            break;
        case MessageEnum::MsgRcpLapCountInd:
            sendWithRecord(MessageEnum::MsgRcpGpsInfoReq);
            break;
        case MessageEnum::MsgRcpGpsCountInd: {
            const int count = qobject_cast<EventArgsActivitySummary*>(args)->count;
            // With no GPS points, no data is requested; a count of 0 closes the activity's log and
            // moves on at once.
            if (count < 1) {
                endActivity();
                break;
            }
            EventArgsActivityNema request;
            request.record = headers.at(current);
            request.count = count;
            send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpGpsDataReq, &request);
            break;
        }
        case MessageEnum::MsgRcpGpsEndInd:
            endActivity();
            break;
        case MessageEnum::MsgRcpDailyDataCountInd: {
            EventArgsFitnessDataNema request;
            request.count = qobject_cast<EventArgsTotalFitnessDataCount*>(args)->count;
            send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpDailyDataReq, &request);
            break;
        }
        case MessageEnum::MsgRcpDailyDataEndInd:
            // Closes the daily log opened in nextActivity; finished ends the test's wait.
            if (recording)
                Globals::instance()->logger->closeActivityLogger();
            finished = true;
            break;
        default:
            break;
        }
    }

private:
    QList<QJsonObject> headers;
    // Stays -1 until the first count indication, because nextActivity increments before use.
    int current = -1;

    QString activityLogPath(int time) const
    {
        // The time is zero-padded to ten digits as unsigned, so time 42 gives
        // "TessorArda_0000000042.log".
        return QDir(logFolder).filePath(QStringLiteral("TessorArda_%1.log").arg(quint32(time), 10, 10, QLatin1Char('0')));
    }

    // Callers pass pointers to their own stack objects, so args point to valid objects only while
    // the emit runs.
    void send(int target, int message, QObject* args) { emit transferData(target, message, args); }

    void sendWithRecord(int message)
    {
        EventArgsActivity request;
        request.record = headers.at(current);
        send(SysModsEnum::ModuleRcp, message, &request);
    }

    void nextActivity()
    {
        ++current;
        if (current < headers.size()) {
            if (recording)
                Globals::instance()->logger->openActivityLogger(
                    activityLogPath(headers.at(current).value("Time").toInt()), false);
            sendWithRecord(MessageEnum::MsgRcpActivitySummaryReq);
            return;
        }
        // Past the last header, the daily log file is opened and the daily count requested.
        if (recording)
            Globals::instance()->logger->openActivityLogger(
                QDir(logFolder).filePath(QStringLiteral("Daily_Data_TessorArda_1.log")), true);
        send(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpDailyDataCountReq, nullptr);
    }

    void endActivity()
    {
        if (recording)
            Globals::instance()->logger->closeActivityLogger();
        nextActivity();
    }

    static QString describe(int event, QObject* args)
    {
        QJsonObject out;
        out.insert("event", event);
        // With null args every cast fails, so the description holds only the event number.
        if (auto* a = qobject_cast<EventArgsActivity*>(args))
            out.insert("record", a->record);
        else if (auto* a = qobject_cast<EventArgsFitnessDataNema*>(args))
            out.insert("record", a->record), out.insert("count", a->count);
        else if (auto* a = qobject_cast<EventArgsActivitySummary*>(args))
            out.insert("count", a->count);
        else if (auto* a = qobject_cast<EventArgsTotalFitnessDataCount*>(args))
            out.insert("count", a->count);
        // Compact JSON turns each event into one string, so the runs can be compared line by line.
        return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
    }
};

} // namespace

class TestFirmwareReplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replayGivesTheSameRecords()
    {
        Globals* globals = Globals::instance();
        QVERIFY(globals->logger);
        // The logger writes into this folder, so it must exist before the live run.
        QVERIFY(QDir().mkpath(globals->activitiesDirPath));

        // 1. Read the emulated watch, recording the raw logs.
        WatchEmulator emulator;
        QVERIFY(emulator.start({"--dataset", exampleDataSet}));
        UartManager uart(QSerialPortInfo(), emulator.portPath());
        QVERIFY(uart.open());
        SyncDriver live;
        live.recording = true;
        live.logFolder = globals->activitiesDirPath;
        {
            // The controller lives only in this block, so it is gone before the results are
            // checked and before the emulator stops.
            SysModsController modules(&live, &uart);
            connect(&modules, &SysModsController::errorMessage, &live,
                    [&live](int code, const QString& text) { live.errors << QStringLiteral("%1 %2").arg(code).arg(text); });
            modules.setCupTarget(SysModsEnum::ModuleRcp);
            live.start();
            // The wait also ends on the first error, so a failing run does not take the full 60
            // seconds.
            QTRY_VERIFY_WITH_TIMEOUT(live.finished || !live.errors.isEmpty(), 60000);
        }
        QCOMPARE(live.errors, QStringList());
        // More than 20 events guards against a synchronisation that ended almost at once.
        QVERIFY(live.events.size() > 20);
        emulator.stop();

        // 2. Bring the recordings to the replay folder.
        QDir(globals->uploadActivitiesDirPath).removeRecursively();
        QVERIFY(QDir().mkpath(globals->uploadActivitiesDirPath));
        const QStringList recorded = QDir(globals->activitiesDirPath).entryList(QDir::Files, QDir::Name);
        // Without the daily file the replay could not reach the daily end indication.
        QVERIFY(recorded.contains("Daily_Data_TessorArda_1.log"));
        for (const QString& name : recorded)
            QVERIFY(QFile::copy(QDir(globals->activitiesDirPath).filePath(name),
                                QDir(globals->uploadActivitiesDirPath).filePath(name)));

        // 3. Replay in local-file mode: no port at all.
        SyncDriver replayed;
        {
            SysModsController modules(&replayed, nullptr);
            connect(&modules, &SysModsController::errorMessage, &replayed, [&replayed](int code, const QString& text) {
                replayed.errors << QStringLiteral("%1 %2").arg(code).arg(text);
            });
            // The data protocol and the local-file module are routed to each other, so requests
            // are answered from the copied logs.
            modules.setLocalFileTarget(SysModsEnum::ModuleRcp);
            modules.setRcpTarget(SysModsEnum::ModuleLocalFile);
            replayed.start();
            QTRY_VERIFY_WITH_TIMEOUT(replayed.finished || !replayed.errors.isEmpty(), 60000);
        }
        QCOMPARE(replayed.errors, QStringList());
        // Sizes are compared first so the loop stays within range for both lists.
        QCOMPARE(replayed.events.size(), live.events.size());
        for (int i = 0; i < live.events.size(); ++i)
            QCOMPARE(replayed.events.at(i), live.events.at(i));
    }
};

QTEST_MAIN(TestFirmwareReplay)
#include "tst_firmware_replay.moc"
