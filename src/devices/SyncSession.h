#pragma once
#include "SerialWatchDriver.h"

#include <QList>
#include <QObject>

#include <optional>

// The synchronisation chain of a serial watch driver: the opening exchange, the
// daily fitness and sleep records, the activity list, each activity's summary,
// laps and track with their raw logs, the uploads, the removals and the end of
// the sync; also the activity check before an update. It works on the driver's
// members. Every step sends one request and waits for the answer that starts
// the next one; an answer nobody waits for is logged and dropped, so a late or
// repeated answer never moves the chain. An activity leaves the watch only after
// the service answered for it.
class SyncSession
{
public:
    explicit SyncSession(SerialWatchDriver& driver);
    ~SyncSession();
    SyncSession(const SyncSession&) = delete;
    SyncSession& operator=(const SyncSession&) = delete;

    bool running() const { return _running; }
    bool checking() const { return _checking; }

    // Requests and answers from the devices controller.
    void syncData();                                   // devices 52
    void activityAnswered(bool uploaded, int serverId); // devices 62 / 63
    void syncDataFinalAsked(bool ok);                  // devices 10, 13, 16, 64, 71, 74
    void dailyRecordAnswered();                        // devices 70 / 73
    void loginConfirmed();                             // devices 9, 12, 15
    void broadcastAnswered();                          // devices 67 / 68

    void syncDataFinal(bool ok);
    void showSyncDataResult();

    // The activity check before an update; sessionFirst opens the exchange first (RCP 732).
    void checkActivitiesBeforeUpgrade(bool sessionFirst);
    void endCheck();
    // The unit error ended the sync without a result.
    void abandon();

    void handleRcpEvent(int event, QObject* args);
    void removalListAnswered(QObject* args); // PCP 604

    // The record being read is left and the next one read; only during a sync.
    void dropHeadRecord();
    // TessorArda's skip: the head activity is left on the watch and the next one read;
    // false (nothing done) unless a request about the head activity is outstanding.
    bool skipHeadActivity();
    // Data event 718 to the driver itself: the activity's raw log is closed.
    void closeActivityLog();

private:
    enum class Awaiting { Nothing, Login, ActivityUpload, DailyUpload, RemovalList, Broadcast };
    enum class EndStep { ClearDaily, RemoveList, ConfirmClear };

    bool beginRcpSession();
    void startReading();
    void startFitnessSync();
    void requestFitnessData(int count);
    void requestActivityList();
    void checkUnsyncedActivities();
    void routeForPhase();
    void downloadNextActivity();
    void requestLaps();
    void requestGpsInfo();
    void requestGpsData(int count);
    bool removeActivity(int startTime);
    void continueVelaUpload();
    void beginUpload();
    void dropHead();
    bool clearWatchData();
    bool confirmClearWatchData();
    bool removeUploadedActivities();
    void nextEndStep();
    void broadcastUploadedActivities();
    void reportActivitySyncProgress();
    void reportFitnessSyncProgress();
    void reportProgress(int action);

    void onActivityHeader(QObject* args);
    void onActivityCount(QObject* args);
    void onSummary(int event, QObject* args);
    void onLap(QObject* args);
    void onLapCount(QObject* args);
    void onGpsCount(QObject* args);
    void onGpsPoint(QObject* args);
    void onGpsEnd(QObject* args);
    void onDailyCount(QObject* args);
    void onDailyRecord(int event, QObject* args);
    void onDailyEnd(QObject* args);
    void onRemovalAnswer(int event, QObject* args);
    bool handleLogEvent(int event, QObject* args);

    void expect(std::initializer_list<int> events);
    void request(int message, QObject* args);
    void toSelf(int event, QObject* args);
    void dataError(const QString& text);
    // A count from the watch that disagrees with what came: an Error line with both numbers.
    static void countMismatch(const QString& count, std::optional<int> value, const QString& against, int expected);
    void fail(const RecordStep& step);
    bool localFileMode() const;
    bool removalsOff() const;
    bool hasHead() const;
    bool readingActivity() const;
    QJsonObject& head();

    SerialWatchDriver& d;
    SerialWatchDriver::SyncRules _rules;
    bool _running = false;
    bool _checking = false;
    bool _dailyPhaseDone = false;
    bool _logOpen = false;
    Awaiting _awaiting = Awaiting::Nothing;
    QList<int> _expected;
    QList<EndStep> _endSteps;
    int _dailyAnnounced = 0;
    int _lapsReceived = 0;
    // Start times the watch listed during the activity check (empty when one had none).
    QList<std::optional<qint32>> _listedTimes;
};
