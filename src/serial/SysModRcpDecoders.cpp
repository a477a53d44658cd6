// Record decoders of the data protocol: summaries, laps, track points, daily
// and sleep records. Times are formatted in UTC whatever the computer's zone.
#include "SysModRcp.h"

#include <QDateTime>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>

namespace {

// Little-endian fields of one record. A field that does not lie wholly inside
// the record reads as zero: nothing is ever read past the record's end.
class RecordReader
{
public:
    // Keeps a pointer into the record's own bytes rather than a copy, so the QByteArray must
    // outlive the reader; every decoder here builds the reader as a local over its const reference
    // parameter.
    explicit RecordReader(const QByteArray& record)
        : data(record.constData())
        , size(record.size())
    {
    }

    // The cast to quint8 makes bytes from 0x80 up read as 128 to 255, not as negative chars.
    quint8 u8(int offset) const { return inside(offset, 1) ? quint8(data[offset]) : 0; }
    // qFromLittleEndian reads from any byte offset, aligned or not, and gives the same value on
    // any host byte order.
    quint16 u16(int offset) const { return inside(offset, 2) ? qFromLittleEndian<quint16>(data + offset) : 0; }
    // Three bytes, lowest first: bytes 10 27 00 give 0x002710, which is 10000. The whole field is
    // checked before any byte is read, so a field cut short gives zero rather than its first
    // bytes.
    quint32 u24(int offset) const
    {
        return inside(offset, 3) ? quint32(u8(offset)) | quint32(u8(offset + 1)) << 8 | quint32(u8(offset + 2)) << 16 : 0;
    }
    // Signed, so a value with its top bit set comes out negative; every time decoded below is read
    // through this.
    qint32 i32(int offset) const { return inside(offset, 4) ? qFromLittleEndian<qint32>(data + offset) : 0; }
    double f32(int offset) const
    {
        if (!inside(offset, 4))
            return 0.0;
        // The bits are copied into the float rather than read through a cast pointer, which the
        // language's aliasing rule forbids. The result is widened to double, the number type
        // QJsonObject stores.
        const quint32 bits = qFromLittleEndian<quint32>(data + offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }
    double f64(int offset) const
    {
        if (!inside(offset, 8))
            return 0.0;
        // Same bit copy as f32, eight bytes wide.
        const quint64 bits = qFromLittleEndian<quint64>(data + offset);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    // Offset plus width must not pass the size: in a 30-byte record, i32(28) needs bytes 28 to 31
    // and so reads zero.
    bool inside(int offset, int width) const { return offset >= 0 && offset + width <= size; }

    const char* data;
    int size;
};

QDateTime utc(qint32 seconds)
{
    // Seconds are widened to 64 bits before the multiplication, since 2147483647 times 1000 would
    // overflow 32 bits.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000, Qt::UTC);
}

QString dateTimeText(qint32 seconds)
{
    // A zero, which is what a field past the record's end reads, shows as 1970-01-01 00:00:00.
    return utc(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString timeOfDayText(qint32 seconds)
{
    // For example, 3661 seconds gives 01:01:01; the date is dropped.
    return utc(seconds).toString(QStringLiteral("hh:mm:ss"));
}

// The four plain layouts share bytes 0 to 31; pressure and temperature push the
// heart-rate bytes back by eight, the cadence bytes follow the heart-rate bytes.
QJsonObject plainSummary(const QByteArray& record, bool withPressure, bool withCadence)
{
    const RecordReader r(record);
    QJsonObject o;
    o.insert(QStringLiteral("startTime"), dateTimeText(r.i32(0)));
    o.insert(QStringLiteral("startTimeNoDate"), timeOfDayText(r.i32(0)));
    // Bytes 16 to 19 are not read by any of the four layouts.
    o.insert(QStringLiteral("duration"), r.i32(4));
    o.insert(QStringLiteral("distance"), r.f32(8));
    o.insert(QStringLiteral("speed"), r.f32(12));
    o.insert(QStringLiteral("totalClimb"), r.i32(20));
    o.insert(QStringLiteral("calories"), r.f32(24));
    o.insert(QStringLiteral("steps"), r.i32(28));
    // Heart-rate bytes sit at 32 and 33 without pressure and at 40 and 41 with it. The layouts
    // therefore need 34 bytes, 36 with cadence, 42 with pressure, and 44 with both, cadence then
    // being at 42 and 43.
    int heart = 32;
    if (withPressure) {
        o.insert(QStringLiteral("avgPressure"), r.f32(32));
        o.insert(QStringLiteral("avgTemperature"), r.f32(36));
        heart = 40;
    }
    o.insert(QStringLiteral("avgHeartbeats"), r.u8(heart));
    o.insert(QStringLiteral("maxHeartbeats"), r.u8(heart + 1));
    if (withCadence) {
        o.insert(QStringLiteral("avgStepCadence"), r.u8(heart + 2));
        o.insert(QStringLiteral("highStepCadence"), r.u8(heart + 3));
    }
    return o;
}

// Head (16 or 24 bytes), then three legs each behind its IEI byte, with an
// eight-byte transition after the first and the second leg.
QJsonObject multisportSummary(const QByteArray& record, bool withPressure, bool cadenceLegs)
{
    const RecordReader r(record);
    QJsonObject o;
    o.insert(QStringLiteral("startTime"), dateTimeText(r.i32(0)));
    o.insert(QStringLiteral("startTimeNoDate"), timeOfDayText(r.i32(0)));
    o.insert(QStringLiteral("duration"), r.i32(4));
    o.insert(QStringLiteral("distance"), r.f32(8));
    o.insert(QStringLiteral("calories"), r.f32(12));
    if (withPressure) {
        o.insert(QStringLiteral("avgPressure"), r.f32(16));
        o.insert(QStringLiteral("avgTemperature"), r.f32(20));
    }
    // The head carries the same keys as a plain summary, all set to zero; the per-leg values are
    // only in the leg objects.
    for (const char* key : {"avgHeartbeats", "steps", "totalClimb", "speed", "maxHeartbeats"})
        o.insert(QLatin1String(key), 0);

    // A leg is a plain summary without pressure: 34 bytes, or 36 with cadence, matching the sizes
    // plainSummary reads.
    const int legLength = cadenceLegs ? 36 : 34;
    static const char* const ieiKeys[] = {"firstIEI", "secondIEI", "thirdIEI"};
    static const char* const legKeys[] = {"firstSummary", "secondSummary", "thirdSummary"};
    static const char* const changeStartKeys[] = {"firstChangeStartTime", "secondChangeStartTime"};
    static const char* const changeDurationKeys[] = {"firstChangeDuration", "secondChangeDuration"};
    // Worked offsets without pressure or cadence: leg IEIs at 16, 59 and 102, transitions at 51
    // and 94, end at 137. With both, the IEIs are at 24, 69 and 114 and the end is at 151.
    int offset = withPressure ? 24 : 16;
    for (int leg = 0; leg < 3; ++leg) {
        o.insert(QLatin1String(ieiKeys[leg]), r.u8(offset));
        // A record that ends before a leg gives that leg an empty array, and mid trims a leg that
        // is cut short. Either way the leg decodes with zeros for its missing fields.
        const QByteArray legBytes = offset + 1 < record.size() ? record.mid(offset + 1, legLength) : QByteArray();
        o.insert(QLatin1String(legKeys[leg]), plainSummary(legBytes, false, cadenceLegs));
        offset += 1 + legLength;
        if (leg < 2) {
            // The transition start is shown as time of day only; its duration stays in raw
            // seconds.
            o.insert(QLatin1String(changeStartKeys[leg]), timeOfDayText(r.i32(offset)));
            o.insert(QLatin1String(changeDurationKeys[leg]), r.i32(offset + 4));
            offset += 8;
        }
    }
    return o;
}

} // namespace

QJsonObject SysModRcp::decodeSummary(const QByteArray& record) const
{
    return plainSummary(record, false, false);
}

QJsonObject SysModRcp::decodeSummaryWithPressure(const QByteArray& record) const
{
    return plainSummary(record, true, false);
}

QJsonObject SysModRcp::decodeSummaryWithCadence(const QByteArray& record) const
{
    return plainSummary(record, false, true);
}

QJsonObject SysModRcp::decodeSummaryFull(const QByteArray& record) const
{
    return plainSummary(record, true, true);
}

QJsonObject SysModRcp::decodeMultisportSummary(const QByteArray& record) const
{
    return multisportSummary(record, false, false);
}

QJsonObject SysModRcp::decodeMultisportSummaryWithPressure(const QByteArray& record) const
{
    return multisportSummary(record, true, false);
}

QJsonObject SysModRcp::decodeMultisportSummaryWithCadence(const QByteArray& record) const
{
    return multisportSummary(record, false, true);
}

QJsonObject SysModRcp::decodeMultisportSummaryFull(const QByteArray& record) const
{
    return multisportSummary(record, true, true);
}

QJsonObject SysModRcp::decodeSwimSummary(const QByteArray& record) const
{
    const RecordReader r(record);
    QJsonObject stats;
    // Offsets are not in order. The stroke fields at 20 to 23 and 40 to 48 go into the nested
    // swimStats object, bytes 24 to 35 and 47 are not read, and a full record needs 49 bytes.
    stats.insert(QStringLiteral("strokeCount"), r.u16(20));
    stats.insert(QStringLiteral("avgSwolf"), r.u16(22));
    stats.insert(QStringLiteral("avgStrokeRate"), r.u16(40));
    stats.insert(QStringLiteral("maxStrokeRate"), r.u16(42));
    stats.insert(QStringLiteral("avgStrokeCount"), r.u16(44));
    stats.insert(QStringLiteral("swimStroke"), r.u8(48));
    QJsonObject o;
    o.insert(QStringLiteral("startTime"), dateTimeText(r.i32(0)));
    o.insert(QStringLiteral("duration"), r.i32(4));
    o.insert(QStringLiteral("distance"), r.f32(8));
    o.insert(QStringLiteral("avgPressure"), r.f32(12));
    o.insert(QStringLiteral("avgTemperature"), r.f32(16));
    o.insert(QStringLiteral("calories"), r.f32(36));
    o.insert(QStringLiteral("avgHeartbeats"), r.u8(46));
    o.insert(QStringLiteral("swimStats"), stats);
    o.insert(QStringLiteral("steps"), 0);
    o.insert(QStringLiteral("totalClimb"), 0);
    return o;
}

QJsonObject SysModRcp::decodeSwimLapSummary(const QByteArray& record) const
{
    const RecordReader r(record);
    QJsonObject stats;
    // Lap layout: stroke fields at 12 to 15 and 26 to 32, bytes 24, 25 and 31 unread, 33 bytes in
    // all. avgStrokeCount is always 0 here.
    stats.insert(QStringLiteral("strokeCount"), r.u16(12));
    stats.insert(QStringLiteral("avgSwolf"), r.u16(14));
    stats.insert(QStringLiteral("avgStrokeRate"), r.u16(26));
    stats.insert(QStringLiteral("maxStrokeRate"), r.u16(28));
    stats.insert(QStringLiteral("avgStrokeCount"), 0);
    stats.insert(QStringLiteral("swimStroke"), r.u8(32));
    QJsonObject o;
    o.insert(QStringLiteral("startTime"), dateTimeText(r.i32(0)));
    o.insert(QStringLiteral("startTimeNoDate"), timeOfDayText(r.i32(0)));
    o.insert(QStringLiteral("duration"), r.i32(4));
    o.insert(QStringLiteral("distance"), r.f32(8));
    o.insert(QStringLiteral("speed"), r.f32(16));
    o.insert(QStringLiteral("calories"), r.f32(20));
    o.insert(QStringLiteral("avgHeartbeats"), r.u8(30));
    o.insert(QStringLiteral("swimStats"), stats);
    o.insert(QStringLiteral("steps"), 0);
    return o;
}

QJsonObject SysModRcp::decodeTrackPoint(const QByteArray& record) const
{
    const RecordReader r(record);
    QJsonObject o;
    // The long point is 54 bytes, with y before x as eight-byte doubles. type, gsensorY and
    // gsensorZ are constants, not read from the record.
    o.insert(QStringLiteral("y"), r.f64(0));
    o.insert(QStringLiteral("x"), r.f64(8));
    o.insert(QStringLiteral("timestamp"), r.i32(16));
    o.insert(QStringLiteral("speed"), r.f32(20));
    o.insert(QStringLiteral("elevation"), r.f32(24));
    o.insert(QStringLiteral("heading"), r.i32(28));
    o.insert(QStringLiteral("ecomposs"), r.f32(32));
    o.insert(QStringLiteral("accumulatedDuration"), r.i32(36));
    o.insert(QStringLiteral("accumulatedDistance"), r.f32(40));
    o.insert(QStringLiteral("gsensorX"), r.i32(44));
    o.insert(QStringLiteral("flag"), r.u16(48));
    o.insert(QStringLiteral("lap"), r.u16(50));
    o.insert(QStringLiteral("heartRate"), r.u8(52));
    o.insert(QStringLiteral("valid"), r.u8(53));
    o.insert(QStringLiteral("type"), 200);
    o.insert(QStringLiteral("gsensorY"), 0);
    o.insert(QStringLiteral("gsensorZ"), 0);
    return o;
}

QJsonObject SysModRcp::decodeShortTrackPoint(const QByteArray& record) const
{
    const RecordReader r(record);
    // Byte 25 packs two fields: its top two bits are valid and its low six are flag, so 0xC5 gives
    // valid 3 and flag 5.
    const quint8 packed = r.u8(25);
    QJsonObject o;
    // Coordinates are signed integers in millionths: 31230416 becomes 31.230416.
    o.insert(QStringLiteral("y"), double(r.i32(0)) / 1000000.0);
    o.insert(QStringLiteral("x"), double(r.i32(4)) / 1000000.0);
    o.insert(QStringLiteral("timestamp"), r.i32(8));
    o.insert(QStringLiteral("speed"), r.f32(12));
    o.insert(QStringLiteral("accumulatedDistance"), r.f32(16));
    // Hundredths are rounded through float, so 12345 gives 123.45 as a float, which is
    // 123.44999694824219 once widened.
    o.insert(QStringLiteral("ecomposs"), double(float(double(r.u16(20)) / 100.0)));
    o.insert(QStringLiteral("lap"), r.u16(22));
    o.insert(QStringLiteral("heartRate"), r.u8(24));
    o.insert(QStringLiteral("valid"), packed >> 6);
    o.insert(QStringLiteral("flag"), packed & 0x3F);
    o.insert(QStringLiteral("heading"), r.u8(26));
    // The three-byte counts range from 0 to 16777215. Heading here is a single byte where the long
    // point has four, and elevation is fixed at 0.
    o.insert(QStringLiteral("accumulatedDuration"), qint64(r.u24(27)));
    o.insert(QStringLiteral("gsensorX"), qint64(r.u24(30)));
    o.insert(QStringLiteral("elevation"), 0.0);
    o.insert(QStringLiteral("type"), 200);
    o.insert(QStringLiteral("gsensorY"), 0);
    o.insert(QStringLiteral("gsensorZ"), 0);
    return o;
}

QJsonObject SysModRcp::decodeSleepRecord(const QByteArray& record) const
{
    const RecordReader r(record);
    QJsonObject o;
    // Byte 0 is not read. The score is a two-byte value turned into decimal text, and the time
    // fills bytes 3 to 6, so the record is 7 bytes in all.
    o.insert(QStringLiteral("score"), QString::number(r.u16(1)));
    o.insert(QStringLiteral("timestamp"), dateTimeText(r.i32(3)));
    return o;
}

QJsonObject SysModRcp::decodeDailyRecord(const QByteArray& record) const
{
    const RecordReader r(record);
    QJsonObject o;
    // Byte 0 is not read. Steps, distance and calories are two bytes each, at most 65535, and are
    // sent as decimal text; the time fills bytes 7 to 10.
    o.insert(QStringLiteral("steps"), QString::number(r.u16(1)));
    o.insert(QStringLiteral("distance"), QString::number(r.u16(3)));
    o.insert(QStringLiteral("calories"), QString::number(r.u16(5)));
    o.insert(QStringLiteral("timestamp"), dateTimeText(r.i32(7)));
    return o;
}
