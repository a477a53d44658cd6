#pragma once
// Number and time texts of upload records.
//
// In:  JSON values as the data module decoded them (summaries 704/705, laps
//      707), or start times in seconds since 1970 ("Time" of a list entry 701).
// Out: the texts of lap, leg and transition entries, of "previousLog" and of
//      a failed sync's failedAt.
//   integerText(95) == "95"; integerText(2.5), integerText("7"), integerText(null) == "0"
//   numberText(12.345678) == "12.3457"; numberText(1000000) == "1e+06";
//   numberText(100.0) == "100"; numberText("x") == "0"
//   utcDateTimeText(1500000000) == "2017-07-14 02:40:00" in every time zone
#include <QJsonValue>
#include <QString>

#include <optional>

namespace RecordNumbers {

// The value when it is a whole JSON number within 32 bits, as QJsonValue::toInt
// takes it (without its undefined cast of out-of-range numbers).
std::optional<qint32> wholeInt32(const QJsonValue& value);

// A whole JSON number within 32 bits, in base 10 ("-12" included); anything
// else (a fraction, text, null, an object, a number beyond 32 bits) is "0".
QString integerText(const QJsonValue& value);

// A JSON number in six significant digits, %g style: fixed notation unless the
// exponent is below -4 or at least 6, trailing zeros dropped; not a number: "0".
QString numberText(const QJsonValue& value);

// Seconds since 1970 (signed 32 bits) as UTC "yyyy-MM-dd hh:mm:ss".
QString utcDateTimeText(qint32 seconds);

} // namespace RecordNumbers
