/*
 * Runs one synchronisation of a serial watch for its SerialWatchDriver, keeping counters, record
 * queue and uploaded lists in the driver's own members. Control moves as a chain: each step sends
 * a request to the RCP module (or raises an event to itself), and expect() names the events that
 * may answer. handleRcpEvent drops any other event and passes the rest to an on… handler, which
 * starts the next step. The phases are an optional session open, daily fitness and sleep records,
 * the activity list, then per activity its summary, laps, track, upload and optional removal, and
 * finally the end steps and the broadcast. Service answers are matched against _awaiting instead
 * of _expected. The same list read also serves the activity check before a firmware update, while
 * _checking is set.
 */
#include "SyncSession.h"

#include "ActionsEnum.h"
#include "ActivityRecords.h"
#include "DailyRecords.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "MessageEnum.h"
#include "RawLogNames.h"
#include "RecordNumbers.h"
#include "SysModsController.h"
#include "SysModsEnum.h"

#include <QDateTime>
#include <QSettings>

namespace {

using A = ActionsEnum;
using M = MessageEnum;
using S = SysModsEnum;

// The module's completion events of a removal or clear carry an EventArgsInteger
// when the watch's answer did not come in time.
bool unconfirmed(QObject* args)
{
    return qobject_cast<EventArgsInteger*>(args) != nullptr;
}

// Events of a read that keep coming until its end event.
bool isStreamed(int event)
{
    // handleRcpEvent keeps _expected for these events so more of the same can follow; each read's
    // end or count event is missing here and therefore clears the set.
    return event == M::MsgRcpActivityHeaderInd || event == M::MsgRcpLapInd || event == M::MsgRcpGpsPointInd
        || event == M::MsgRcpSleepRecordInd || event == M::MsgRcpDailyRecordInd;
}

template <typename T>
T* argsOf(QObject* args)
{
    return qobject_cast<T*>(args);
}

} // namespace

// d is a reference to the owning driver, so the session must not outlive it.
SyncSession::SyncSession(SerialWatchDriver& driver)
    : d(driver)
{
}

SyncSession::~SyncSession()
{
    // A raw log left open by an interrupted read is closed when the session goes.
    if (_logOpen)
        Log::closeActivityLog();
}

bool SyncSession::localFileMode() const
{
    return Globals::instance()->enableTransferDataFromFile;
}

bool SyncSession::removalsOff() const
{
    // Reading from a local file counts as removals off too, so no removal or clear request goes
    // out in that mode.
    return Globals::instance()->disableRemoveActivities || localFileMode();
}

bool SyncSession::hasHead() const
{
    return !d._recordQueue.isEmpty();
}

QJsonObject& SyncSession::head()
{
    // Precondition: the queue is not empty; every caller checks hasHead() first.
    return d._recordQueue.first();
}

void SyncSession::expect(std::initializer_list<int> events)
{
    _expected = events;
}

void SyncSession::request(int message, QObject* args)
{
    d.send(S::ModuleRcp, message, args);
}

void SyncSession::toSelf(int event, QObject* args)
{
    // Raises an event through the RCP endpoint; the session uses it for its own log events and for
    // the end events of zero-length reads.
    d.send(S::EndpointRcp, event, args);
}

void SyncSession::dataError(const QString& text)
{
    // Every inconsistency goes through the driver's error slot with ErrRcpDataInconsistent, which
    // decides what follows.
    d.handleErrorMessage(ErrorCodes::ErrRcpDataInconsistent, text);
}

void SyncSession::countMismatch(const QString& count, std::optional<int> value, const QString& against, int expected)
{
    // The watch sends its counts unsigned; the module hands them on as int.
    const QString watchValue = value ? QString::number(quint32(*value)) : QStringLiteral("(none)");
    // The first arg fills %1 and %2, so expected takes %3 and against %4: a watch count of 5
    // against 4 laps logs "Lap count 5 differs from the 4 laps received."; a watch value of -1
    // prints as 4294967295.
    Log::error(QStringLiteral("%1 %2 differs from the %3 %4.").arg(count, watchValue).arg(expected).arg(against));
}

void SyncSession::fail(const RecordStep& step)
{
    // The step carries the error code and text that the record helper chose.
    d.handleErrorMessage(step.errorCode, step.errorText);
}

void SyncSession::closeActivityLog()
{
    toSelf(M::MsgRcpActivityLogCloseInd, nullptr);
}

// ---- start ------------------------------------------------------------------

