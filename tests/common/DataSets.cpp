/*
 * Builds emulator data sets for tests. generate runs the watch emulator to write one, load reads
 * it back as JSON, and writeShifted rewrites it with every activity moved later in time and hands
 * back the new start times.
 */
#include "DataSets.h"

#include "WatchEmulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace DataSets {

bool generate(const QString& path, int activities, int points)
{
    QProcess p;
    p.start(WatchEmulator::programPath(), {"--generate-dataset", path, "--activities", QString::number(activities),
                                           "--points", QString::number(points)});
    // Succeeds only on a normal exit with code 0 within 30 seconds.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QJsonObject load(const QString& path)
{
    QFile file(path);
    // A missing file or invalid JSON gives an empty object.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

bool writeShifted(const QJsonObject& data, qint32 shiftSeconds, const QString& path, QList<qint32>* startTimes)
{
    QJsonArray activities;
    startTimes->clear();
    for (const QJsonValue& v : data.value("activities").toArray()) {
        QJsonObject a = v.toObject();
        // Example: a time of 1000 with a shift of 3600 gives 4600, written to both time and
        // summary.startTime.
        const qint32 time = a.value("time").toInt() + shiftSeconds;
        a.insert(QStringLiteral("time"), time);
        QJsonObject summary = a.value("summary").toObject();
        summary.insert(QStringLiteral("startTime"), time);
        a.insert(QStringLiteral("summary"), summary);
        activities.append(a);
        startTimes->append(time);
    }
    // Keys other than activities are copied unchanged.
    QJsonObject shifted = data;
    shifted.insert(QStringLiteral("activities"), activities);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(shifted).toJson()) > 0;
}

} // namespace DataSets
