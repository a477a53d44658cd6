#pragma once
// The daily fitness and sleep upload records of the daily-data phase.
//
//  data event 725, count n         countAcceptable(n), else 0x20002; n records are asked for
//  data events 728 / 727           the driver keeps each decoded record (daily / sleep), while
//                                  RecordLimits::roomForOneMore(received, n), else 0x20002
//  data event 729, end count e     endOfRead(n, e, daily.size(), sleep.size()):
//                                  ReadActivities: continueVelaUpload (nothing to upload)
//                                  Upload: queue uploadRecords(daily, sleep, Globals gid, platform), servers 14
//                                  Fail: syncDataFinal(false), nothing uploaded or cleared
// The upload copy and its action come from ActivityRecords::uploadRecord.
#include "RecordTypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace DailyRecords {

enum class Kind { Daily, Sleep };

// One upload record: {"inputData": [{"gid", "memberID": 1, "sourceName", "data"}],
// "uploadType": "velaActivity" (daily) or "velaSleep"}; TessorArda keeps
// "sourceName" beside "inputData" instead. "gid" is the signed-in user's id as text.
QJsonObject uploadRecord(Kind kind, const QJsonArray& data, const QString& gid, const RecordPlatform& platform);

// The records to queue after a complete read: the daily one (when any daily
// record came) ahead of the sleep one (when any sleep record came).
QList<QJsonObject> uploadRecords(const QJsonArray& daily, const QJsonArray& sleep, const QString& gid,
                                 const RecordPlatform& platform);

// A count the daily-data request can carry (0 to 65535).
bool countAcceptable(int announced);

enum class EndOfRead { ReadActivities, Upload, Fail };
// The end count must equal both the announced count and the records received;
// a read of nothing goes on with the activities. Records that came with an end
// count of 0 fail the read, so the watch keeps them for the next sync.
EndOfRead endOfRead(int announced, int endCount, int dailyReceived, int sleepReceived);

} // namespace DailyRecords