void SyncSession::syncData()
{
    // A second sync, or one during the pre-update check, is refused without touching state.
    if (_running || _checking) {
        Log::warn(QStringLiteral("A synchronization was asked for while the watch is busy."));
        return;
    }
    // Without a firmware version the views are told to update first; reading from a file needs no
    // version.
    if (d.firmwareVersion.isEmpty() && !localFileMode()) {
        Log::warn(QStringLiteral("Need to upgrade firmware first before synchronizing data."));
        d.sendToViews(A::ActionUpgradeBeforeSync);
        return;
    }
    Log::info(QStringLiteral("Start to synchronize data."));
    // Every counter and list of the previous sync is reset; _handledStartTimes in particular is
    // rebuilt, and the next pre-update check compares the watch's list against it.
    d._preUpgradeCheck = false;
    d._versionQuirk = false;
    d._itemTotal = 0;
    d._itemsDone = 0;
    d._activityIndex = 0;
    d._activityTotal = 0;
    d._addedCount = 0;
    d._lastUploadedId = -1;
    d._syncSucceeded = false;
    d._recordQueue.clear();
    d._uploadedTimeTexts.clear();
    d._handledStartTimes.clear();
    d._uploadedServerIds.clear();
    // The rules are read once, so the whole sync follows the firmware version it started with.
    _rules = d.syncRules();
    _running = true;
    _dailyPhaseDone = false;
    _awaiting = Awaiting::Nothing;
    _expected.clear();
    // False means RCP 732 is out: reading starts from the MsgRcpBeginSessionCnf case in
    // handleRcpEvent.
    if (_rules.openSession && !beginRcpSession())
        return;
    startReading();
}

bool SyncSession::beginRcpSession()
{
    if (localFileMode())
        return true;
    d.sysModsController->setRcpTarget(S::ModuleCup);
    d.sysModsController->setCupTarget(S::ModuleRcp);
    expect({M::MsgRcpBeginSessionCnf});
    request(M::MsgRcpBeginSessionReq, nullptr);
    // The caller must stop here; only file mode returns true and carries on at once.
    return false;
}

void SyncSession::startReading()
{
    if (_rules.dailyPhase)
        startFitnessSync();
    else
        requestActivityList();
}

void SyncSession::routeForPhase()
{
    // In file mode the RCP module is fed by the local-file module instead of CUP, and the
    // local-file module answers back to RCP.
    if (localFileMode()) {
        d.sysModsController->setLocalFileTarget(S::ModuleRcp);
        d.sysModsController->setRcpTarget(S::ModuleLocalFile);
    } else {
        d.sysModsController->setRcpTarget(S::ModuleCup);
    }
    d.sysModsController->setCupTarget(S::ModuleRcp);
}

// ---- data events ------------------------------------------------------------

void SyncSession::handleRcpEvent(int event, QObject* args)
{
    // Log events are handled before the _expected check, so raw-log opening, writing and closing
    // work whatever the session waits for.
    if (handleLogEvent(event, args))
        return;
    if (!_expected.contains(event)) {
        Log::warn(QStringLiteral("Data event %1 came while nothing waits for it; ignored.").arg(event));
        return;
    }
    // Any other event clears the set before its handler runs; the handler then names what may
    // follow.
    if (!isStreamed(event))
        _expected.clear();

    switch (event) {
    case M::MsgRcpBeginSessionCnf:
        // _versionQuirk marks a session opened for the pre-update check, so its confirmation
        // starts the list read of the check instead of a sync.
        if (d._versionQuirk) {
            d._versionQuirk = false;
            checkUnsyncedActivities();
        } else {
            startReading();
        }
        break;
    case M::MsgRcpDailyDataCountInd:
        onDailyCount(args);
        break;
    case M::MsgRcpSleepRecordInd:
    case M::MsgRcpDailyRecordInd:
        onDailyRecord(event, args);
        break;
    case M::MsgRcpDailyDataEndInd:
        onDailyEnd(args);
        break;
    case M::MsgRcpActivityHeaderInd:
        onActivityHeader(args);
        break;
    case M::MsgRcpActivityCountInd:
        onActivityCount(args);
        break;
    case M::MsgRcpActivitySummaryInd:
    case M::MsgRcpMultisportSummaryInd:
        onSummary(event, args);
        break;
    case M::MsgRcpLapInd:
        onLap(args);
        break;
    case M::MsgRcpLapCountInd:
        onLapCount(args);
        break;
    case M::MsgRcpGpsCountInd:
        onGpsCount(args);
        break;
    case M::MsgRcpGpsPointInd:
        onGpsPoint(args);
        break;
    case M::MsgRcpGpsEndInd:
        onGpsEnd(args);
        break;
    case M::MsgRcpRemoveActivityCnf:
    case M::MsgRcpRemoveDailyDataCnf:
    case M::MsgRcpConfirmClearCnf:
        onRemovalAnswer(event, args);
        break;
    default:
        break;
    }
}

