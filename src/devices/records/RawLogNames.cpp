/*
 * Builds raw-log file names from a platform prefix, a cleaned serial and a time, and places a name
 * as an absolute path inside a folder.
 */
#include "RawLogNames.h"

#include <QDir>
#include <QFileInfo>

namespace RawLogNames {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd-hh-mm-ss");

bool keptInName(uint c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

QString safeSerial(const QString& serial)
{
    // By code point, so a character outside the BMP becomes one "_", not two.
    QString safe;
    // The cap is checked before each append, so at most kMaxSerialLength characters are kept;
    // "AB:12" becomes "AB_12".
    for (const uint c : serial.toUcs4()) {
        if (safe.size() == kMaxSerialLength)
            break;
        safe.append(keptInName(c) ? QChar(c) : QChar('_'));
    }
    return safe;
}

QString activityLogName(const RecordPlatform& platform, const QString& serial, qint32 startTime)
{
    // Widened to 64 bits before scaling to milliseconds, so no start time overflows.
    const QString time = QDateTime::fromMSecsSinceEpoch(qint64(startTime) * 1000, Qt::UTC).toString(kTimeFormat);
    return platform.logPrefix + QLatin1Char('_') + safeSerial(serial) + QLatin1Char('_') + time
        + QStringLiteral(".log");
}

QString dailyLogName(const RecordPlatform& platform, const QString& serial, const QDateTime& when)
{
    QString name = QStringLiteral("Daily_Data_") + platform.logPrefix + QLatin1Char('_') + safeSerial(serial);
    // Without the time, every daily read of one watch writes under the same name.
    if (platform.dailyLogWithTime)
        name += QLatin1Char('_') + when.toLocalTime().toString(kTimeFormat);
    return name + QStringLiteral(".log");
}

QString logPath(const QString& folder, const QString& fileName)
{
    return QFileInfo(QDir(folder), fileName).absoluteFilePath();
}

} // namespace RawLogNames
