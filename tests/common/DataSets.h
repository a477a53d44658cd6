#pragma once
// Data sets of the watch emulator made at run time: a generated one
// (watch-emulator --generate-dataset), and the same activities moved in time,
// so a service that answers 409 to a record it already has takes them as new.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace DataSets {

// Writes the emulator's deterministic data set of that size to path.
bool generate(const QString& path, int activities, int points);
QJsonObject load(const QString& path);
// Writes data with every activity (list time and summary start) later by
// shiftSeconds to path; startTimes gets the new start times in list order.
bool writeShifted(const QJsonObject& data, qint32 shiftSeconds, const QString& path, QList<qint32>* startTimes);

} // namespace DataSets