bool SyncSession::handleLogEvent(int event, QObject* args)
{
    switch (event) {
    case M::MsgRcpActivityLogCreateInd:
    case M::MsgRcpActivityLogOpenInd: {
        // The check before an update reads the list only: it leaves the complete recordings alone.
        if (event == M::MsgRcpActivityLogCreateInd && _checking)
            return true;
        auto* title = argsOf<EventArgsActivityLogTitle>(args);
        if (!title)
            return true;
        const QString name = RawLogNames::activityLogName(d.recordPlatform(), d.serialNumber, title->time);
        Log::openActivityLog(RawLogNames::logPath(Globals::instance()->activitiesDirPath, name),
                                event == M::MsgRcpActivityLogCreateInd);
        _logOpen = true;
        return true;
    }
    case M::MsgRcpDailyLogOpenInd: {
        const QString name =
            RawLogNames::dailyLogName(d.recordPlatform(), d.serialNumber, QDateTime::currentDateTime());
        Log::openActivityLog(RawLogNames::logPath(Globals::instance()->activitiesDirPath, name), true);
        _logOpen = true;
        return true;
    }
    case M::MsgRcpActivityRawDataInd:
    case M::MsgRcpDailyRawDataInd:
        // Raw data and close of activity logs are skipped during the check, matching the skipped
        // create.
        if (event == M::MsgRcpActivityRawDataInd && _checking)
            return true;
        if (auto* data = argsOf<EventArgsActivityLogData>(args))
            Log::writeActivityLog(data->data);
        return true;
    case M::MsgRcpActivityLogCloseInd:
    case M::MsgRcpDailyLogCloseInd:
        if (event == M::MsgRcpActivityLogCloseInd && _checking)
            return true;
        Log::closeActivityLog();
        _logOpen = false;
        return true;
    default:
        return false;
    }
}

// ---- daily fitness and sleep records ----------------------------------------

void SyncSession::startFitnessSync()
{
    // The daily raw log opens before the count request so the whole read lands in it.
    toSelf(M::MsgRcpDailyLogOpenInd, nullptr);
    routeForPhase();
    expect({M::MsgRcpDailyDataCountInd});
    request(M::MsgRcpDailyDataCountReq, nullptr);
}

void SyncSession::onDailyCount(QObject* args)
{
    auto* count = argsOf<EventArgsTotalFitnessDataCount>(args);
    // A missing argument becomes -1 and goes through the same range test.
    const int n = count ? count->count : -1;
    if (!DailyRecords::countAcceptable(n)) {
        dataError(QStringLiteral("Daily data count out of range."));
        return;
    }
    d._itemTotal = n;
    // _dailyAnnounced keeps the count for the overflow test in onDailyRecord and the end test in
    // onDailyEnd.
    _dailyAnnounced = n;
    d._dailyRecords = QJsonArray();
    d._sleepRecords = QJsonArray();
    reportFitnessSyncProgress();
    requestFitnessData(n);
}

void SyncSession::requestFitnessData(int count)
{
    // Zero records: no request goes out; the session closes the daily log and raises its own end
    // event, so onDailyEnd decides as it would after a real read.
    if (count == 0) {
        expect({M::MsgRcpDailyDataEndInd});
        toSelf(M::MsgRcpDailyLogCloseInd, nullptr);
        EventArgsFitnessDataNema end;
        toSelf(M::MsgRcpDailyDataEndInd, &end);
        return;
    }
    expect({M::MsgRcpSleepRecordInd, M::MsgRcpDailyRecordInd, M::MsgRcpDailyDataEndInd});
    EventArgsFitnessDataNema nema;
    nema.count = count;
    request(M::MsgRcpDailyDataReq, &nema);
}

void SyncSession::onDailyRecord(int event, QObject* args)
{
    auto* record = argsOf<EventArgsFitnessDataNema>(args);
    if (!record)
        return;
    // The records held so far, of both kinds together, are tested against the announced count
    // before this one is kept.
    if (!RecordLimits::roomForOneMore(d._dailyRecords.size() + d._sleepRecords.size(), _dailyAnnounced)) {
        dataError(QStringLiteral("More daily records than announced."));
        return;
    }
    // Progress counts the record before it is stored, so the views see itemsDone reach itemTotal
    // on the last one.
    ++d._itemsDone;
    reportFitnessSyncProgress();
    if (event == M::MsgRcpSleepRecordInd)
        d._sleepRecords.append(record->record);
    else
        d._dailyRecords.append(record->record);
}

void SyncSession::onDailyEnd(QObject* args)
{
    toSelf(M::MsgRcpDailyLogCloseInd, nullptr);
    auto* end = argsOf<EventArgsFitnessDataNema>(args);
    const int endCount = end ? end->count : -1;
    // endOfRead chooses from the announced count, the end count and what arrived: go on to
    // activities, upload the daily records, or fail.
    switch (DailyRecords::endOfRead(_dailyAnnounced, endCount, d._dailyRecords.size(), d._sleepRecords.size())) {
    case DailyRecords::EndOfRead::ReadActivities:
        // The queue is still empty here, so continueVelaUpload goes straight to the activity list
        // and marks the daily phase done.
        continueVelaUpload();
        break;
    case DailyRecords::EndOfRead::Upload:
        // The daily records become queue entries; each is uploaded in turn and answered through
        // dailyRecordAnswered.
        d._recordQueue.append(DailyRecords::uploadRecords(d._dailyRecords, d._sleepRecords, Globals::instance()->gid,
                                                          d.recordPlatform()));
        beginUpload();
        break;
    case DailyRecords::EndOfRead::Fail: {
        const int received = d._dailyRecords.size() + d._sleepRecords.size();
        const std::optional<int> watchCount = end ? std::optional<int>(end->count) : std::nullopt;
        // The log names whichever count disagrees: the records received first, else the announced
        // count.
        if (endCount != received)
            countMismatch(QStringLiteral("Daily data end count"), watchCount, QStringLiteral("records received"),
                          received);
        else
            countMismatch(QStringLiteral("Daily data end count"), watchCount, QStringLiteral("records announced"),
                          _dailyAnnounced);
        syncDataFinal(false);
        break;
    }
    }
}

