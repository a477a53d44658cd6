/*
 * Encodes JSON activity, lap, track-point and daily records into fixed-size little-endian binary
 * records, and loads, saves, looks up and generates the JSON data set they come from. Each
 * Records:: function picks a layout by record type. It writes fields at fixed offsets through
 * Writer, where unwritten bytes stay zero. For an unknown type it returns an empty array and sets
 * the error. fromJson encodes every record once, purely as validation, before adopting the arrays;
 * the encoded bytes are discarded. generate builds a deterministic synthetic set whose values
 * derive only from indexes and a fixed base time.
 */
#include "DataSet.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>
#include <cstring>

namespace {

// Fixed-size little-endian record writer.
class Writer {
public:
    // The buffer starts zero-filled, so gaps between fields and fields a layout skips read as 0.
    explicit Writer(int length) : m_bytes(length, '\0') {}
    // Keeps the low 8 bits. Wider fields are composed from it low byte first, so negatives come
    // out in two's complement: i32(0, -1) gives FF FF FF FF, and i32(0, 0x12345678) gives 78 56 34
    // 12.
    void u8(int at, qint64 v) { m_bytes[at] = char(v & 0xFF); }
    void u16(int at, qint64 v)
    {
        u8(at, v);
        u8(at + 1, v >> 8);
    }
    void u24(int at, qint64 v)
    {
        u16(at, v);
        u8(at + 2, v >> 16);
    }
    void i32(int at, qint64 v)
    {
        u16(at, v);
        u16(at + 2, v >> 16);
    }
    void f32(int at, double v)
    {
        // Narrowed to float first, then its IEEE bit pattern is stored through i32.
        const float f = float(v);
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        i32(at, bits);
    }
    void f64(int at, double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        // The double's bit pattern goes out as the low 32-bit word, then the high word.
        i32(at, qint64(bits & 0xFFFFFFFFu));
        i32(at + 4, qint64(bits >> 32));
    }
    void bytes(int at, const QByteArray& b) { m_bytes.replace(at, b.size(), b); }
    QByteArray result() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Numeric strings are accepted, so "3.5" gives 3.5; a missing key, a non-number or an unparsable
// string gives 0.
double num(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString().toDouble();
    return v.toDouble(0);
}

qint64 integer(const QJsonObject& o, const char* key)
{
    // Rounds half away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return qint64(std::llround(num(o, key)));
}

// Plain summary layouts: record length, pressure/temperature, cadence.
struct PlainLayout {
    int length;
    bool pressure;
    bool cadence;
};

// 32 bytes of common fields plus two heart-rate bytes make 34; pressure adds 8 (42), cadence adds
// 2 (36), both give 44. Lap types 0x0A and 0x13 share the layouts of 0x08 and 0x0F. Any other type
// returns false and leaves layout untouched.
bool plainLayout(int type, PlainLayout* layout)
{
    switch (type) {
    case 0x08:
    case 0x0A:
        *layout = {34, false, false};
        return true;
    case 0x0D:
        *layout = {42, true, false};
        return true;
    case 0x0F:
    case 0x13:
        *layout = {36, false, true};
        return true;
    case 0x11:
        *layout = {44, true, true};
        return true;
    default:
        return false;
    }
}

QByteArray plainSummary(const QJsonObject& r, const PlainLayout& l)
{
    Writer w(l.length);
    w.i32(0, integer(r, "startTime"));
    w.i32(4, integer(r, "duration"));
    w.f32(8, num(r, "distance"));
    w.f32(12, num(r, "speed"));
    w.i32(16, integer(r, "reserved16"));
    w.i32(20, integer(r, "totalClimb"));
    w.f32(24, num(r, "calories"));
    w.i32(28, integer(r, "steps"));
    // The heart-rate bytes move from 32 to 40 when the pressure block is present; cadence bytes
    // follow them directly.
    int hr = 32;
    if (l.pressure) {
        w.f32(32, num(r, "avgPressure"));
        w.f32(36, num(r, "avgTemperature"));
        hr = 40;
    }
    w.u8(hr, integer(r, "avgHeartbeats"));
    w.u8(hr + 1, integer(r, "maxHeartbeats"));
    if (l.cadence) {
        w.u8(hr + 2, integer(r, "avgStepCadence"));
        w.u8(hr + 3, integer(r, "highStepCadence"));
    }
    return w.result();
}

// Header, then three legs, each one type byte plus a plain summary, with an 8-byte transition
// (start, duration) after each of the first two legs.
QByteArray multisport(const QJsonObject& r, int type)
{
    const bool pressure = type == 0x0E || type == 0x12;
    const bool cadence = type == 0x10 || type == 0x12;
    const int head = pressure ? 24 : 16;
    // The leg layout follows the multisport type's cadence flag, not the leg's type byte, and
    // never has pressure.
    const PlainLayout leg = cadence ? PlainLayout {36, false, true} : PlainLayout {34, false, false};
    // For 0x12, 24 + 3 × 37 + 16 = 151 bytes. For 0x09, 16 + 3 × 35 + 16 + 1 = 138, where the
    // extra last byte stays zero.
    const int length = head + 3 * (1 + leg.length) + 2 * 8 + (type == 0x09 ? 1 : 0);
    Writer w(length);
    w.i32(0, integer(r, "startTime"));
    w.i32(4, integer(r, "duration"));
    w.f32(8, num(r, "distance"));
    w.f32(12, num(r, "calories"));
    if (pressure) {
        w.f32(16, num(r, "avgPressure"));
        w.f32(20, num(r, "avgTemperature"));
    }
    static const char* const ieis[] = {"firstIEI", "secondIEI", "thirdIEI"};
    static const char* const legs[] = {"firstSummary", "secondSummary", "thirdSummary"};
    static const char* const changeStarts[] = {"firstChangeStartTime", "secondChangeStartTime"};
    static const char* const changeDurations[] = {"firstChangeDuration", "secondChangeDuration"};
    int at = head;
    for (int i = 0; i < 3; ++i) {
        w.u8(at, integer(r, ieis[i]));
        w.bytes(at + 1, plainSummary(r.value(QLatin1String(legs[i])).toObject(), leg));
        // With a 16-byte head and 34-byte legs, the type bytes land at 16, 59 and 102 (35 per leg
        // plus 8 per transition).
        at += 1 + leg.length;
        if (i < 2) {
            w.i32(at, integer(r, changeStarts[i]));
            w.i32(at + 4, integer(r, changeDurations[i]));
            at += 8;
        }
    }
    return w.result();
}

// Swim values live in "swimStats" as the decoded records have them; a
// top-level key of the same name is taken when the nested one is absent.
qint64 swimValue(const QJsonObject& r, const char* key)
{
    const QJsonObject stats = r.value(QLatin1String("swimStats")).toObject();
    return stats.contains(QLatin1String(key)) ? integer(stats, key) : integer(r, key);
}

QByteArray swimSummary(const QJsonObject& r)
{
    // Bytes 24 to 35 and byte 47 are never written and stay zero.
    Writer w(49);
    w.i32(0, integer(r, "startTime"));
    w.i32(4, integer(r, "duration"));
    w.f32(8, num(r, "distance"));
    w.f32(12, num(r, "avgPressure"));
    w.f32(16, num(r, "avgTemperature"));
    w.u16(20, swimValue(r, "strokeCount"));
    w.u16(22, swimValue(r, "avgSwolf"));
    w.f32(36, num(r, "calories"));
    w.u16(40, swimValue(r, "avgStrokeRate"));
    w.u16(42, swimValue(r, "maxStrokeRate"));
    w.u16(44, swimValue(r, "avgStrokeCount"));
    w.u8(46, integer(r, "avgHeartbeats"));
    w.u8(48, swimValue(r, "swimStroke"));
    return w.result();
}

QByteArray swimLap(const QJsonObject& r)
{
    // Bytes 24, 25 and 31 are never written and stay zero.
    Writer w(33);
    w.i32(0, integer(r, "startTime"));
    w.i32(4, integer(r, "duration"));
    w.f32(8, num(r, "distance"));
    w.u16(12, swimValue(r, "strokeCount"));
    w.u16(14, swimValue(r, "avgSwolf"));
    w.f32(16, num(r, "speed"));
    w.f32(20, num(r, "calories"));
    w.u16(26, swimValue(r, "avgStrokeRate"));
    w.u16(28, swimValue(r, "maxStrokeRate"));
    w.u8(30, integer(r, "avgHeartbeats"));
    w.u8(32, swimValue(r, "swimStroke"));
    return w.result();
}

QString unknownType(const char* what, int type)
{
    // The type is printed as two hex digits, such as 0x07.
    return QStringLiteral("unknown %1 record type 0x%2").arg(QLatin1String(what)).arg(type, 2, 16, QLatin1Char('0'));
}

} // namespace

namespace Records {

QByteArray summary(const QJsonObject& record, int type, QString* error)
{
    PlainLayout layout;
    // 0x0A and 0x13 are lap types, so they are excluded here although plainLayout knows them.
    // Every known layout is non-empty, which callers rely on as the success test.
    if (type != 0x0A && type != 0x13 && plainLayout(type, &layout))
        return plainSummary(record, layout);
    if (type == 0x09 || type == 0x0E || type == 0x10 || type == 0x12)
        return multisport(record, type);
    if (type == 0x19)
        return swimSummary(record);
    *error = unknownType("summary", type);
    return {};
}

QByteArray lap(const QJsonObject& record, int type, QString* error)
{
    PlainLayout layout;
    // Plain laps reuse the 0x08 and 0x0F layouts under their own type codes.
    if ((type == 0x0A || type == 0x13) && plainLayout(type, &layout))
        return plainSummary(record, layout);
    if (type == 0x1A)
        return swimLap(record);
    *error = unknownType("lap", type);
    return {};
}

QByteArray point(const QJsonObject& r, int type, QString* error)
{
    // Marker types 0xF0 to 0xF4 share the 54-byte layout of 0x0B.
    if (type == 0x0B || (type >= 0xF0 && type <= 0xF4)) {
        Writer w(54);
        w.f64(0, num(r, "y"));
        w.f64(8, num(r, "x"));
        w.i32(16, integer(r, "timestamp"));
        w.f32(20, num(r, "speed"));
        w.f32(24, num(r, "elevation"));
        w.i32(28, integer(r, "heading"));
        w.f32(32, num(r, "ecomposs"));
        w.i32(36, integer(r, "accumulatedDuration"));
        w.f32(40, num(r, "accumulatedDistance"));
        w.i32(44, integer(r, "gsensorX"));
        w.u16(48, integer(r, "flag"));
        w.u16(50, integer(r, "lap"));
        w.u8(52, integer(r, "heartRate"));
        w.u8(53, integer(r, "valid"));
        return w.result();
    }
    if (type == 0x0C || (type >= 0xF5 && type <= 0xF9)) {
        // Compact layout: degrees in millionths, compass in hundredths.
        Writer w(33);
        // Scaled and rounded, so y 47.376887 becomes 47376887 and ecomposs 123.45 becomes 12345.
        w.i32(0, std::llround(num(r, "y") * 1e6));
        w.i32(4, std::llround(num(r, "x") * 1e6));
        w.i32(8, integer(r, "timestamp"));
        w.f32(12, num(r, "speed"));
        w.f32(16, num(r, "accumulatedDistance"));
        w.u16(20, std::llround(num(r, "ecomposs") * 100));
        w.u16(22, integer(r, "lap"));
        w.u8(24, integer(r, "heartRate"));
        // valid fills the top two bits and flag the low six: valid 2 with flag 5 gives 0x85.
        w.u8(25, ((integer(r, "valid") & 3) << 6) | (integer(r, "flag") & 63));
        w.u8(26, integer(r, "heading"));
        // Three-byte fields keep only the low 24 bits, so values above 16777215 wrap.
        w.u24(27, integer(r, "accumulatedDuration"));
        w.u24(30, integer(r, "gsensorX"));
        return w.result();
    }
    *error = unknownType("track point", type);
    return {};
}

QByteArray dailyOrSleep(const QJsonObject& r, int type, QString* error)
{
    // Type 0x04 is an 11-byte steps record and 0x03 a 7-byte score record; both store the
    // timestamp last.
    if (type == 0x04) {
        Writer w(11);
        w.u8(0, integer(r, "reserved"));
        w.u16(1, integer(r, "steps"));
        w.u16(3, integer(r, "distance"));
        w.u16(5, integer(r, "calories"));
        w.i32(7, integer(r, "timestamp"));
        return w.result();
    }
    if (type == 0x03) {
        Writer w(7);
        w.u8(0, integer(r, "reserved"));
        w.u16(1, integer(r, "score"));
        w.i32(3, integer(r, "timestamp"));
        return w.result();
    }
    *error = unknownType("daily", type);
    return {};
}

} // namespace Records

// ---- Load / save -----------------------------------------------------------

bool DataSet::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open data set %1").arg(path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A document that parses but whose root is not an object fails as well.
    if (!doc.isObject()) {
        *error = QStringLiteral("data set %1: %2").arg(path, parseError.errorString());
        return false;
    }
    return fromJson(doc.object(), error);
}

