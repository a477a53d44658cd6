/*
 * Converts decoded JSON values and epoch seconds into the fixed texts of upload records, treating
 * anything that is not a usable number as zero.
 */
#include "RecordNumbers.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace RecordNumbers {

std::optional<qint32> wholeInt32(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // These checks come before the cast, which would be undefined for a non-finite or out-of-range
    // double; 2.5 fails the trunc test.
    if (!std::isfinite(number) || std::trunc(number) != number
        || number < double(std::numeric_limits<qint32>::min())
        || number > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(number);
}

QString integerText(const QJsonValue& value)
{
    return QString::number(wholeInt32(value).value_or(0));
}

QString numberText(const QJsonValue& value)
{
    return QString::number(value.toDouble(0.0), 'g', 6);
}

QString utcDateTimeText(qint32 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace RecordNumbers