void SyncSession::continueVelaUpload()
{
    // The head is the daily entry just answered; dropping it moves to the next entry, and an empty
    // queue ends the phase.
    if (hasHead())
        dropHead();
    if (hasHead()) {
        beginUpload();
        return;
    }
    // _dailyPhaseDone lets clearWatchData remove the watch's daily data after a good sync.
    _dailyPhaseDone = true;
    requestActivityList();
}

void SyncSession::dailyRecordAnswered()
{
    if (_awaiting != Awaiting::DailyUpload) {
        Log::warn(QStringLiteral("A daily data upload answer came while none was sent; ignored."));
        return;
    }
    _awaiting = Awaiting::Nothing;
    continueVelaUpload();
}

// ---- activity list ----------------------------------------------------------

void SyncSession::requestActivityList()
{
    // A sync's list read is never the pre-update check, even on platforms whose list read sets
    // that mode.
    d._preUpgradeCheck = false;
    routeForPhase();
    d._recordQueue.clear();
    expect({M::MsgRcpActivityHeaderInd, M::MsgRcpActivityCountInd});
    request(M::MsgRcpActivityListReq, nullptr);
}

// _checking diverts the header and count events to the check branch of onActivityHeader and
// onActivityCount.
void SyncSession::checkActivitiesBeforeUpgrade(bool sessionFirst)
{
    _checking = true;
    if (sessionFirst) {
        // The flag is set before RCP 732 so its confirmation lands in checkUnsyncedActivities;
        // beginRcpSession returns true only in file mode, where the flag is cleared and the list
        // read follows at once.
        d._versionQuirk = true;
        if (!beginRcpSession())
            return;
        d._versionQuirk = false;
    }
    checkUnsyncedActivities();
}

void SyncSession::checkUnsyncedActivities()
{
    if (d._checkModeSetByListRead)
        d._preUpgradeCheck = true;
    d.sysModsController->setRcpTarget(S::ModuleCup);
    d.sysModsController->setCupTarget(S::ModuleRcp);
    d._recordQueue.clear();
    // The check collects only start times in _listedTimes; the queue is cleared so no stale sync
    // records remain.
    _listedTimes.clear();
    expect({M::MsgRcpActivityHeaderInd, M::MsgRcpActivityCountInd});
    request(M::MsgRcpActivityListReq, nullptr);
}

void SyncSession::endCheck()
{
    _checking = false;
    _expected.clear();
    d._versionQuirk = false;
}

void SyncSession::onActivityHeader(QObject* args)
{
    auto* entry = argsOf<EventArgsActivity>(args);
    if (!entry)
        return;
    if (_checking) {
        // The check caps the list at kMaxActivities, as a sync does.
        if (_listedTimes.size() >= RecordLimits::kMaxActivities) {
            dataError(QStringLiteral("Too many activities in the list."));
            return;
        }
        // A header without a readable start time is kept as an empty optional, so the count step
        // can treat the list as incomplete.
        _listedTimes.append(ActivityRecords::startTime(entry->record));
        return;
    }
    if (d._recordQueue.size() >= RecordLimits::kMaxActivities) {
        dataError(QStringLiteral("Too many activities in the list."));
        return;
    }
    d._recordQueue.append(ActivityRecords::activityRecord(entry->record, d.recordPlatform()));
}

void SyncSession::onActivityCount(QObject* args)
{
    auto* count = argsOf<EventArgsActivitySummary>(args);
    const int n = count ? count->count : -1;
    if (_checking) {
        // The update may go on only when every activity still on the watch was
        // handled by this driver's last sync (they stay there when removals are off).
        bool listComplete = n == _listedTimes.size();
        // Example: the watch counts 3, 3 times are listed and 2 of them are in _handledStartTimes:
        // the list is complete with 1 unsynced, so a watch with a version is told to sync first
        // and one without gets the question.
        int unsynced = 0;
        for (const std::optional<qint32>& time : qAsConst(_listedTimes)) {
            if (!time)
                listComplete = false;
            else if (!d._handledStartTimes.contains(*time))
                ++unsynced;
        }
        // The check's state is cleared before the next step, so the unpacking or the question
        // starts with no list read pending.
        endCheck();
        if (listComplete && unsynced == 0)
            d.extractFirmwarePackage();
        else if (listComplete && d.firmwareVersion.isEmpty())
            // Its sync is refused until the update: refusing the update too would leave no way out.
            d.askUpdateWithUnsyncedActivities(unsynced);
        else
            d.sendToViews(A::ActionSyncBeforeUpgrade);
        return;
    }
    // A missing count (-1) or a list cut short both fail here, as the queue size is never
    // negative.
    if (n != d._recordQueue.size()) {
        dataError(QStringLiteral("Activity number is not equal to the actual number."));
        return;
    }
    d._activityTotal = n;
    d._itemTotal = 0;
    d._itemsDone = 0;
    d._activityIndex = 0;
    downloadNextActivity();
}