// Nothing is assigned until every record has encoded, so a failed load leaves the previous arrays
// in place. A missing recordType reads as -1 and fails as an unknown type. Missing laps or points
// arrays count as empty.
bool DataSet::fromJson(const QJsonObject& root, QString* error)
{
    const QJsonArray acts = root.value(QLatin1String("activities")).toArray();
    const QJsonArray daily = root.value(QLatin1String("dailyData")).toArray();
    // Encode everything once, so a bad record fails at start, not mid-sync.
    for (int i = 0; i < acts.size(); ++i) {
        const QJsonObject a = acts.at(i).toObject();
        QString e;
        const QString where = QStringLiteral("activity %1: ").arg(i);
        // "time" must be a JSON number because findActivity matches activities by it.
        if (!a.value(QLatin1String("time")).isDouble()) {
            *error = where + QStringLiteral("no numeric \"time\"");
            return false;
        }
        const QJsonObject s = a.value(QLatin1String("summary")).toObject();
        if (Records::summary(s, s.value(QLatin1String("recordType")).toInt(-1), &e).isEmpty()) {
            *error = where + e;
            return false;
        }
        for (const QJsonValue& v : a.value(QLatin1String("laps")).toArray()) {
            const QJsonObject l = v.toObject();
            if (Records::lap(l, l.value(QLatin1String("recordType")).toInt(-1), &e).isEmpty()) {
                *error = where + e;
                return false;
            }
        }
        for (const QJsonValue& v : a.value(QLatin1String("points")).toArray()) {
            const QJsonObject p = v.toObject();
            if (Records::point(p, p.value(QLatin1String("recordType")).toInt(-1), &e).isEmpty()) {
                *error = where + e;
                return false;
            }
        }
    }
    for (int i = 0; i < daily.size(); ++i) {
        const QJsonObject d = daily.at(i).toObject();
        QString e;
        if (Records::dailyOrSleep(d, d.value(QLatin1String("recordType")).toInt(-1), &e).isEmpty()) {
            *error = QStringLiteral("dailyData %1: %2").arg(i).arg(e);
            return false;
        }
    }
    activities = acts;
    dailyData = daily;
    return true;
}

