#pragma once
// The activity upload record, built in the head of the driver's record queue
// as the data module's events arrive, then copied for the upload.
//
//  data event 701, list entry       queue.append(activityRecord(record, platform))  (not in the pre-upgrade check)
//  data event 704, summary          applySummary(head, record); ok: ask for the laps (RCP 706)
//  data event 705, multisport       applyMultisport(head, record); ok: ask for the track (RCP 709)
//  data event 707, one lap          appendLap(head, record)
//  data event 708, lap count n      n == closeLaps(head): ask for the track; else close the log, fail
//  data event 714, track end        count == points.size(): setTrack(head, points), servers 14
//  devices 9/12/15, login valid     uploadRecord(head): post .record as servers .action
//  views 54, failed sync            failedAtText(queue)
// A step whose RecordStep is not ok goes to handleErrorMessage(errorCode, errorText);
// what it left in the head is said per function. Every function only reads or
// changes its arguments: queue, counters and the pre-upgrade flag stay in the driver.
#include "RecordTypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace ActivityRecords {

// The queued record of one list entry: the entry with "sourceName" replaced by
// the platform's and "uploadType" "activity".
QJsonObject activityRecord(const QJsonObject& listEntry, const RecordPlatform& platform);

// "stats" of a single-sport summary (plain or swim): "startTime", "duration",
// "distance", "avgHeartbeats", "calories", "steps", "totalClimb", plus those of
// "avgPressure", "avgTemperature", "highStepCadence", "avgStepCadence" and
// "swimStats" the summary has; values copied with their JSON types.
// Missing required key: "Lose data in activity summary", head unchanged.
RecordStep applySummary(QJsonObject& head, const QJsonObject& summary);

// "stats" (as above, without "swimStats") and "lapStatsData" of five entries:
// leg 1, transition "243", leg 2, transition "244", leg 3; entry values are texts.
// Missing top-level key: "Lose data in activity triathlon summary", head
// unchanged. A leg without one of its seven keys: an empty error text, "stats"
// written, no "lapStatsData".
RecordStep applyMultisport(QJsonObject& head, const QJsonObject& summary);

// Appends one lap entry to "lapStatsData" (created with the first lap).
// Missing lap key: "Lose data in activity laps"; "lapStatsData" not an array:
// "Laps data is not a array."; the head is unchanged either way.
RecordStep appendLap(QJsonObject& head, const QJsonObject& lap);

// Ends the laps: "lapStatsData" becomes null when no lap came; returns the
// number of lap entries, to compare with the watch's count.
int closeLaps(QJsonObject& head);

// "gpsData": the track points as the data module decoded them (full or compact
// layout alike), in the order of arrival; replaces an earlier value.
void setTrack(QJsonObject& head, const QJsonArray& points);

// What uploadActivity posts for a queued record: "activity" -> servers 61
// without "uploadType", "Time", "timezoneValue"; "velaActivity" -> 69 and
// "velaSleep" -> 72 without "uploadType"; any other type -> action 0 (the
// driver raises its unit error and sends nothing).
struct Upload
{
    int action = 0;
    QJsonObject record;
};
Upload uploadRecord(const QJsonObject& queued);

// The activity's start ("Time") when the record has it as a whole 32-bit number.
std::optional<qint32> startTime(const QJsonObject& record);

// failedAt of a failed sync: the head's start as UTC text, or empty when the
// queue is empty or a daily or sleep record (no "Time") heads it.
QString failedAtText(const QList<QJsonObject>& queue);

// A whole activity at once, in the order a sync builds it: what the service
// receives for a watch's list entry, summary, laps and points. For tests and
// comparisons; the drivers build step by step with the functions above.
struct ActivityParts
{
    QJsonObject listEntry;
    QJsonObject summary;
    bool multisport = false;
    QList<QJsonObject> laps;
    QJsonArray points;
};
struct AssembledActivity
{
    RecordStep step;
    QJsonObject queued;   // the record as it stands in the queue before upload
    QJsonObject upload;   // what servers 61 posts
};
AssembledActivity assembleActivity(const ActivityParts& parts, const RecordPlatform& platform);

} // namespace ActivityRecords