// ---- one activity -----------------------------------------------------------

void SyncSession::downloadNextActivity()
{
    // An empty queue means every listed activity is handled (or none existed), which ends the sync
    // as a success.
    if (!hasHead()) {
        syncDataFinal(true);
        return;
    }
    const std::optional<qint32> start = ActivityRecords::startTime(head());
    if (!start) {
        dataError(QStringLiteral("Activity without a start time."));
        return;
    }
    // _activityIndex is counted from 1: the first activity reports index 1 of _activityTotal.
    ++d._activityIndex;
    d._itemTotal = 0;
    d._itemsDone = 0;
    reportActivitySyncProgress();
    EventArgsActivityLogTitle title;
    title.time = *start;
    // The log is opened under the activity's start time; handleLogEvent names the raw log after
    // it.
    toSelf(M::MsgRcpActivityLogOpenInd, &title);
    expect({M::MsgRcpActivitySummaryInd, M::MsgRcpMultisportSummaryInd});
    EventArgsActivity activity;
    activity.record = head();
    request(M::MsgRcpActivitySummaryReq, &activity);
}

void SyncSession::onSummary(int event, QObject* args)
{
    auto* summary = argsOf<EventArgsActivity>(args);
    if (!summary || !hasHead()) {
        dataError(QStringLiteral("Summary without its activity."));
        return;
    }
    const bool multisport = event == M::MsgRcpMultisportSummaryInd;
    // The summary is merged into the head record; a failing step carries its own error code and
    // text.
    const RecordStep step = multisport ? ActivityRecords::applyMultisport(head(), summary->record)
                                       : ActivityRecords::applySummary(head(), summary->record);
    if (!step.ok) {
        fail(step);
        return;
    }
    // A multisport activity carries its legs in the summary: no laps.
    if (multisport)
        requestGpsInfo();
    else
        requestLaps();
}

void SyncSession::requestLaps()
{
    if (!hasHead() || !ActivityRecords::startTime(head())) {
        dataError(QStringLiteral("Laps asked for without an activity."));
        return;
    }
    // _lapsReceived only enforces the cap; the count check uses the number closeLaps reports.
    _lapsReceived = 0;
    expect({M::MsgRcpLapInd, M::MsgRcpLapCountInd});
    EventArgsActivity activity;
    activity.record = head();
    request(M::MsgRcpLapsReq, &activity);
}

void SyncSession::onLap(QObject* args)
{
    auto* lap = argsOf<EventArgsActivity>(args);
    if (!lap || !hasHead())
        return;
    if (_lapsReceived >= RecordLimits::kMaxLaps) {
        dataError(QStringLiteral("Too many laps."));
        return;
    }
    ++_lapsReceived;
    const RecordStep step = ActivityRecords::appendLap(head(), lap->record);
    if (!step.ok)
        fail(step);
}

void SyncSession::onLapCount(QObject* args)
{
    auto* count = argsOf<EventArgsActivitySummary>(args);
    if (!count || !hasHead()) {
        dataError(QStringLiteral("Lap count without its activity."));
        return;
    }
    const int received = ActivityRecords::closeLaps(head());
    // Platforms that tolerate a lap count mismatch go on to the track whatever the counts.
    if (count->count == received || _rules.toleratesLapCountMismatch) {
        requestGpsInfo();
        return;
    }
    countMismatch(QStringLiteral("Lap count"), count->count, QStringLiteral("laps received"), received);
    // The activity's log is closed here because the read stops before its track.
    closeActivityLog();
    syncDataFinal(false);
}

void SyncSession::requestGpsInfo()
{
    if (!hasHead() || !ActivityRecords::startTime(head())) {
        dataError(QStringLiteral("Track asked for without an activity."));
        return;
    }
    expect({M::MsgRcpGpsCountInd});
    EventArgsActivity activity;
    activity.record = head();
    request(M::MsgRcpGpsInfoReq, &activity);
}

void SyncSession::onGpsCount(QObject* args)
{
    auto* count = argsOf<EventArgsActivitySummary>(args);
    const int n = count ? count->count : -1;
    // A missing argument (-1) or a count above kMaxTrackPoints stops the sync as a data error.
    if (!RecordLimits::countAcceptable(n, RecordLimits::kMaxTrackPoints)) {
        dataError(QStringLiteral("Track point count out of range."));
        return;
    }
    d._itemTotal = n;
    // The track buffer restarts for this activity, and _itemTotal becomes its point count, so
    // progress now counts points.
    d._gpsData = QJsonArray();
    reportActivitySyncProgress();
    requestGpsData(n);
}