QJsonObject DataSet::toJson() const
{
    return QJsonObject {{QStringLiteral("activities"), activities}, {QStringLiteral("dailyData"), dailyData}};
}

bool DataSet::save(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves the existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// Linear scan for the first activity whose time, truncated to an integer, equals time; returns -1
// when none does.
int DataSet::findActivity(qint64 time) const
{
    for (int i = 0; i < activities.size(); ++i) {
        if (qint64(activities.at(i).toObject().value(QLatin1String("time")).toDouble()) == time)
            return i;
    }
    return -1;
}

// ---- Generator -------------------------------------------------------------

namespace {

// Values derive from seed: seed 3 gives duration 1221, distance 3003.5 and avgHeartbeats 123.
// Pressure and cadence keys are added only where the type's layout writes them.
QJsonObject plainRecord(int type, qint64 start, int seed)
{
    QJsonObject r {
        {"recordType", type},
        {"startTime", double(start)},
        {"duration", 1200 + seed * 7},
        {"distance", 3000.5 + seed},
        {"speed", 2.5 + seed * 0.25},
        {"totalClimb", 10 + seed % 50},
        {"calories", 150.25 + seed},
        {"steps", 2000 + seed * 3},
        {"avgHeartbeats", 120 + seed % 40},
        {"maxHeartbeats", 160 + seed % 40},
    };
    PlainLayout l;
    plainLayout(type, &l);
    if (l.pressure) {
        r.insert("avgPressure", 1013.5 - seed % 10);
        r.insert("avgTemperature", 21.5 + seed % 5);
    }
    if (l.cadence) {
        r.insert("avgStepCadence", 80 + seed % 20);
        r.insert("highStepCadence", 100 + seed % 20);
    }
    return r;
}

// 0x19 summaries get pressure and temperature, 0x1A laps a speed instead. avgStrokeCount is
// nonzero only for summaries.
QJsonObject swimRecord(int type, qint64 start, int seed)
{
    QJsonObject r {
        {"recordType", type},
        {"startTime", double(start)},
        {"duration", 600 + seed},
        {"distance", 400.0 + seed * 25},
        {"calories", 90.5 + seed},
        {"avgHeartbeats", 110 + seed % 30},
        {"swimStats",
         QJsonObject {
             {"swimStroke", seed % 4},
             {"strokeCount", 200 + seed},
             {"avgStrokeRate", 25 + seed % 5},
             {"maxStrokeRate", 35 + seed % 5},
             {"avgStrokeCount", type == 0x19 ? 12 + seed % 3 : 0},
             {"avgSwolf", 40 + seed % 9},
         }},
    };
    if (type == 0x19) {
        r.insert("avgPressure", 1010.0);
        r.insert("avgTemperature", 26.5);
    } else {
        r.insert("speed", 0.75 + seed * 0.125);
    }
    return r;
}

// Legs start 1800 s apart, and each transition starts 60 s before the next leg. From start S,
// transitions fall at S + 1740 and S + 3540, lasting 60 and 61 s. Legs use 0x0F with cadence and
// 0x08 without, matching multisport()'s leg layout. recordType is dropped because the type goes
// into the IEI key.
QJsonObject multisportRecord(int type, qint64 start, int seed)
{
    const bool cadence = type == 0x10 || type == 0x12;
    QJsonObject r {
        {"recordType", type},
        {"startTime", double(start)},
        {"duration", 5400 + seed},
        {"distance", 25000.5 + seed},
        {"calories", 900.75 + seed},
    };
    if (type == 0x0E || type == 0x12) {
        r.insert("avgPressure", 1005.25);
        r.insert("avgTemperature", 18.5);
    }
    static const char* const ieis[] = {"firstIEI", "secondIEI", "thirdIEI"};
    static const char* const legs[] = {"firstSummary", "secondSummary", "thirdSummary"};
    qint64 legStart = start;
    for (int i = 0; i < 3; ++i) {
        r.insert(ieis[i], cadence ? 0x0F : 0x08);
        QJsonObject leg = plainRecord(cadence ? 0x0F : 0x08, legStart, seed + i);
        leg.remove("recordType");
        r.insert(legs[i], leg);
        legStart += 1800;
        if (i < 2) {
            r.insert(i == 0 ? "firstChangeStartTime" : "secondChangeStartTime", double(legStart - 60));
            r.insert(i == 0 ? "firstChangeDuration" : "secondChangeDuration", 60 + i);
        }
    }
    return r;
}

QJsonObject pointRecord(bool compact, int index, int pointCount, int seed, qint64 start)
{
    // Every 25th point closes a lap (marker record types).
    int type = compact ? 0x0C : 0x0B;
    // The marker type cycles every 125 points: index 25 gives 0xF0 (0xF5 compact), 50 gives 0xF1,
    // 125 gives 0xF4, and 150 wraps to 0xF0.
    if (index > 0 && index % 25 == 0)
        type = (compact ? 0xF5 : 0xF0) + (index / 25 - 1) % 5;
    const double y = 47.376887 + index * 0.000125 + seed * 0.01;
    const double x = 8.541694 + index * 0.000250 - seed * 0.01;
    // Compact coordinates are rounded to six decimals to match the millionths encoding; compact
    // ecomposs has two decimals below 360 and heading fits a byte.
    QJsonObject p {
        {"recordType", type},
        {"y", compact ? std::round(y * 1e6) / 1e6 : y},
        {"x", compact ? std::round(x * 1e6) / 1e6 : x},
        {"timestamp", double(start + index)},
        {"speed", 2.5 + (index % 10) * 0.25},
        {"accumulatedDuration", index},
        {"accumulatedDistance", index * 2.5},
        {"gsensorX", index % 1000},
        {"flag", index % 64},
        {"lap", index / 25},
        {"heartRate", 100 + index % 80},
        {"valid", 1 + index % 3},
    };
    if (compact) {
        p.insert("ecomposs", (index * 7 % 36000) / 100.0);
        p.insert("heading", index % 256);
    } else {
        p.insert("elevation", 400.5 + index % 100);
        p.insert("ecomposs", 180.5 + index % 180);
        p.insert("heading", index % 360);
    }
    Q_UNUSED(pointCount);
    return p;
}

} // namespace

DataSet DataSet::generate(int activityCount, int pointsPerActivity)
{
    static const int summaryTypes[] = {0x08, 0x0D, 0x0F, 0x11, 0x19, 0x09, 0x0E, 0x10, 0x12};
    DataSet set;
    const qint64 base = 1700000000; // 2023-11-14 22:13:20 UTC
    for (int i = 0; i < activityCount; ++i) {
        // Nine summary types in turn, so activity 9 repeats the type of activity 0.
        const int type = summaryTypes[i % 9];
        // One activity per day from base.
        const qint64 start = base + qint64(i) * 86400;
        QJsonObject summary;
        int lapType;
        if (type == 0x19) {
            summary = swimRecord(0x19, start, i);
            lapType = 0x1A;
        } else if (type == 0x09 || type == 0x0E || type == 0x10 || type == 0x12) {
            summary = multisportRecord(type, start, i);
            // Laps follow cadence: 0x13 for cadence types, 0x0A otherwise, and 0x1A for swims.
            lapType = (type == 0x10 || type == 0x12) ? 0x13 : 0x0A;
        } else {
            summary = plainRecord(type, start, i);
            lapType = (type == 0x0F || type == 0x11) ? 0x13 : 0x0A;
        }
        QJsonArray laps;
        // Three laps 400 s apart, with seeds i, i + 1 and i + 2.
        for (int l = 0; l < 3; ++l)
            laps.append(lapType == 0x1A ? swimRecord(0x1A, start + l * 400, i + l)
                                        : plainRecord(lapType, start + l * 400, i + l));
        // Odd-indexed activities get compact points.
        const bool compact = (i % 2) == 1;
        QJsonArray points;
        for (int p = 0; p < pointsPerActivity; ++p)
            points.append(pointRecord(compact, p, pointsPerActivity, i, start));
        set.activities.append(QJsonObject {
            {"time", double(start)},
            {"type", 1 + i % 8},
            {"timezone", (20 + i) % 40},
            {"summary", summary},
            {"laps", laps},
            {"points", points},
        });
    }
    // Seven daily step records plus score records on days 0, 2, 4 and 6, eleven in all. Each score
    // record is stamped 3600 s after its day's step record.
    for (int d = 0; d < 7; ++d) {
        set.dailyData.append(QJsonObject {
            {"recordType", 4},
            {"steps", 5000 + d * 123},
            {"distance", 3500 + d * 10},
            {"calories", 250 + d},
            {"timestamp", double(base + d * 86400)},
        });
        if (d % 2 == 0)
            set.dailyData.append(QJsonObject {
                {"recordType", 3},
                {"score", 70 + d},
                {"timestamp", double(base + d * 86400 + 3600)},
            });
    }
    return set;
}
