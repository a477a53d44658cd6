// Upload records of the serial watch drivers, built from records that the data
// module's own decoders make out of bytes written from the protocol's tables.
#include "ActivityRecords.h"
#include "DailyRecords.h"
#include "Globals.h"
#include "ModelTable.h"
#include "RecordBytes.h"
#include "RecordNumbers.h"
#include "SysModRcp.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <limits>

// Registering RecordPlatform lets QTest data columns carry it through QVariant.
Q_DECLARE_METATYPE(RecordPlatform)

namespace {

// 1577880000 is 2020-01-01 12:00:00 UTC; adding 3723 s, which is 1 h 2 min 3 s, gives 13:02:03,
// the start time the expectations show.
const qint32 kNoon = 1577880000 + 3723;   // 2020-01-01 13:02:03 UTC
const qint32 kJuly = 1500000000;          // 2017-07-14 02:40:00 UTC
const int kDataError = 0x20002;

// Tests compare compact JSON text rather than objects, so a number and the same digits as text
// ("1" against 1) count as different, and key order is fixed.
QByteArray text(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray text(const QJsonArray& a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Keeps the list order, so daily upload records compare in the order they were built.
QJsonArray array(const QList<QJsonObject>& list)
{
    QJsonArray a;
    for (const QJsonObject& o : list)
        a.append(o);
    return a;
}

QStringList keys(const QJsonObject& o)
{
    return o.keys();   // sorted, as QJsonObject keeps them
}

// Takes the list by value and returns it sorted, to match the sorted order that keys() gives.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Plain summary layouts: 0x08 (34), 0x0D (42, pressure), 0x0F (36, cadence), 0x11 (44, both).
QByteArray plainBytes(bool pressure, bool cadence, qint32 start, qint32 duration, float distance, float speed,
                      qint32 climb, float calories, qint32 steps, quint8 avgHr, quint8 maxHr, quint8 avgCad = 0,
                      quint8 highCad = 0)
{
    // The two pressure floats at 32 and 36 push the heart-rate bytes from offset 32 to 40; bytes
    // 16 to 19 are never written and keep the fill byte.
    const int heart = pressure ? 40 : 32;
    // 0x5A fills every byte no setter writes, so a value read from an unset offset would not match
    // the expectations.
    Rec r(heart + 2 + (cadence ? 2 : 0), char(0x5A));
    r.i32(0, start).i32(4, duration).f32(8, distance).f32(12, speed).i32(20, climb).f32(24, calories).i32(28, steps);
    // These become avgPressure 1013.25 and avgTemperature -4.5 in the expected stats.
    if (pressure)
        r.f32(32, 1013.25f).f32(36, -4.5f);
    // maxHr is written, yet no expected stats object or lap entry contains a maximum heart rate.
    r.u8(heart, avgHr).u8(heart + 1, maxHr);
    if (cadence)
        r.u8(heart + 2, avgCad).u8(heart + 3, highCad);
    return r.b;
}

// Multisport layouts: where the IEI bytes and the transitions lie in each type.
struct MultisportLayout
{
    // Record type, shown in the row name of multisport_data.
    int type;
    // Total byte count; it equals the last leg's end. For 0x09 the third IEI is at 102 and its
    // 34-byte leg covers 103 to 136, so the length is 138.
    int length;
    bool pressure;
    bool cadenceLegs;
    // Offset of each leg's one-byte IEI; the leg's plain summary starts on the next byte. For 0x09
    // the first leg spans 17 to 50.
    int iei[3];
    // Offset of each transition: an int32 start time, then an int32 duration. For 0x09, 17 + 34
    // gives 51, and 8 bytes later the second IEI sits at 59.
    int change[2];
};
const MultisportLayout kMultisport[] = {
    {0x09, 138, false, false, {16, 59, 102}, {51, 94}},
    {0x0E, 145, true, false, {24, 67, 110}, {59, 102}},
    {0x10, 143, false, true, {16, 61, 106}, {53, 98}},
    {0x12, 151, true, true, {24, 69, 114}, {61, 106}},
};
// Each leg's IEI byte; the expected segment shows it as its subType text ("8", "10", "0").
const quint8 kLegIei[3] = {8, 10, 0};
// The leg distances exercise number formatting: 1000000 prints as "1e+06", 42 as "42" and 0.5 as
// "0.5".
const float kLegDistance[3] = {1000000.0f, 42.0f, 0.5f};

QByteArray multisportBytes(const MultisportLayout& m)
{
    Rec r(m.length, char(0x33));
    // In this layout offset 12 carries what the expected stats show as calories (2000.25), not a
    // speed.
    r.i32(0, kNoon).i32(4, 5000).f32(8, 51.5f).f32(12, 2000.25f);
    if (m.pressure)
        r.f32(16, 1000.5f).f32(20, 21.25f);
    for (int leg = 0; leg < 3; ++leg) {
        r.u8(m.iei[leg], kLegIei[leg]);
        // Leg n starts at kNoon + 1000·n and lasts 1000 + n s, with steps 10·n, heart rate 140 + n
        // and cadence 170 + n / 180 + n; multisportSegments expects the same numbers as text.
        r.put(m.iei[leg] + 1, plainBytes(false, m.cadenceLegs, kNoon + leg * 1000, 1000 + leg, kLegDistance[leg], 1.1f,
                                         3, 100.0f + leg, 10 * leg, quint8(140 + leg), quint8(160 + leg),
                                         quint8(170 + leg), quint8(180 + leg)));
    }
    // The first transition starts at kNoon + 1500, that is 13:27:03, and lasts 95 s; the second
    // starts at kNoon + 2500 (13:43:43) and lasts 120 s.
    r.i32(m.change[0], kNoon + 1500).i32(m.change[0] + 4, 95);
    r.i32(m.change[1], kNoon + 2500).i32(m.change[1] + 4, 120);
    return r.b;
}

// A transition segment has zero speed, heart rate, distance and calories, all as text, and no
// steps key.
QJsonObject transition(const char* subType, const char* start, const char* duration)
{
    return {{"subType", subType}, {"startTime", start}, {"duration", duration}, {"speed", "0"},
            {"avgHeartbeats", "0"}, {"distance", "0"}, {"calories", "0"}};
}

// The legs start 1000 s apart: 13:02:03, then 13:18:43, then 13:35:23. Each transition follows the
// leg before it, as the segment order in multisport shows.
QJsonArray multisportSegments(bool cadence)
{
    const char* starts[3] = {"13:02:03", "13:18:43", "13:35:23"};
    const char* distances[3] = {"1e+06", "42", "0.5"};
    QJsonArray segments;
    for (int leg = 0; leg < 3; ++leg) {
        QJsonObject entry{{"subType", QString::number(kLegIei[leg])},
                          {"startTime", starts[leg]},
                          {"speed", "1.1"},
                          {"duration", QString::number(1000 + leg)},
                          {"avgHeartbeats", QString::number(140 + leg)},
                          {"distance", distances[leg]},
                          {"steps", QString::number(10 * leg)},
                          {"calories", QString::number(100 + leg)}};
        // Cadence texts appear only for layouts whose legs carry cadence bytes (0x10 and 0x12).
        if (cadence) {
            entry.insert("avgStepCadence", QString::number(170 + leg));
            entry.insert("highStepCadence", QString::number(180 + leg));
        }
        segments.append(entry);
        if (leg == 0)
            segments.append(transition("243", "13:27:03", "95"));
        if (leg == 1)
            segments.append(transition("244", "13:43:43", "120"));
    }
    return segments;
}

// A 54-byte point with doubles for latitude and longitude; fullPoint lists what the decoder must
// make of it.
QByteArray fullPointBytes()
{
    return Rec(54)
        .f64(0, 35.6812345678)
        .f64(8, 139.7671234567)
        .i32(16, kNoon)
        .f32(20, 3.5f)
        .f32(24, 12.25f)
        .i32(28, -1)
        .f32(32, 270.5f)
        .i32(36, 3600)
        .f32(40, 1234.5f)
        .i32(44, -7)
        .u16(48, 3)
        .u16(50, 2)
        .u8(52, 150)
        .u8(53, 1)
        .b;
}

QJsonObject fullPoint()
{
    // gsensorY, gsensorZ and type are written at no offset in fullPointBytes, yet the decoded
    // point must hold 0, 0 and 200.
    return {{"y", 35.6812345678}, {"x", 139.7671234567}, {"timestamp", kNoon}, {"speed", 3.5},
            {"elevation", 12.25}, {"heading", -1}, {"ecomposs", 270.5}, {"accumulatedDuration", 3600},
            {"accumulatedDistance", 1234.5}, {"gsensorX", -7}, {"gsensorY", 0}, {"gsensorZ", 0},
            {"flag", 3}, {"lap", 2}, {"heartRate", 150}, {"valid", 1}, {"type", 200}};
}

QByteArray compactPointBytes()
{
    // Coordinates are int32 millionths: 35681234 becomes 35.681234 in compactPoint.
    return Rec(33)
        .i32(0, 35681234)
        .i32(4, 139767123)
        .i32(8, kNoon + 1)
        .f32(12, 3.25f)
        .f32(16, 1240.5f)
        .u16(20, 12345)
        .u16(22, 2)
        .u8(24, 151)
        .u8(25, 0xC5)
        .u8(26, 200)
        .put(27, QByteArray("\x10\x27\x00", 3))
        .put(30, QByteArray("\xFF\xFF\xFF", 3))
        .b;
}

QJsonObject compactPoint()
{
    // ecomposs comes from u16 12345 read as 123.45 in float precision, so the expectation widens
    // 123.45f to double to match the decoder's text exactly.
    return {{"y", 35.681234}, {"x", 139.767123}, {"timestamp", kNoon + 1}, {"speed", 3.25},
            {"elevation", 0}, {"heading", 200}, {"ecomposs", double(123.45f)}, {"accumulatedDuration", 10000},
            {"accumulatedDistance", 1240.5}, {"gsensorX", 16777215}, {"gsensorY", 0}, {"gsensorZ", 0},
            {"flag", 5}, {"lap", 2}, {"heartRate", 151}, {"valid", 3}, {"type", 200}};
}

QByteArray headerPayload(qint32 start, quint8 type, quint8 zone)
{
    // A 12-byte list-entry payload with the start at 6, the activity type at 10 and the zone index
    // at 11; the first six bytes are fixed.
    return Rec(12).u8(0, 0x11).u8(1, 0x18).u8(2, 9).u8(3, 0x31).u8(4, 0xFF).u8(5, 0x06).i32(6, start).u8(10, type)
        .u8(11, zone).b;
}

QJsonObject dailyRecordExpected(int i)
{
    // Record i is stamped kJuly + i·3600, shown in UTC as hour 02 + i; the "0%1" template holds
    // only while that hour stays a single digit, that is for i up to 7.
    return {{"steps", QString::number(10000 + i)}, {"distance", QString::number(7500 + i)},
            {"calories", QString::number(320 + i)}, {"timestamp", QStringLiteral("2017-07-14 0%1:40:00").arg(2 + i)}};
}

QJsonObject sleepRecordExpected(int i)
{
    // Sleep record i is stamped kJuly + i·600, which gives minute 40 + 10i; the text is only valid
    // for i of 0 or 1, the most that the tests use.
    return {{"score", QString::number(85 + i)}, {"timestamp", QStringLiteral("2017-07-14 02:%1:00").arg(40 + 10 * i)}};
}

// Passed through the data column as an int; it chooses which ActivityRecords call incompleteInput
// makes.
enum class Step { Summary, Lap, Multisport };

// What the service receives of the list entry of headerPayload(kJuly, 5, 20).
QJsonObject postedHeader(const QString& sourceName)
{
    // The timezone comes from the Globals name table at index 20, the zone byte; ownerGID is the
    // number form of the gid text set in initTestCase, and sourceID is the start time as decimal
    // text.
    return {{"title", ""},
            {"description", ""},
            {"timezone", Globals::instance()->timezoneNames.at(20)},
            {"visibility", 0},
            {"typeID", 5},
            {"ownerGID", 123456789012LL},
            {"sourceName", sourceName},
            {"sourceID", "1500000000"},
            {"nmeaVer", "2"}};
}

// Sorted so it compares directly with keys() of an assembled upload.
const QStringList kActivityUploadKeys = sorted({"title", "description", "timezone", "visibility", "typeID",
                                                "ownerGID", "sourceName", "sourceID", "nmeaVer", "stats",
                                                "lapStatsData", "gpsData"});

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

    SysModRcp rcp;

    // Builds n 11-byte daily records: byte 0 is fill, steps, distance and calories are u16 values
    // at 1, 3 and 5, and the time sits at 7, one hour apart; these match dailyRecordExpected.
    QJsonArray decodedDaily(int n) const
    {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(rcp.decodeDailyRecord(Rec(11, char(0x99))
                                               .u16(1, quint16(10000 + i))
                                               .u16(3, quint16(7500 + i))
                                               .u16(5, quint16(320 + i))
                                               .i32(7, kJuly + i * 3600)
                                               .b));
        return a;
    }

    // Builds n 7-byte sleep records: the score is at 1 and the time at 3, ten minutes apart,
    // matching sleepRecordExpected.
    QJsonArray decodedSleep(int n) const
    {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(rcp.decodeSleepRecord(Rec(7, char(0x99)).u16(1, quint16(85 + i)).i32(3, kJuly + i * 600).b));
        return a;
    }

    QJsonObject queuedHeader(const RecordPlatform& platform) const
    {
        // Every activity test starts from this queued record: a list entry for kJuly, type 5 and
        // zone 20, then wrapped for the given platform.
        return ActivityRecords::activityRecord(SysModRcp::buildActivityHeader(headerPayload(kJuly, 5, 20)), platform);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Record times must not depend on the computer's zone: run away from UTC.
        qputenv("TZ", "IST-5:30");
        tzset();
        // This must be set before any header is built, since postedHeader expects it back as the
        // number ownerGID.
        Globals::instance()->gid = QStringLiteral("123456789012");
    }

    // numberText rows follow the %g rules with six significant digits: 999999.5 rounds up to
    // 1e+06, 1e-4 stays fixed, 1e-5 turns to an exponent, and 2.7f widened to double still prints
    // "2.7". Anything that is not a number gives "0".
    void numberTexts_data()
    {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number: six digits") << false << QJsonValue(12.345678) << "12.3457";
        QTest::newRow("number: whole") << false << QJsonValue(100.0) << "100";
        QTest::newRow("number: half") << false << QJsonValue(0.5) << "0.5";
        QTest::newRow("number: million") << false << QJsonValue(1000000) << "1e+06";
        QTest::newRow("number: marathon") << false << QJsonValue(42195) << "42195";
        QTest::newRow("number: rounds up to a million") << false << QJsonValue(999999.5) << "1e+06";
        QTest::newRow("number: large") << false << QJsonValue(1234567.0) << "1.23457e+06";
        QTest::newRow("number: small") << false << QJsonValue(0.1234567) << "0.123457";
        QTest::newRow("number: 1e-4 stays fixed") << false << QJsonValue(0.0001) << "0.0001";
        QTest::newRow("number: 1e-5 is exponent") << false << QJsonValue(0.00001) << "1e-05";
        QTest::newRow("number: negative") << false << QJsonValue(-3.25) << "-3.25";
        QTest::newRow("number: zero") << false << QJsonValue(0) << "0";
        QTest::newRow("number: float 2.7") << false << QJsonValue(double(2.7f)) << "2.7";
        QTest::newRow("number: float 2.54") << false << QJsonValue(double(2.54f)) << "2.54";
        QTest::newRow("number: float 1.1") << false << QJsonValue(double(1.1f)) << "1.1";
        QTest::newRow("number: cadence") << false << QJsonValue(85.0) << "85";
        QTest::newRow("number: text") << false << QJsonValue("12.5") << "0";
        QTest::newRow("number: null") << false << QJsonValue(QJsonValue::Null) << "0";
        QTest::newRow("number: bool") << false << QJsonValue(true) << "0";
        QTest::newRow("number: object") << false << QJsonValue(QJsonObject{{"a", 1}}) << "0";
        // integerText accepts only whole numbers within the 32-bit range; anything else, including
        // text holding digits, gives "0".
        QTest::newRow("integer: whole") << true << QJsonValue(95) << "95";
        QTest::newRow("integer: negative") << true << QJsonValue(-1) << "-1";
        QTest::newRow("integer: int max") << true << QJsonValue(2147483647) << "2147483647";
        QTest::newRow("integer: int min") << true << QJsonValue(qint64(-2147483648LL)) << "-2147483648";
        // One past INT_MAX gives "0" instead of wrapping to a negative value.
        QTest::newRow("integer: beyond 32 bits") << true << QJsonValue(2147483648.0) << "0";
        QTest::newRow("integer: huge") << true << QJsonValue(1e300) << "0";
        QTest::newRow("integer: fraction") << true << QJsonValue(2.5) << "0";
        QTest::newRow("integer: text") << true << QJsonValue("7") << "0";
        QTest::newRow("integer: null") << true << QJsonValue(QJsonValue::Null) << "0";
        QTest::newRow("integer: undefined") << true << QJsonValue(QJsonValue::Undefined) << "0";
        QTest::newRow("integer: bool") << true << QJsonValue(true) << "0";
    }

    void numberTexts()
    {
        QFETCH(bool, integer);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(integer ? RecordNumbers::integerText(value) : RecordNumbers::numberText(value), expected);
    }

    // Generic models report TSxxx source names but keep their family's log prefix; only the
    // TessorArda rows put sourceName at the top and use a daily log without a time.
    void platformPerModel_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<bool>("sourceNameAtTop");
        QTest::addColumn<QString>("logPrefix");
        QTest::addColumn<bool>("dailyLogWithTime");
        QTest::newRow("TessorArda") << 1 << "TessorArda" << true << "TessorArda" << false;
        QTest::newRow("TessorArdaGeneric") << 10 << "TS002" << true << "TessorArda" << false;
        QTest::newRow("TessorBrio") << 3 << "TessorBrio" << false << "TessorBrio" << true;
        QTest::newRow("KavrelPilot") << 8 << "KavrelPilot" << false << "TessorBrio" << true;
        QTest::newRow("TessorBrioGeneric") << 9 << "TS003" << false << "TessorBrio" << true;
        QTest::newRow("TessorCiva") << 4 << "TessorCiva" << false << "TessorCiva" << true;
        QTest::newRow("VelaWatch") << 6 << "VelaWatch" << false << "VelaWatch" << true;
        QTest::newRow("TessorCivaPlus") << 7 << "TessorCivaPlus" << false << "TessorCivaPlus" << true;
        QTest::newRow("TessorCivaGeneric") << 11 << "TS005" << false << "TessorCivaGeneric" << true;
        QTest::newRow("TessorCivaPlusGeneric") << 12 << "TS001" << false << "TessorCivaPlusGeneric" << true;
        QTest::newRow("VelaWatchGeneric") << 13 << "TS004" << false << "VelaWatchGeneric" << true;
    }

    void platformPerModel()
    {
        QFETCH(int, deviceType);
        QFETCH(QString, sourceName);
        QFETCH(bool, sourceNameAtTop);
        QFETCH(QString, logPrefix);
        QFETCH(bool, dailyLogWithTime);
        const ModelInfo* model = ModelTable::byType(deviceType);
        // A null model fails here before the dereference on the next line.
        QVERIFY(model);
        const RecordPlatform platform = RecordPlatform::forModel(*model);
        QCOMPARE(platform.sourceName, sourceName);
        QCOMPARE(platform.dailySourceNameAtTop, sourceNameAtTop);
        QCOMPARE(platform.logPrefix, logPrefix);
        QCOMPARE(platform.dailyLogWithTime, dailyLogWithTime);
    }

    void listEntry_data()
    {
        QTest::addColumn<RecordPlatform>("platform");
        QTest::addColumn<QString>("sourceName");
        QTest::newRow("TessorArda") << RecordPlatform::arda() << "TessorArda";
        QTest::newRow("TessorArdaGeneric") << RecordPlatform::arda("TS002") << "TS002";
        QTest::newRow("TessorBrio") << RecordPlatform::brio() << "TessorBrio";
        QTest::newRow("KavrelPilot") << RecordPlatform::brio("KavrelPilot") << "KavrelPilot";
        QTest::newRow("TessorCiva") << RecordPlatform::civa() << "TessorCiva";
        QTest::newRow("VelaWatch") << RecordPlatform::civa("VelaWatch", "VelaWatch") << "VelaWatch";
    }

    // The data module names every header "TessorArda"; the queued record names the model.
    void listEntry()
    {
        QFETCH(RecordPlatform, platform);
        QFETCH(QString, sourceName);
        // The queued record adds Time, timezoneValue and uploadType to what is posted; uploadCopy
        // shows these three dropped again from the upload copy.
        QJsonObject expected = postedHeader(sourceName);
        expected.insert("Time", kJuly);
        expected.insert("timezoneValue", 20);
        expected.insert("uploadType", "activity");
        QCOMPARE(text(queuedHeader(platform)), text(expected));
    }

    void summaryStats_data()
    {
        QTest::addColumn<QJsonObject>("summary");
        QTest::addColumn<QJsonObject>("stats");
        // The bytes below also carry a speed of 12.345678 and a maximum heart rate of 180; neither
        // may appear in this expectation.
        const QJsonObject base{{"startTime", "2020-01-01 13:02:03"}, {"duration", 3600}, {"distance", 5000.5},
                               {"avgHeartbeats", 150}, {"calories", 123.5}, {"steps", 1000}, {"totalClimb", 25}};
        QJsonObject pressure = base;
        pressure.insert("avgPressure", 1013.25);
        pressure.insert("avgTemperature", -4.5);
        QJsonObject cadence = base;
        cadence.insert("avgStepCadence", 170);
        cadence.insert("highStepCadence", 185);
        QJsonObject full = pressure;
        full.insert("avgStepCadence", 170);
        full.insert("highStepCadence", 185);
        auto bytes = [](bool p, bool c) {
            return plainBytes(p, c, kNoon, 3600, 5000.5f, 12.345678f, 25, 123.5f, 1000, 150, 180, 170, 185);
        };
        QTest::newRow("0x08") << rcp.decodeSummary(bytes(false, false)) << base;
        QTest::newRow("0x0D") << rcp.decodeSummaryWithPressure(bytes(true, false)) << pressure;
        QTest::newRow("0x0F") << rcp.decodeSummaryWithCadence(bytes(false, true)) << cadence;
        QTest::newRow("0x11") << rcp.decodeSummaryFull(bytes(true, true)) << full;

        // In the 49-byte swim summary, bytes 24 to 35 and 47 are never written and keep the 0xCC
        // fill.
        const QByteArray swim = Rec(49, char(0xCC))
                                    .i32(0, kNoon)
                                    .i32(4, 1800)
                                    .f32(8, 1500.0f)
                                    .f32(12, 1009.5f)
                                    .f32(16, 26.5f)
                                    .u16(20, 640)
                                    .u16(22, 38)
                                    .f32(36, 410.25f)
                                    .u16(40, 30)
                                    .u16(42, 34)
                                    .u16(44, 16)
                                    .u8(46, 128)
                                    .u8(48, 1)
                                    .b;
        const QJsonObject swimStats{{"swimStroke", 1}, {"strokeCount", 640}, {"avgStrokeRate", 30},
                                    {"maxStrokeRate", 34}, {"avgStrokeCount", 16}, {"avgSwolf", 38}};
        // steps and totalClimb are 0 with no bytes behind them, and the swim values go in a nested
        // swimStats object.
        QTest::newRow("0x19 swim") << rcp.decodeSwimSummary(swim)
                                   << QJsonObject{{"startTime", "2020-01-01 13:02:03"}, {"duration", 1800},
                                                  {"distance", 1500}, {"avgHeartbeats", 128}, {"calories", 410.25},
                                                  {"steps", 0}, {"totalClimb", 0}, {"avgPressure", 1009.5},
                                                  {"avgTemperature", 26.5}, {"swimStats", swimStats}};
    }

    // "stats" keeps the summary's JSON types; speed, maxHeartbeats and
    // startTimeNoDate never go in.
    void summaryStats()
    {
        QFETCH(QJsonObject, summary);
        QFETCH(QJsonObject, stats);
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        // A stale "stats" object is planted first, to show that applySummary replaces it whole
        // rather than merging into it.
        head.insert("stats", QJsonObject{{"old", 1}});
        const RecordStep step = ActivityRecords::applySummary(head, summary);
        QVERIFY(step.ok);
        QCOMPARE(text(head.value("stats").toObject()), text(stats));
        // A summary never creates the lap array; that is left to appendLap and closeLaps.
        QVERIFY(!head.contains("lapStatsData"));
    }

    // A key whose value is null still counts as present, so it passes the completeness check and
    // is copied into "stats" as null.
    void summaryNullValueIsCopied()
    {
        QJsonObject summary = rcp.decodeSummary(plainBytes(false, false, kNoon, 60, 1.0f, 1.0f, 0, 1.0f, 1, 100, 120));
        summary.insert("totalClimb", QJsonValue::Null);
        QJsonObject head;
        QVERIFY(ActivityRecords::applySummary(head, summary).ok);
        const QJsonObject stats = head.value("stats").toObject();
        QVERIFY(stats.contains("totalClimb"));
        QVERIFY(stats.value("totalClimb").isNull());
    }

    // A lap entry holds text only, with the time of day and no date; 0x0A and 0x13 laps are
    // decoded with the summary decoders.
    void lapEntries_data()
    {
        QTest::addColumn<QJsonObject>("lap");
        QTest::addColumn<QJsonObject>("entry");
        QTest::newRow("0x0A")
            << rcp.decodeSummary(plainBytes(false, false, kNoon, 605, 1000000.0f, 12.345678f, 7, 42195.0f, 1234, 141, 170))
            << QJsonObject{{"startTime", "13:02:03"}, {"speed", "12.3457"}, {"duration", "605"},
                           {"avgHeartbeats", "141"}, {"distance", "1e+06"}, {"steps", "1234"}, {"calories", "42195"}};
        QTest::newRow("0x13")
            << rcp.decodeSummaryWithCadence(plainBytes(false, true, kNoon + 60, 300, 1000.0f, 2.7f, 2, 55.5f, 810, 155,
                                                       171, 172, 186))
            << QJsonObject{{"startTime", "13:03:03"}, {"speed", "2.7"}, {"duration", "300"},
                           {"avgHeartbeats", "155"}, {"distance", "1000"}, {"steps", "810"}, {"calories", "55.5"},
                           {"avgStepCadence", "172"}, {"highStepCadence", "186"}};
        // The swim lap writes no avgStrokeCount, yet the entry expects 0; the swimStats values
        // stay numbers inside an otherwise all-text entry.
        const QByteArray swimLap = Rec(33, char(0xCC))
                                       .i32(0, kNoon + 60)
                                       .i32(4, 45)
                                       .f32(8, 50.0f)
                                       .u16(12, 20)
                                       .u16(14, 35)
                                       .f32(16, 1.1f)
                                       .f32(20, 7.25f)
                                       .u16(26, 30)
                                       .u16(28, 33)
                                       .u8(30, 120)
                                       .u8(32, 2)
                                       .b;
        QTest::newRow("0x1A swim")
            << rcp.decodeSwimLapSummary(swimLap)
            << QJsonObject{{"startTime", "13:03:03"}, {"speed", "1.1"}, {"duration", "45"}, {"avgHeartbeats", "120"},
                           {"distance", "50"}, {"steps", "0"}, {"calories", "7.25"},
                           {"swimStats", QJsonObject{{"swimStroke", 2}, {"strokeCount", 20}, {"avgStrokeRate", 30},
                                                     {"maxStrokeRate", 33}, {"avgStrokeCount", 0}, {"avgSwolf", 35}}}};
        // duration 2.5 gives "0", so duration goes through integerText; steps as text and a null
        // speed also become "0".
        QJsonObject odd = rcp.decodeSummary(plainBytes(false, false, kNoon, 605, 1.0f, 1.0f, 7, 1.0f, 1234, 141, 170));
        odd.insert("duration", 2.5);
        odd.insert("steps", "1234");
        odd.insert("speed", QJsonValue::Null);
        QTest::newRow("values of other types")
            << odd
            << QJsonObject{{"startTime", "13:02:03"}, {"speed", "0"}, {"duration", "0"}, {"avgHeartbeats", "141"},
                           {"distance", "1"}, {"steps", "0"}, {"calories", "1"}};
    }

    void lapEntries()
    {
        QFETCH(QJsonObject, lap);
        QFETCH(QJsonObject, entry);
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        QVERIFY(ActivityRecords::appendLap(head, lap).ok);
        QCOMPARE(text(head.value("lapStatsData").toArray()), text(QJsonArray{entry}));
    }

    void lapSequenceAndCount()
    {
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        QJsonArray expected;
        for (int i = 0; i < 3; ++i) {
            // Lap i starts at kNoon + i, so the expected times run 13:02:03 to 13:02:05.
            const QJsonObject lap =
                rcp.decodeSummary(plainBytes(false, false, kNoon + i, 100 + i, 1.0f, 1.0f, 0, 1.0f, i, 100, 120));
            QVERIFY(ActivityRecords::appendLap(head, lap).ok);
            expected.append(QJsonObject{{"startTime", QStringLiteral("13:02:0%1").arg(3 + i)}, {"speed", "1"},
                                        {"duration", QString::number(100 + i)}, {"avgHeartbeats", "100"},
                                        {"distance", "1"}, {"steps", QString::number(i)}, {"calories", "1"}});
        }
        // closeLaps returns the number of appended laps and keeps them in the order they were
        // appended.
        QCOMPARE(ActivityRecords::closeLaps(head), 3);
        QCOMPARE(text(head.value("lapStatsData").toArray()), text(expected));
    }

    void noLapsLeaveNull()
    {
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        // With no laps, closeLaps returns 0 and leaves lapStatsData present but null.
        QCOMPARE(ActivityRecords::closeLaps(head), 0);
        QVERIFY(head.contains("lapStatsData"));
        QVERIFY(head.value("lapStatsData").isNull());

        // A lap after that finds no array.
        const QJsonObject before = head;
        const RecordStep step = ActivityRecords::appendLap(
            head, rcp.decodeSummary(plainBytes(false, false, kNoon, 1, 1.0f, 1.0f, 0, 1.0f, 1, 100, 120)));
        QVERIFY(!step.ok);
        QCOMPARE(step.errorCode, kDataError);
        QCOMPARE(step.errorText, QStringLiteral("Laps data is not a array."));
        // A failed append must leave the head exactly as it was.
        QCOMPARE(head, before);
    }

    void multisport_data()
    {
        QTest::addColumn<QJsonObject>("summary");
        QTest::addColumn<QJsonObject>("stats");
        QTest::addColumn<QJsonArray>("segments");
        using Decode = QJsonObject (SysModRcp::*)(const QByteArray&) const;
        const Decode decoders[] = {&SysModRcp::decodeMultisportSummary, &SysModRcp::decodeMultisportSummaryWithPressure,
                                   &SysModRcp::decodeMultisportSummaryWithCadence,
                                   &SysModRcp::decodeMultisportSummaryFull};
        for (int i = 0; i < 4; ++i) {
            const MultisportLayout& m = kMultisport[i];
            // The top-level stats expect zero heart rate, steps and climb for every layout.
            QJsonObject stats{{"startTime", "2020-01-01 13:02:03"}, {"duration", 5000}, {"distance", 51.5},
                              {"avgHeartbeats", 0}, {"calories", 2000.25}, {"steps", 0}, {"totalClimb", 0}};
            if (m.pressure) {
                stats.insert("avgPressure", 1000.5);
                stats.insert("avgTemperature", 21.25);
            }
            // The type prints as two lowercase hex digits, so 0x0E gives the row name "0x0e".
            QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(m.type, 2, 16, QChar('0'))))
                << (rcp.*decoders[i])(multisportBytes(m)) << stats << multisportSegments(m.cadenceLegs);
        }
    }

    // Five segments leg, 243, leg, 244, leg; every segment value is text, "stats"
    // keeps numbers; a second summary replaces both members.
    void multisport()
    {
        QFETCH(QJsonObject, summary);
        QFETCH(QJsonObject, stats);
        QFETCH(QJsonArray, segments);
        QJsonObject head = queuedHeader(RecordPlatform::civa());
        // An old lap array is planted to show that the segments replace it.
        head.insert("lapStatsData", QJsonArray{QJsonObject{{"old", 1}}});
        QVERIFY(ActivityRecords::applyMultisport(head, summary).ok);
        QCOMPARE(text(head.value("stats").toObject()), text(stats));
        QCOMPARE(text(head.value("lapStatsData").toArray()), text(segments));
    }

    // Each required key gets one row that removes only that key from an otherwise complete input:
    // 7 + 7 + 17 = 31 rows.
    void incompleteInput_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QString>("errorText");
        const QJsonObject summary =
            rcp.decodeSummary(plainBytes(false, false, kNoon, 60, 1.0f, 1.0f, 0, 1.0f, 1, 100, 120));
        const QJsonObject multisport = rcp.decodeMultisportSummary(multisportBytes(kMultisport[0]));
        const struct
        {
            Step step;
            const char* name;
            QJsonObject complete;
            QStringList required;
            QString text;
        } cases[] = {
            {Step::Summary, "summary", summary,
             {"startTime", "duration", "distance", "avgHeartbeats", "calories", "steps", "totalClimb"},
             "Lose data in activity summary"},
            {Step::Lap, "lap", summary,
             {"startTimeNoDate", "speed", "duration", "avgHeartbeats", "distance", "steps", "calories"},
             "Lose data in activity laps"},
            {Step::Multisport, "multisport", multisport,
             {"startTime", "duration", "distance", "avgHeartbeats", "calories", "steps", "totalClimb", "firstIEI",
              "firstSummary", "firstChangeStartTime", "firstChangeDuration", "secondIEI", "secondSummary",
              "secondChangeStartTime", "secondChangeDuration", "thirdIEI", "thirdSummary"},
             "Lose data in activity triathlon summary"},
        };
        for (const auto& c : cases) {
            for (const QString& key : c.required) {
                // A fresh copy per key, so exactly one key is missing from each row.
                QJsonObject input = c.complete;
                input.remove(key);
                QTest::newRow(qPrintable(QStringLiteral("%1 without %2").arg(c.name, key)))
                    << int(c.step) << input << c.text;
            }
        }
    }

    // A missing key is a data error that leaves the head record as it was.
    void incompleteInput()
    {
        QFETCH(int, step);
        QFETCH(QJsonObject, input);
        QFETCH(QString, errorText);
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        const QJsonObject before = head;
        RecordStep result;
        switch (Step(step)) {
        case Step::Summary:
            result = ActivityRecords::applySummary(head, input);
            break;
        case Step::Lap:
            result = ActivityRecords::appendLap(head, input);
            break;
        case Step::Multisport:
            result = ActivityRecords::applyMultisport(head, input);
            break;
        }
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode, kDataError);
        QCOMPARE(result.errorText, errorText);
        QCOMPARE(head, before);
    }

    void multisportIncompleteLeg_data()
    {
        QTest::addColumn<QString>("leg");
        QTest::addColumn<QJsonValue>("value");
        // The second leg's decoded summary minus its steps, so that only that one key is absent.
        QJsonObject noSteps = rcp.decodeMultisportSummary(multisportBytes(kMultisport[0])).value("secondSummary").toObject();
        noSteps.remove("steps");
        QTest::newRow("second leg without steps") << "secondSummary" << QJsonValue(noSteps);
        QTest::newRow("first leg not an object") << "firstSummary" << QJsonValue(5);
        QTest::newRow("third leg empty") << "thirdSummary" << QJsonValue(QJsonObject());
    }

    // The leg's own failure: empty text, "stats" stays written, no "lapStatsData".
    void multisportIncompleteLeg()
    {
        QFETCH(QString, leg);
        QFETCH(QJsonValue, value);
        // A complete decoded summary with one leg replaced, so only that leg can be at fault.
        QJsonObject summary = rcp.decodeMultisportSummary(multisportBytes(kMultisport[0]));
        summary.insert(leg, value);
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        const RecordStep step = ActivityRecords::applyMultisport(head, summary);
        QVERIFY(!step.ok);
        QCOMPARE(step.errorCode, kDataError);
        QCOMPARE(step.errorText, QString());
        QVERIFY(head.contains("stats"));
        QVERIFY(!head.contains("lapStatsData"));
    }

    // Both point layouts travel in "gpsData" exactly as decoded: seventeen numbers each.
    void trackPoints()
    {
        const QJsonObject full = rcp.decodeTrackPoint(fullPointBytes());
        const QJsonObject compact = rcp.decodeShortTrackPoint(compactPointBytes());
        QJsonObject head = queuedHeader(RecordPlatform::brio());
        // An old gpsData array is planted to show that setTrack replaces it.
        head.insert("gpsData", QJsonArray{QJsonObject{{"old", 1}}});
        ActivityRecords::setTrack(head, QJsonArray{full, compact});
        const QJsonArray track = head.value("gpsData").toArray();
        QCOMPARE(text(track), text(QJsonArray{fullPoint(), compactPoint()}));
        for (const QJsonValue& point : track) {
            QCOMPARE(point.toObject().size(), 17);
            for (const QJsonValue& value : point.toObject())
                QVERIFY(value.isDouble());
        }
    }

    // Only an exact lowercase uploadType selects an action; an unknown or missing type gives 0 and
    // an empty record.
    void uploadCopy_data()
    {
        QTest::addColumn<QJsonObject>("queued");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("keys");
        const QJsonObject activity = queuedHeader(RecordPlatform::brio());
        // The activity copy drops the queue-only keys Time, timezoneValue and uploadType.
        QTest::newRow("activity") << activity << 61
                                  << sorted({"title", "description", "timezone", "visibility", "typeID", "ownerGID",
                                             "sourceName", "sourceID", "nmeaVer"});
        const QJsonArray one = decodedDaily(1);
        QTest::newRow("daily") << DailyRecords::uploadRecord(DailyRecords::Kind::Daily, one, "7", RecordPlatform::civa())
                               << 69 << QStringList{"inputData"};
        // For TessorArda the sleep copy also keeps the top-level sourceName.
        QTest::newRow("sleep") << DailyRecords::uploadRecord(DailyRecords::Kind::Sleep, one, "7", RecordPlatform::arda())
                               << 72 << QStringList{"inputData", "sourceName"};
        QJsonObject wrongCase = activity;
        wrongCase.insert("uploadType", "Activity");
        QTest::newRow("type is case-sensitive") << wrongCase << 0 << QStringList();
        QJsonObject none = activity;
        none.remove("uploadType");
        QTest::newRow("no type") << none << 0 << QStringList();
    }

    void uploadCopy()
    {
        QFETCH(QJsonObject, queued);
        QFETCH(int, action);
        QFETCH(QStringList, keys);
        const ActivityRecords::Upload upload = ActivityRecords::uploadRecord(queued);
        QCOMPARE(upload.action, action);
        QCOMPARE(::keys(upload.record), keys);
        // Each kept key carries the queued value unchanged.
        for (const QString& key : keys)
            QCOMPARE(upload.record.value(key), queued.value(key));
    }

    // Only an activity at the head of the queue gives a time, taken from its Time; a daily record
    // at the head gives empty text even when an activity follows it.
    void failedAt_data()
    {
        QTest::addColumn<QJsonArray>("queue");
        QTest::addColumn<QString>("expected");
        const QJsonObject activity = queuedHeader(RecordPlatform::brio());
        QJsonObject early = activity;
        early.insert("Time", -1);
        const QJsonObject daily =
            DailyRecords::uploadRecord(DailyRecords::Kind::Daily, decodedDaily(1), "7", RecordPlatform::brio());
        QTest::newRow("empty queue") << QJsonArray() << QString();
        QTest::newRow("activity at the head") << QJsonArray{activity, daily} << "2017-07-14 02:40:00";
        // A Time of -1 prints one second before the epoch.
        QTest::newRow("before 1970") << QJsonArray{early} << "1969-12-31 23:59:59";
        QTest::newRow("daily record at the head") << QJsonArray{daily, activity} << QString();
    }

    void failedAt()
    {
        QFETCH(QJsonArray, queue);
        QFETCH(QString, expected);
        QList<QJsonObject> list;
        for (const QJsonValue& v : queue)
            list.append(v.toObject());
        QCOMPARE(ActivityRecords::failedAtText(list), expected);
    }

    // A whole single-sport activity as the service receives it.
    void assembledActivity()
    {
        ActivityRecords::ActivityParts parts;
        parts.listEntry = SysModRcp::buildActivityHeader(headerPayload(kJuly, 5, 20));
        parts.summary = rcp.decodeSummaryWithCadence(
            plainBytes(false, true, kNoon, 600, 2000.0f, 3.5f, 4, 80.0f, 900, 140, 160, 170, 180));
        parts.laps = {rcp.decodeSummaryWithCadence(
            plainBytes(false, true, kNoon, 600, 2000.0f, 3.5f, 4, 80.0f, 900, 140, 160, 170, 180))};
        parts.points = QJsonArray{rcp.decodeTrackPoint(fullPointBytes()), rcp.decodeShortTrackPoint(compactPointBytes())};
        const ActivityRecords::AssembledActivity a =
            ActivityRecords::assembleActivity(parts, RecordPlatform::civa("TessorCivaPlus", "TessorCivaPlus"));
        QVERIFY(a.step.ok);
        QJsonObject expected = postedHeader("TessorCivaPlus");
        expected.insert("stats", QJsonObject{{"startTime", "2020-01-01 13:02:03"}, {"duration", 600}, {"distance", 2000},
                                             {"avgHeartbeats", 140}, {"calories", 80}, {"steps", 900}, {"totalClimb", 4},
                                             {"avgStepCadence", 170}, {"highStepCadence", 180}});
        expected.insert("lapStatsData",
                        QJsonArray{QJsonObject{{"startTime", "13:02:03"}, {"speed", "3.5"}, {"duration", "600"},
                                               {"avgHeartbeats", "140"}, {"distance", "2000"}, {"steps", "900"},
                                               {"calories", "80"}, {"avgStepCadence", "170"}, {"highStepCadence", "180"}}});
        expected.insert("gpsData", QJsonArray{fullPoint(), compactPoint()});
        QCOMPARE(text(a.upload), text(expected));
        // An exact key set, so no queue-only key leaks into the upload.
        QCOMPARE(keys(a.upload), kActivityUploadKeys);
        // The queued copy keeps the list entry's Time.
        QCOMPARE(a.queued.value("Time").toInt(), kJuly);
    }

    void assembledWithoutLapsOrPoints()
    {
        ActivityRecords::ActivityParts swim;
        swim.listEntry = SysModRcp::buildActivityHeader(headerPayload(kJuly, 9, 0));
        // Only the start is set in the swim bytes; the other fields are left unset.
        swim.summary = rcp.decodeSwimSummary(Rec(49).i32(0, kNoon).b);
        const ActivityRecords::AssembledActivity s = ActivityRecords::assembleActivity(swim, RecordPlatform::brio());
        QVERIFY(s.step.ok);
        QCOMPARE(keys(s.upload), kActivityUploadKeys);
        // Without laps, lapStatsData is present as null, while gpsData is an empty array, not
        // null.
        QVERIFY(s.upload.value("lapStatsData").isNull());
        QCOMPARE(s.upload.value("gpsData").toArray().size(), 0);

        // Multisport: the segments are the laps, whatever laps came.
        ActivityRecords::ActivityParts multi;
        multi.listEntry = swim.listEntry;
        multi.multisport = true;
        multi.summary = rcp.decodeMultisportSummaryFull(multisportBytes(kMultisport[3]));
        // This lap is ignored: for multisport, lapStatsData is built only from the summary's
        // segments.
        multi.laps = {rcp.decodeSummary(Rec(34).b)};
        const ActivityRecords::AssembledActivity m = ActivityRecords::assembleActivity(multi, RecordPlatform::arda());
        QVERIFY(m.step.ok);
        QCOMPARE(keys(m.upload), kActivityUploadKeys);
        QCOMPARE(text(m.upload.value("lapStatsData").toArray()), text(multisportSegments(true)));
    }

    void dailyUploads_data()
    {
        QTest::addColumn<RecordPlatform>("platform");
        QTest::addColumn<int>("dailyCount");
        QTest::addColumn<int>("sleepCount");
        const struct
        {
            const char* name;
            RecordPlatform platform;
        } platforms[] = {{"TessorBrio", RecordPlatform::brio()},
                         {"TessorArda", RecordPlatform::arda()},
                         {"TessorCiva", RecordPlatform::civa()},
                         {"TessorBrioGeneric", RecordPlatform::brio("TS003")},
                         {"VelaWatchGeneric", RecordPlatform::civa("VelaWatchGeneric", "TS004")}};
        // Five platforms times four count mixes gives 20 rows.
        for (const auto& p : platforms) {
            QTest::newRow(qPrintable(QStringLiteral("%1 daily and sleep").arg(p.name))) << p.platform << 3 << 2;
            QTest::newRow(qPrintable(QStringLiteral("%1 daily only").arg(p.name))) << p.platform << 1 << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1 sleep only").arg(p.name))) << p.platform << 0 << 2;
            QTest::newRow(qPrintable(QStringLiteral("%1 none").arg(p.name))) << p.platform << 0 << 0;
        }
    }

    // Daily first; "memberID" the number 1, "gid" text even when all digits;
    // "sourceName" inside the element, or beside "inputData" for TessorArda.
    void dailyUploads()
    {
        QFETCH(RecordPlatform, platform);
        QFETCH(int, dailyCount);
        QFETCH(int, sleepCount);
        QJsonArray daily, sleep, expected;
        for (int i = 0; i < dailyCount; ++i)
            daily.append(dailyRecordExpected(i));
        for (int i = 0; i < sleepCount; ++i)
            sleep.append(sleepRecordExpected(i));
        const auto record = [&](const QJsonArray& data, const char* type) {
            QJsonObject element{{"gid", "987654321"}, {"memberID", 1}, {"data", data}};
            QJsonObject r{{"uploadType", type}};
            (platform.dailySourceNameAtTop ? r : element).insert("sourceName", platform.sourceName);
            r.insert("inputData", QJsonArray{element});
            return r;
        };
        // A kind with no records yields no upload record, so the "none" rows expect an empty list.
        if (dailyCount)
            expected.append(record(daily, "velaActivity"));
        if (sleepCount)
            expected.append(record(sleep, "velaSleep"));

        const QList<QJsonObject> built = DailyRecords::uploadRecords(decodedDaily(dailyCount), decodedSleep(sleepCount),
                                                                     "987654321", platform);
        QCOMPARE(text(array(built)), text(expected));
    }

    void dailyPlacementOfSourceName()
    {
        const QJsonArray data = decodedDaily(1);
        const QJsonObject brio = DailyRecords::uploadRecord(DailyRecords::Kind::Daily, data, "1", RecordPlatform::brio());
        const QJsonObject arda = DailyRecords::uploadRecord(DailyRecords::Kind::Daily, data, "1", RecordPlatform::arda());
        QCOMPARE(keys(brio), QStringList({"inputData", "uploadType"}));
        QCOMPARE(keys(brio.value("inputData").toArray().at(0).toObject()),
                 QStringList({"data", "gid", "memberID", "sourceName"}));
        QCOMPARE(keys(arda), QStringList({"inputData", "sourceName", "uploadType"}));
        QCOMPARE(keys(arda.value("inputData").toArray().at(0).toObject()), QStringList({"data", "gid", "memberID"}));
    }

    // Rows expect Upload only when the announced count, the end count and daily + sleep all agree
    // and lie between 1 and 65535; all zero moves on to reading activities; every other mismatch
    // fails.
    void dailyEndOfRead_data()
    {
        using E = DailyRecords::EndOfRead;
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("endCount");
        QTest::addColumn<int>("daily");
        QTest::addColumn<int>("sleep");
        QTest::addColumn<int>("verdict");
        QTest::newRow("nothing on the watch") << 0 << 0 << 0 << 0 << int(E::ReadActivities);
        QTest::newRow("three and two") << 5 << 5 << 3 << 2 << int(E::Upload);
        QTest::newRow("sleep only") << 2 << 2 << 0 << 2 << int(E::Upload);
        QTest::newRow("most the request carries") << 65535 << 65535 << 65535 << 0 << int(E::Upload);
        QTest::newRow("end count one higher") << 5 << 6 << 3 << 2 << int(E::Fail);
        QTest::newRow("end count one lower") << 5 << 4 << 3 << 2 << int(E::Fail);
        QTest::newRow("records but end count 0") << 2 << 0 << 1 << 1 << int(E::Fail);
        QTest::newRow("unannounced records, end 0") << 0 << 0 << 1 << 0 << int(E::Fail);
        QTest::newRow("end differs from the count") << 4 << 5 << 3 << 2 << int(E::Fail);
        QTest::newRow("count beyond 16 bits") << 70000 << 70000 << 70000 << 0 << int(E::Fail);
        QTest::newRow("negative count") << -1 << -1 << 0 << 0 << int(E::Fail);
    }

    void dailyEndOfRead()
    {
        QFETCH(int, announced);
        QFETCH(int, endCount);
        QFETCH(int, daily);
        QFETCH(int, sleep);
        QFETCH(int, verdict);
        QCOMPARE(int(DailyRecords::endOfRead(announced, endCount, daily, sleep)), verdict);
    }

    // A count is acceptable from 0 up to and including the cap; negative counts fail.
    void countCaps_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cap");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("none") << 0 << RecordLimits::kMaxActivities << true;
        QTest::newRow("negative") << -1 << RecordLimits::kMaxActivities << false;
        QTest::newRow("activities at cap") << RecordLimits::kMaxActivities << RecordLimits::kMaxActivities << true;
        QTest::newRow("activities beyond") << RecordLimits::kMaxActivities + 1 << RecordLimits::kMaxActivities << false;
        QTest::newRow("laps beyond") << RecordLimits::kMaxLaps + 1 << RecordLimits::kMaxLaps << false;
        // 86400 is 24 × 3600 points, one per second for a day, and it must fit under
        // kMaxTrackPoints.
        QTest::newRow("a day at 1 Hz") << 86400 << RecordLimits::kMaxTrackPoints << true;
        QTest::newRow("points beyond") << RecordLimits::kMaxTrackPoints + 1 << RecordLimits::kMaxTrackPoints << false;
        QTest::newRow("int max") << std::numeric_limits<int>::max() << RecordLimits::kMaxTrackPoints << false;
    }

    void countCaps()
    {
        QFETCH(int, count);
        QFETCH(int, cap);
        QFETCH(bool, acceptable);
        QCOMPARE(RecordLimits::countAcceptable(count, cap), acceptable);
    }

    void dailyCountCap()
    {
        // The daily count range is 0 to 65535, the most a 16-bit field can hold.
        QVERIFY(DailyRecords::countAcceptable(0));
        QVERIFY(DailyRecords::countAcceptable(65535));
        QVERIFY(!DailyRecords::countAcceptable(65536));
        QVERIFY(!DailyRecords::countAcceptable(-1));
        // roomForOneMore holds only while the count is below the cap, so a cap of 0 never has
        // room.
        QVERIFY(RecordLimits::roomForOneMore(2, 3));
        QVERIFY(!RecordLimits::roomForOneMore(3, 3));
        QVERIFY(!RecordLimits::roomForOneMore(0, 0));
    }

    void utcTexts()
    {
        QCOMPARE(RecordNumbers::utcDateTimeText(kJuly), QStringLiteral("2017-07-14 02:40:00"));
        QCOMPARE(RecordNumbers::utcDateTimeText(0), QStringLiteral("1970-01-01 00:00:00"));
        QCOMPARE(RecordNumbers::utcDateTimeText(-1), QStringLiteral("1969-12-31 23:59:59"));
        // INT32_MIN seconds, −2147483648, prints as 1901-12-13 20:45:52 UTC; these texts ignore
        // the IST zone set in initTestCase.
        QCOMPARE(RecordNumbers::utcDateTimeText(std::numeric_limits<qint32>::min()), QStringLiteral("1901-12-13 20:45:52"));
    }
};

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
