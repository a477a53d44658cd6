/*
 * Turns the decoded daily and sleep records of the daily-data phase into upload records, and
 * judges the end of the read: upload, skip to the activities, or fail.
 */
#include "DailyRecords.h"

namespace DailyRecords {

QJsonObject uploadRecord(Kind kind, const QJsonArray& data, const QString& gid, const RecordPlatform& platform)
{
    QJsonObject element{
        {QStringLiteral("gid"), gid},
        {QStringLiteral("memberID"), 1},
        {QStringLiteral("data"), data},
    };
    QJsonObject record;
    const QString sourceName = QStringLiteral("sourceName");
    // The same sourceName goes either at the top or into the element. It must be placed before the
    // element is copied into inputData below.
    if (platform.dailySourceNameAtTop)
        record.insert(sourceName, platform.sourceName);
    else
        element.insert(sourceName, platform.sourceName);
    record.insert(QStringLiteral("inputData"), QJsonArray{element});
    record.insert(QStringLiteral("uploadType"),
                  kind == Kind::Daily ? QStringLiteral("velaActivity") : QStringLiteral("velaSleep"));
    return record;
}

QList<QJsonObject> uploadRecords(const QJsonArray& daily, const QJsonArray& sleep, const QString& gid,
                                 const RecordPlatform& platform)
{
    QList<QJsonObject> records;
    if (!daily.isEmpty())
        records.append(uploadRecord(Kind::Daily, daily, gid, platform));
    if (!sleep.isEmpty())
        records.append(uploadRecord(Kind::Sleep, sleep, gid, platform));
    return records;
}

bool countAcceptable(int announced)
{
    return RecordLimits::countAcceptable(announced, RecordLimits::kMaxDailyRecords);
}

EndOfRead endOfRead(int announced, int endCount, int dailyReceived, int sleepReceived)
{
    // Summed in 64 bits so two large counts cannot overflow. With announced 3, end 3 and two daily
    // records plus one sleep record, the result is Upload; an end count of 0 with any record
    // received fails.
    const qint64 received = qint64(dailyReceived) + sleepReceived;
    if (!countAcceptable(announced) || endCount != announced || endCount != received)
        return EndOfRead::Fail;
    return endCount == 0 ? EndOfRead::ReadActivities : EndOfRead::Upload;
}

} // namespace DailyRecords
