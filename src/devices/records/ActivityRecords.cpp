/*
 * Turns the parts of one activity read from a watch into a queued record and the copy that is
 * uploaded. assembleActivity starts from the list entry marked as an "activity" upload and adds
 * stats from the summary. It then either builds the three triathlon legs with their two
 * transitions, or appends each lap in turn, stopping at the first step that fails. Only a record
 * that passes every step gets the GPS track and an upload copy. uploadRecord removes the upload
 * type, and for activities the time fields, and picks the upload action; startTime and
 * failedAtText read the queued record's "Time".
 */
#include "ActivityRecords.h"

#include "ActionsEnum.h"
#include "RecordNumbers.h"

#include <QJsonValue>

namespace ActivityRecords {

namespace {

const QString kLapStatsData = QStringLiteral("lapStatsData");

// A summary missing any of these fails the step; statsFrom copies them without checking again.
const char* const kRequiredStats[] = {"startTime", "duration", "distance", "avgHeartbeats",
                                      "calories", "steps", "totalClimb"};
// Copied only when present, so a summary without them still passes.
const char* const kOptionalStats[] = {"avgPressure", "avgTemperature", "highStepCadence", "avgStepCadence"};

// The seven keys every lap and leg must hold, and how each becomes entry text.
enum class Text { Copy, Integer, Number };
struct EntryKey
{
    const char* target;
    const char* source;
    Text text;
};
// Lookups go by source and the result is stored under target, so the lap's "startTimeNoDate"
// becomes the entry's "startTime".
const EntryKey kEntryKeys[] = {
    {"startTime", "startTimeNoDate", Text::Copy},
    {"speed", "speed", Text::Number},
    {"duration", "duration", Text::Integer},
    {"avgHeartbeats", "avgHeartbeats", Text::Integer},
    {"distance", "distance", Text::Number},
    {"steps", "steps", Text::Integer},
    {"calories", "calories", Text::Number},
};
// Optional per entry; added as number text only when the source holds them.
const char* const kCadenceKeys[] = {"highStepCadence", "avgStepCadence"};

// The multisport summary keys checked before anything is written.
const char* const kMultisportKeys[] = {
    "firstIEI",  "firstSummary",  "firstChangeStartTime",  "firstChangeDuration",
    "secondIEI", "secondSummary", "secondChangeStartTime", "secondChangeDuration",
    "thirdIEI",  "thirdSummary"};

struct Leg
{
    const char* iei;
    const char* summary;
};
const Leg kLegs[] = {{"firstIEI", "firstSummary"}, {"secondIEI", "secondSummary"}, {"thirdIEI", "thirdSummary"}};

struct Transition
{
    const char* subType;
    const char* start;
    const char* duration;
};
// The transitions sit between legs 1 and 2 and between legs 2 and 3, so there is one fewer than
// there are legs.
const Transition kTransitions[] = {{"243", "firstChangeStartTime", "firstChangeDuration"},
                                   {"244", "secondChangeStartTime", "secondChangeDuration"}};

template <typename Keys>
bool hasAll(const QJsonObject& object, const Keys& keys)
{
    for (const auto& key : keys) {
        if (!object.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

// Checks the source key names, which are what entryFrom reads, not the target names it writes.
bool hasEntryKeys(const QJsonObject& source)
{
    for (const EntryKey& key : kEntryKeys) {
        if (!source.contains(QLatin1String(key.source)))
            return false;
    }
    return true;
}

// Copy values pass through unchanged, whatever their JSON type.
QJsonValue entryValue(const QJsonValue& value, Text text)
{
    switch (text) {
    case Text::Integer:
        return RecordNumbers::integerText(value);
    case Text::Number:
        return RecordNumbers::numberText(value);
    case Text::Copy:
        break;
    }
    return value;
}

// A lap or leg entry; the source is known to hold the seven keys.
QJsonObject entryFrom(const QJsonObject& source)
{
    QJsonObject entry;
    for (const EntryKey& key : kEntryKeys)
        entry.insert(QLatin1String(key.target), entryValue(source.value(QLatin1String(key.source)), key.text));
    for (const char* key : kCadenceKeys) {
        if (source.contains(QLatin1String(key)))
            entry.insert(QLatin1String(key), RecordNumbers::numberText(source.value(QLatin1String(key))));
    }
    return entry;
}

// Swim stats are optional and are left out for multisport summaries, where withSwim is false.
QJsonObject statsFrom(const QJsonObject& summary, bool withSwim)
{
    QJsonObject stats;
    for (const char* key : kRequiredStats)
        stats.insert(QLatin1String(key), summary.value(QLatin1String(key)));
    for (const char* key : kOptionalStats) {
        if (summary.contains(QLatin1String(key)))
            stats.insert(QLatin1String(key), summary.value(QLatin1String(key)));
    }
    if (withSwim && summary.contains(QLatin1String("swimStats")))
        stats.insert(QStringLiteral("swimStats"), summary.value(QLatin1String("swimStats")));
    return stats;
}

// A transition carries its own start time and duration; speed, heartbeats, distance and calories
// are all the text "0".
QJsonObject transitionEntry(const QJsonObject& summary, const Transition& t)
{
    const QString zero = QStringLiteral("0");
    return QJsonObject{
        {QStringLiteral("subType"), QLatin1String(t.subType)},
        {QStringLiteral("startTime"), summary.value(QLatin1String(t.start))},
        {QStringLiteral("duration"), RecordNumbers::integerText(summary.value(QLatin1String(t.duration)))},
        {QStringLiteral("speed"), zero},
        {QStringLiteral("avgHeartbeats"), zero},
        {QStringLiteral("distance"), zero},
        {QStringLiteral("calories"), zero},
    };
}

} // namespace

QJsonObject activityRecord(const QJsonObject& listEntry, const RecordPlatform& platform)
{
    // The list entry's own keys stay, so "Time" is still there for startTime and failedAtText
    // later.
    QJsonObject record = listEntry;
    record.insert(QStringLiteral("sourceName"), platform.sourceName);
    record.insert(QStringLiteral("uploadType"), QStringLiteral("activity"));
    return record;
}

RecordStep applySummary(QJsonObject& head, const QJsonObject& summary)
{
    if (!hasAll(summary, kRequiredStats))
        return RecordStep::dataError(QStringLiteral("Lose data in activity summary"));
    head.insert(QStringLiteral("stats"), statsFrom(summary, true));
    return RecordStep::done();
}

RecordStep applyMultisport(QJsonObject& head, const QJsonObject& summary)
{
    // All ten multisport keys are checked up front, but a leg's summary object is only checked
    // inside the loop.
    if (!hasAll(summary, kRequiredStats) || !hasAll(summary, kMultisportKeys))
        return RecordStep::dataError(QStringLiteral("Lose data in activity triathlon summary"));
    // "stats" stands even when a leg turns out incomplete.
    head.insert(QStringLiteral("stats"), statsFrom(summary, false));

    QJsonArray segments;
    // Segments come out in order leg, transition, leg, transition, leg: five entries for the three
    // legs.
    for (int leg = 0; leg < 3; ++leg) {
        const QJsonObject legSummary = summary.value(QLatin1String(kLegs[leg].summary)).toObject();
        // A leg missing an entry key fails with no message of its own. "lapStatsData" is then
        // never written, while "stats" is already in head.
        if (!hasEntryKeys(legSummary))
            return RecordStep::dataError(QString());
        QJsonObject entry = entryFrom(legSummary);
        // The leg's subType is its IEI value as integer text and is added after the shared entry
        // keys.
        entry.insert(QStringLiteral("subType"), RecordNumbers::integerText(summary.value(QLatin1String(kLegs[leg].iei))));
        segments.append(entry);
        if (leg < 2)
            segments.append(transitionEntry(summary, kTransitions[leg]));
    }
    head.insert(kLapStatsData, segments);
    return RecordStep::done();
}

RecordStep appendLap(QJsonObject& head, const QJsonObject& lap)
{
    if (!hasEntryKeys(lap))
        return RecordStep::dataError(QStringLiteral("Lose data in activity laps"));
    QJsonObject entry = entryFrom(lap);
    if (lap.contains(QLatin1String("swimStats")))
        entry.insert(QStringLiteral("swimStats"), lap.value(QLatin1String("swimStats")));

    // The first lap creates the array; later laps read it, append and write it back, because
    // QJsonObject holds values, not references.
    if (!head.contains(kLapStatsData)) {
        head.insert(kLapStatsData, QJsonArray{entry});
        return RecordStep::done();
    }
    const QJsonValue laps = head.value(kLapStatsData);
    // A non-array "lapStatsData" already in head is reported rather than overwritten.
    if (!laps.isArray())
        return RecordStep::dataError(QStringLiteral("Laps data is not a array."));
    QJsonArray array = laps.toArray();
    array.append(entry);
    head.insert(kLapStatsData, array);
    return RecordStep::done();
}

int closeLaps(QJsonObject& head)
{
    // A record with no laps gets an explicit null "lapStatsData", and the count is then 0.
    if (!head.contains(kLapStatsData))
        head.insert(kLapStatsData, QJsonValue::Null);
    const QJsonValue laps = head.value(kLapStatsData);
    return laps.isArray() ? laps.toArray().size() : 0;
}

void setTrack(QJsonObject& head, const QJsonArray& points)
{
    head.insert(QStringLiteral("gpsData"), points);
}

Upload uploadRecord(const QJsonObject& queued)
{
    Upload upload;
    upload.record = queued;
    // take() removes the upload type from the copy, so it is never sent, while the queued record
    // keeps it.
    const QString type = upload.record.take(QStringLiteral("uploadType")).toString();
    if (type == QLatin1String("activity")) {
        // Only "activity" uploads drop "Time" and "timezoneValue"; the vela types keep every key.
        upload.record.remove(QStringLiteral("Time"));
        upload.record.remove(QStringLiteral("timezoneValue"));
        upload.action = ActionsEnum::ActionUploadActivity;
    } else if (type == QLatin1String("velaActivity")) {
        upload.action = ActionsEnum::ActionUploadVelaActivity;
    } else if (type == QLatin1String("velaSleep")) {
        upload.action = ActionsEnum::ActionUploadVelaSleep;
    } else {
        // An unknown or missing type yields an empty record.
        upload.record = QJsonObject();
    }
    return upload;
}

std::optional<qint32> startTime(const QJsonObject& record)
{
    // Empty when "Time" does not hold a value wholeInt32 accepts.
    return RecordNumbers::wholeInt32(record.value(QLatin1String("Time")));
}

QString failedAtText(const QList<QJsonObject>& queue)
{
    if (queue.isEmpty())
        return QString();
    // Only the first queued record is consulted; if it has no usable time the text is empty, as it
    // is for an empty queue.
    const std::optional<qint32> start = startTime(queue.first());
    return start ? RecordNumbers::utcDateTimeText(*start) : QString();
}

AssembledActivity assembleActivity(const ActivityParts& parts, const RecordPlatform& platform)
{
    AssembledActivity out;
    out.queued = activityRecord(parts.listEntry, platform);
    if (parts.multisport) {
        out.step = applyMultisport(out.queued, parts.summary);
    } else {
        out.step = applySummary(out.queued, parts.summary);
        // Laps stop at the first failure, and a failed summary means no lap is tried at all.
        for (int i = 0; out.step.ok && i < parts.laps.size(); ++i)
            out.step = appendLap(out.queued, parts.laps.at(i));
        if (out.step.ok)
            closeLaps(out.queued);
    }
    // On failure the partly built queued record is returned as it stands, with no track and an
    // empty upload.
    if (!out.step.ok)
        return out;
    setTrack(out.queued, parts.points);
    // The queued record carries uploadType "activity", so the upload copy loses "Time" and
    // "timezoneValue" while out.queued keeps them.
    out.upload = uploadRecord(out.queued).record;
    return out;
}

} // namespace ActivityRecords