void SyncSession::requestGpsData(int count)
{
    if (!hasHead() || !ActivityRecords::startTime(head())) {
        dataError(QStringLiteral("Track asked for without an activity."));
        return;
    }
    // Zero points: no request goes out; the session raises its own end event, and onGpsEnd tests
    // its count against the empty track.
    if (count == 0) {
        expect({M::MsgRcpGpsEndInd});
        EventArgsActivitySummary end;
        toSelf(M::MsgRcpGpsEndInd, &end);
        return;
    }
    expect({M::MsgRcpGpsPointInd, M::MsgRcpGpsEndInd});
    EventArgsActivityNema nema;
    nema.record = head();
    nema.count = count;
    // shortTrackRequest selects RCP 711 instead of 712.
    request(_rules.shortTrackRequest ? M::MsgRcpGpsDataShortReq : M::MsgRcpGpsDataReq, &nema);
}

void SyncSession::onGpsPoint(QObject* args)
{
    auto* point = argsOf<EventArgsActivity>(args);
    if (!point)
        return;
    // A point beyond the announced _itemTotal stops the read.
    if (!RecordLimits::roomForOneMore(d._gpsData.size(), d._itemTotal)) {
        dataError(QStringLiteral("More track points than announced."));
        return;
    }
    ++d._itemsDone;
    reportActivitySyncProgress();
    d._gpsData.append(point->record);
}

void SyncSession::onGpsEnd(QObject* args)
{
    // The activity log is closed first, whatever the outcome.
    closeActivityLog();
    auto* end = argsOf<EventArgsActivitySummary>(args);
    if (!hasHead())
        return;
    // A missing end argument counts as a mismatch and logs "(none)" as the watch value.
    if (!end || end->count != d._gpsData.size()) {
        countMismatch(QStringLiteral("Track point end count"), end ? std::optional<int>(end->count) : std::nullopt,
                      QStringLiteral("points received"), d._gpsData.size());
        syncDataFinal(false);
        return;
    }
    // The track is stored in the head record, which then goes to upload.
    ActivityRecords::setTrack(head(), d._gpsData);
    beginUpload();
}

// ---- uploads ----------------------------------------------------------------

void SyncSession::beginUpload()
{
    // The saved login is checked again before every upload.
    _awaiting = Awaiting::Login;
    // The answer comes through loginConfirmed; a failure reaches syncDataFinalAsked, which accepts
    // it while Login is awaited.
    d.sendToServers(A::ActionValidateStoredLogin);
}

void SyncSession::loginConfirmed()
{
    if (_awaiting != Awaiting::Login || !hasHead()) {
        Log::warn(QStringLiteral("A login confirmation came while no upload waits for it; ignored."));
        return;
    }
    const ActivityRecords::Upload upload = ActivityRecords::uploadRecord(head());
    // Action 0 means the record has no upload type; the driver's unit error code is raised with
    // empty text.
    if (upload.action == 0) {
        _awaiting = Awaiting::Nothing;
        d.handleErrorMessage(d._unitErrorCode, QString());
        return;
    }
    // Any action other than an activity upload is a daily upload, answered through
    // dailyRecordAnswered.
    _awaiting = upload.action == A::ActionUploadActivity ? Awaiting::ActivityUpload : Awaiting::DailyUpload;
    EventArgsActivity activity;
    activity.record = upload.record;
    d.sendToServers(upload.action, &activity);
}

void SyncSession::activityAnswered(bool uploaded, int serverId)
{
    if (_awaiting != Awaiting::ActivityUpload || !hasHead()) {
        Log::warn(QStringLiteral("An activity upload answer came while none was sent; ignored."));
        return;
    }
    _awaiting = Awaiting::Nothing;
    // The start time is recorded as handled whether or not the service took the activity, so the
    // end removal list and the next pre-update check include it.
    const qint32 start = ActivityRecords::startTime(head()).value_or(0);
    d._handledStartTimes.append(start);
    // Only an accepted upload counts toward added, the broadcast ids and the opened page.
    if (uploaded) {
        d._uploadedTimeTexts.append(RecordNumbers::utcDateTimeText(start));
        d._uploadedServerIds.append(serverId);
        ++d._addedCount;
        d._lastUploadedId = serverId;
    }
    // False means RCP 736 is out; its answer in onRemovalAnswer drops the head and goes on.
    if (_rules.removeEachActivity && !removeActivity(start))
        return;
    dropHead();
    downloadNextActivity();
}

bool SyncSession::removeActivity(int startTime)
{
    // With removals off, the caller goes on at once.
    if (removalsOff())
        return true;
    d.sysModsController->setRcpTarget(S::ModuleCup);
    d.sysModsController->setCupTarget(S::ModuleRcp);
    expect({M::MsgRcpRemoveActivityCnf});
    EventArgsActivityInfo info;
    info.time = startTime;
    request(M::MsgRcpRemoveActivityReq, &info);
    return false;
}

