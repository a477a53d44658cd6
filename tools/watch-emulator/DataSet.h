#pragma once

// The watch's stored data: activities (header, summary, laps, track points)
// and the daily and sleep records, kept as the JSON of the data-set file
// (format in README.md) and turned into record bytes on demand.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Records {
// Record bytes (the part of a reply after its record-type byte) for one
// record object; empty with *error set when the record type is unknown.
QByteArray summary(const QJsonObject& record, int recordType, QString* error);
QByteArray lap(const QJsonObject& record, int recordType, QString* error);
QByteArray point(const QJsonObject& record, int recordType, QString* error);
QByteArray dailyOrSleep(const QJsonObject& record, int recordType, QString* error);
} // namespace Records

class DataSet {
public:
    bool load(const QString& path, QString* error);
    bool fromJson(const QJsonObject& root, QString* error);
    bool save(const QString& path, QString* error) const;
    QJsonObject toJson() const;

    // Deterministic data set with every summary type, both point layouts,
    // lap-marker points, laps of all three layouts, daily and sleep records.
    static DataSet generate(int activities, int pointsPerActivity);

    QJsonArray activities;
    QJsonArray dailyData;

    // Index of the activity with this start time, or -1.
    int findActivity(qint64 time) const;
};
