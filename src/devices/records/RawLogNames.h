#pragma once
// Names of the raw data logs, the files in the work folder's "Activities" that
// hold a sync's reply payloads byte for byte (and that the replay reads back).
//
//  data event 715 / 716 (start time t)  logPath(activitiesDir, activityLogName(platform, serialNumber, t))
//  data event 719 (daily read begins)   logPath(activitiesDir, dailyLogName(platform, serialNumber, now))
//
//  TessorBrio   "TessorBrio_<serial>_<UTC start>.log"   "Daily_Data_TessorBrio_<serial>_<local time>.log"
//  TessorArda   "TessorArda_<serial>_<UTC start>.log"   "Daily_Data_TessorArda_<serial>.log"
//  TessorCiva   "<class>_<serial>_<UTC start>.log"      "Daily_Data_<class>_<serial>_<local time>.log"
// Times read "yyyy-MM-dd-hh-mm-ss". The serial is watch text: it keeps only
// A-Z, a-z, 0-9, "_" and "-" (anything else becomes "_") and at most 64
// characters, so every name stays a plain name inside the folder.
#include "RecordTypes.h"

#include <QDateTime>
#include <QString>

namespace RawLogNames {

constexpr int kMaxSerialLength = 64;

QString safeSerial(const QString& serial);

// startTime: "Time" of the activity, seconds since 1970, named in UTC.
QString activityLogName(const RecordPlatform& platform, const QString& serial, qint32 startTime);

// when: the moment the daily read begins; named in local time.
QString dailyLogName(const RecordPlatform& platform, const QString& serial, const QDateTime& when);

// The absolute path of a log name inside the folder.
QString logPath(const QString& folder, const QString& fileName);

} // namespace RawLogNames