void SyncSession::dropHead()
{
    if (hasHead())
        d._recordQueue.removeFirst();
}

void SyncSession::dropHeadRecord()
{
    // Outside a sync the chain's next step would end a sync that never ran,
    // and a good end clears data on the watch.
    if (!_running) {
        Log::warn(QStringLiteral("A record was to be dropped while no synchronization runs; ignored."));
        return;
    }
    closeActivityLog();
    _expected.clear();
    _awaiting = Awaiting::Nothing;
    dropHead();
    downloadNextActivity();
}

bool SyncSession::readingActivity() const
{
    // The session is inside one activity's read when any per-activity event (summary, lap or
    // track) is expected.
    for (int event : {M::MsgRcpActivitySummaryInd, M::MsgRcpMultisportSummaryInd, M::MsgRcpLapInd,
                      M::MsgRcpLapCountInd, M::MsgRcpGpsCountInd, M::MsgRcpGpsPointInd, M::MsgRcpGpsEndInd}) {
        if (_expected.contains(event))
            return true;
    }
    return false;
}

bool SyncSession::skipHeadActivity()
{
    // Only a request about the head activity may be skipped: a list read that
    // stopped half way has not said how many activities there are, and going on
    // from it would report a sync that read part of the watch as a success.
    if (!hasHead() || !readingActivity())
        return false;
    // The start time comes from the record's "Time" field, 0 when absent, for the log line only.
    const int start = head().value(QStringLiteral("Time")).toInt();
    closeActivityLog();
    Log::warn(QStringLiteral("The activity of %1 cannot be read from this watch; it stays on the watch.")
                       .arg(RecordNumbers::utcDateTimeText(start)));
    // The skipped activity never enters _handledStartTimes, so the next pre-update check counts it
    // as unsynced.
    _expected.clear();
    _awaiting = Awaiting::Nothing;
    dropHead();
    downloadNextActivity();
    return true;
}

// ---- end of a sync ----------------------------------------------------------

void SyncSession::syncDataFinalAsked(bool ok)
{
    // Only a failure answer to a login or upload actually pending may end the sync.
    const bool waitingForService = _awaiting == Awaiting::Login || _awaiting == Awaiting::ActivityUpload
        || _awaiting == Awaiting::DailyUpload;
    if (!_running || !waitingForService) {
        Log::warn(QStringLiteral("A failed upload answer came while none was sent; ignored."));
        return;
    }
    syncDataFinal(ok);
}

void SyncSession::syncDataFinal(bool ok)
{
    _awaiting = Awaiting::Nothing;
    _expected.clear();
    // Platforms with resetModulesAtFinal reset the modules before the end steps.
    if (_rules.resetModulesAtFinal && d.sysModsController)
        d.sysModsController->resetModules();
    Log::info((ok ? QStringLiteral("Success") : QStringLiteral("Fail"))
                   + QStringLiteral(" to finish synchronizing data."));
    d._syncSucceeded = ok;
    // "previousLog" gets the comma-joined times of this sync's uploads; a sync that uploaded
    // nothing keeps the earlier value.
    if (!d._uploadedTimeTexts.isEmpty())
        Globals::instance()->settings->setValue(QStringLiteral("previousLog"),
                                                d._uploadedTimeTexts.join(QLatin1Char(',')));
    // A failed sync runs no end steps, so nothing is cleared or removed from the watch; it goes
    // straight to the broadcast.
    if (!ok) {
        broadcastUploadedActivities();
        return;
    }
    // The end steps run in a fixed order, clear daily data, removal list, confirm clear, each one
    // present only when its rule is on.
    _endSteps.clear();
    if (_rules.clearDailyAtEnd)
        _endSteps.append(EndStep::ClearDaily);
    if (_rules.removeListAtEnd)
        _endSteps.append(EndStep::RemoveList);
    if (_rules.confirmClearAtEnd)
        _endSteps.append(EndStep::ConfirmClear);
    nextEndStep();
}

void SyncSession::nextEndStep()
{
    // A step returns true when it sent nothing, and the loop goes on; false means a request is
    // out, and its answer calls nextEndStep again.
    while (!_endSteps.isEmpty()) {
        bool nothingSent = true;
        switch (_endSteps.takeFirst()) {
        case EndStep::ClearDaily:
            nothingSent = clearWatchData();
            break;
        case EndStep::RemoveList:
            nothingSent = removeUploadedActivities();
            break;
        case EndStep::ConfirmClear:
            nothingSent = confirmClearWatchData();
            break;
        }
        if (!nothingSent)
            return;
    }
    broadcastUploadedActivities();
}

bool SyncSession::clearWatchData()
{
    // The watch's daily data goes only once all of it is on the service.
    if (removalsOff() || !_dailyPhaseDone)
        return true;
    expect({M::MsgRcpRemoveDailyDataCnf});
    request(M::MsgRcpRemoveDailyDataReq, nullptr);
    return false;
}

bool SyncSession::confirmClearWatchData()
{
    if (removalsOff())
        return true;
    d.sysModsController->setRcpTarget(S::ModuleCup);
    d.sysModsController->setCupTarget(S::ModuleRcp);
    expect({M::MsgRcpConfirmClearCnf});
    request(M::MsgRcpConfirmClearReq, nullptr);
    return false;
}

bool SyncSession::removeUploadedActivities()
{
    // With no handled activity there is nothing to list.
    if (removalsOff() || d._handledStartTimes.isEmpty())
        return true;
    EventArgsUploadedActivies list;
    list.times = d._handledStartTimes;
    list.modelCode = d._removalModelCode;
    // The removal list goes through the PCP module; its answer is matched through _awaiting in
    // removalListAnswered, not through _expected.
    d.sysModsController->setCupTarget(S::ModulePcp);
    _awaiting = Awaiting::RemovalList;
    d.send(S::ModulePcp, M::MsgPcpRemoveActivitiesReq, &list);
    return false;
}

void SyncSession::onRemovalAnswer(int event, QObject* args)
{
    if (event == M::MsgRcpRemoveActivityCnf) {
        // An unconfirmed removal only logs a warning; the sync still drops the head and moves on.
        if (unconfirmed(args) && hasHead())
            Log::warn(QStringLiteral("The watch did not confirm removing the activity of %1; it may stay on the watch.")
                               .arg(RecordNumbers::utcDateTimeText(head().value(QStringLiteral("Time")).toInt())));
        dropHead();
        downloadNextActivity();
        return;
    }
    if (unconfirmed(args))
        Log::warn(event == M::MsgRcpRemoveDailyDataCnf
                           ? QStringLiteral("The watch did not confirm removing its daily data.")
                           : QStringLiteral("The watch did not confirm clearing its data."));
    // A daily-data or clear answer, confirmed or not, continues the end steps.
    nextEndStep();
}

void SyncSession::removalListAnswered(QObject* args)
{
    if (_awaiting != Awaiting::RemovalList) {
        Log::warn(QStringLiteral("A removal answer came while none was sent; ignored."));
        return;
    }
    _awaiting = Awaiting::Nothing;
    if (unconfirmed(args))
        Log::warn(QStringLiteral("The watch did not confirm removing the uploaded activities; they may stay on the watch."));
    nextEndStep();
}

void SyncSession::broadcastUploadedActivities()
{
    // The modules are reset at every end, good or failed, before the service is told.
    if (d.sysModsController)
        d.sysModsController->resetModules();
    // -1 means no upload succeeded in this sync, so there is nothing to broadcast.
    if (d._lastUploadedId == -1) {
        d.syncEndedWithoutUploads();
        return;
    }
    _awaiting = Awaiting::Broadcast;
    EventArgsActivityList list;
    // The ids go in upload order.
    for (int id : qAsConst(d._uploadedServerIds))
        list.ids.append(id);
    d.sendToServers(A::ActionBroadcastActivities, &list);
}

void SyncSession::broadcastAnswered()
{
    if (_awaiting != Awaiting::Broadcast) {
        Log::warn(QStringLiteral("A broadcast answer came while none was sent; ignored."));
        return;
    }
    showSyncDataResult();
}

void SyncSession::showSyncDataResult()
{
    _awaiting = Awaiting::Nothing;
    // The page of the last uploaded activity is opened on the service.
    if (d._lastUploadedId != -1) {
        EventArgsNewActivity page;
        page.id = d._lastUploadedId;
        d.sendToServers(A::ActionOpenActivityPage, &page);
    }
    EventArgsSyncDataResult result;
    result.added = d._addedCount;
    result.total = d._activityTotal;
    if (!d._syncSucceeded)
        result.failedAt = ActivityRecords::failedAtText(d._recordQueue);
    _running = false;
    d.sendToViews(d._syncSucceeded ? A::ActionSyncDataSucceeded : A::ActionSyncDataFailed, &result);
}

void SyncSession::abandon()
{
    // No request or result goes out: the caller takes over what the views are told.
    _running = false;
    _awaiting = Awaiting::Nothing;
    _expected.clear();
}

// ---- progress ---------------------------------------------------------------

void SyncSession::reportProgress(int action)
{
    // Both levels go together; the second of 5 activities with 40 of 120 points sends total 5,
    // index 2, itemTotal 120, itemDone 40.
    EventArgsSyncDataProgress progress;
    progress.total = d._activityTotal;
    progress.index = d._activityIndex;
    progress.itemTotal = d._itemTotal;
    progress.itemDone = d._itemsDone;
    d.sendToViews(action, &progress);
}

void SyncSession::reportActivitySyncProgress()
{
    reportProgress(A::ActionActivitySyncProgress);
}

void SyncSession::reportFitnessSyncProgress()
{
    reportProgress(A::ActionDailyDataSyncProgress);
}
