// Record decoders of the data protocol, checked against records built by hand
// from the byte tables.
#include "BusRecorder.h"
#include "RecordBytes.h"
#include "SysModRcp.h"

#include <QJsonArray>
#include "Globals.h"
#include "SingleObject.h"

#include <QtTest>

#include <cstring>
#include <ctime>

namespace {

using Decoder = QJsonObject (SysModRcp::*)(const QByteArray&) const;

const qint32 k2020 = 1577836800;   // 2020-01-01 00:00:00 UTC
const qint32 kNoon = 1577880000 + 3723;   // 2020-01-01 13:02:03 UTC

// Builds the 34-byte plain summary layout that the other cases reuse as their base and as each
// multisport leg. The seed moves both the start time and the duration, so seed 1 gives a start of
// 13:02:04 and a duration of 3601, and the legs can be told apart. Bytes 16 to 19 get a fill
// pattern that no expected object mentions, because that field is not decoded.
QByteArray summary08(int seed)
{
    return Rec(34)
        .i32(0, kNoon + seed)
        .i32(4, 3600 + seed)
        .f32(8, 1.1f)
        .f32(12, 2.5f)
        .i32(16, 0x7A7A7A7A)
        .i32(20, -1)
        .f32(24, 123.5f)
        .i32(28, 1000)
        .u8(32, 150)
        .u8(33, 180)
        .b;
}

// Hand-written result for summary08(seed). The %1 follows a literal 0 in the seconds, so it only
// matches for seeds 0 to 6; seed 7 would need 13:02:10. Distance is written as double(1.1f)
// because 1.1 has no exact float form and the decoder widens the float it read, while 2.5 and
// 123.5 are exact in float and can be given as plain doubles. totalClimb -1 shows that the 32-bit
// field is read as signed.
QJsonObject summary08Expected(int seed)
{
    return QJsonObject{{"startTime", QStringLiteral("2020-01-01 13:02:0%1").arg(3 + seed)},
                       {"startTimeNoDate", QStringLiteral("13:02:0%1").arg(3 + seed)},
                       {"duration", 3600 + seed},
                       {"distance", double(1.1f)},
                       {"speed", 2.5},
                       {"totalClimb", -1},
                       {"calories", 123.5},
                       {"steps", 1000},
                       {"avgHeartbeats", 150},
                       {"maxHeartbeats", 180}};
}

// Compares key sets only, so a test can check which fields a decoder emits without caring about
// their values.
QStringList sortedKeys(const QJsonObject& o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

} // namespace

// Lets member-function pointers to decoders travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(Decoder)

class TestDecoders : public QObject
{
    Q_OBJECT

    SysModRcp rcp;

private Q_SLOTS:
    // A module's unit test needs neither Globals nor the credential store behind it.
    void cleanupTestCase() { QVERIFY(!SingleObject<Globals>::exists()); }

    void plainSummary()
    {
        QCOMPARE(rcp.decodeSummary(summary08(0)), summary08Expected(0));
        // Bytes 16 to 19 are not decoded.
        QByteArray other = summary08(0);
        // Byte 17 lies inside the undecoded 16..19 range, so changing it must leave the decoded
        // object unchanged.
        other[17] = 0x01;
        QCOMPARE(rcp.decodeSummary(other), summary08Expected(0));
    }

    void summaryVariants()
    {
        // Pressure layout: the first 32 bytes of the plain summary (through steps), then pressure
        // at 32, temperature at 36 and the two heart-rate bytes moved to 40 and 41. That move is
        // why the expected heart rates are replaced rather than kept.
        const QByteArray r0D = Rec(42).put(0, summary08(0).left(32)).f32(32, 1013.25f).f32(36, -4.5f).u8(40, 90).u8(41, 99).b;
        QJsonObject e0D = summary08Expected(0);
        e0D.insert("avgPressure", 1013.25);
        e0D.insert("avgTemperature", -4.5);
        e0D.insert("avgHeartbeats", 90);
        e0D.insert("maxHeartbeats", 99);
        QCOMPARE(rcp.decodeSummaryWithPressure(r0D), e0D);

        // Cadence layout: the whole plain summary with two cadence bytes appended; 255 confirms
        // they are read unsigned.
        const QByteArray r0F = Rec(36).put(0, summary08(0)).u8(34, 170).u8(35, 255).b;
        QJsonObject e0F = summary08Expected(0);
        e0F.insert("avgStepCadence", 170);
        e0F.insert("highStepCadence", 255);
        QCOMPARE(rcp.decodeSummaryWithCadence(r0F), e0F);

        // The full layout is the pressure layout plus cadence bytes at 42 and 43.
        const QByteArray r11 = Rec(44).put(0, r0D).u8(42, 1).u8(43, 2).b;
        QJsonObject e11 = e0D;
        e11.insert("avgStepCadence", 1);
        e11.insert("highStepCadence", 2);
        QCOMPARE(rcp.decodeSummaryFull(r11), e11);
        // 10 plain fields, plus two for pressure and two for cadence.
        QCOMPARE(e11.size(), 14);
    }

    // head is the header size before the first leg (24 when it carries pressure and temperature),
    // and leg is the size of one leg summary (36 when it carries cadence). Each length follows
    // head + 3*(1 + leg) + 2*8: for 0x0E that is 24 + 105 + 16 = 145. For 0x09 it is 137, one
    // short of 138, so the plain layout has a trailing byte.
    void multisport_data()
    {
        QTest::addColumn<Decoder>("decoder");
        QTest::addColumn<int>("head");
        QTest::addColumn<int>("leg");
        QTest::addColumn<int>("length");
        QTest::newRow("0x09") << Decoder(&SysModRcp::decodeMultisportSummary) << 16 << 34 << 138;
        QTest::newRow("0x0E") << Decoder(&SysModRcp::decodeMultisportSummaryWithPressure) << 24 << 34 << 145;
        QTest::newRow("0x10") << Decoder(&SysModRcp::decodeMultisportSummaryWithCadence) << 16 << 36 << 143;
        QTest::newRow("0x12") << Decoder(&SysModRcp::decodeMultisportSummaryFull) << 24 << 36 << 151;
    }

    void multisport()
    {
        QFETCH(Decoder, decoder);
        QFETCH(int, head);
        QFETCH(int, leg);
        QFETCH(int, length);
        // The 0xEE fill survives only in bytes the loop never writes, which is the trailing byte
        // of the 138-byte layout.
        Rec r(length, char(0xEE));
        r.i32(0, k2020).i32(4, 7200).f32(8, 42.195f).f32(12, 2500.0f);
        // Pressure layouts put pressure and temperature at 16 and 20, which pushes the first leg
        // to offset 24.
        if (head == 24)
            r.f32(16, 990.5f).f32(20, 18.0f);
        QJsonObject legs[3];
        // Each leg is one IEI byte (0x30, 0x31, 0x32) followed by its summary; between legs sits
        // an 8-byte change block of start time and duration.
        int at = head;
        for (int i = 0; i < 3; ++i) {
            r.u8(at, quint8(0x30 + i));
            QByteArray legBytes = summary08(i);
            if (leg == 36)
                legBytes += QByteArray::fromHex("5A5B");
            r.put(at + 1, legBytes);
            // The expected nested summaries come from the single-sport decoders, so the multisport
            // decoder must hand each leg to the matching one.
            legs[i] = leg == 36 ? rcp.decodeSummaryWithCadence(legBytes) : rcp.decodeSummary(legBytes);
            at += 1 + leg;
            if (i < 2) {
                // Change times are k2020 plus one or two hours and 5 seconds, which the decoder
                // reports as the clock only: 01:00:05 and 02:00:05. Durations -1 and -2 show that
                // these fields are signed.
                r.i32(at, k2020 + 3600 * (i + 1) + 5).i32(at + 4, -1 - i);
                at += 8;
            }
        }
        // Checks the builder's own offset arithmetic against the table, allowing for the one
        // trailing byte of the 138-byte layout.
        QCOMPARE(at + (length == 138 ? 1 : 0), length);
        const QJsonObject o = (rcp.*decoder)(r.b);
        // The header holds only start time, duration, distance and, at offset 12, calories. Speed,
        // steps, climb and the heart rates are not in it and come out as zero.
        QJsonObject expected{{"startTime", "2020-01-01 00:00:00"},
                             {"startTimeNoDate", "00:00:00"},
                             {"duration", 7200},
                             {"distance", double(42.195f)},
                             {"calories", 2500.0},
                             {"avgHeartbeats", 0},
                             {"steps", 0},
                             {"totalClimb", 0},
                             {"speed", 0},
                             {"maxHeartbeats", 0},
                             {"firstIEI", 0x30},
                             {"firstSummary", legs[0]},
                             {"firstChangeStartTime", "01:00:05"},
                             {"firstChangeDuration", -1},
                             {"secondIEI", 0x31},
                             {"secondSummary", legs[1]},
                             {"secondChangeStartTime", "02:00:05"},
                             {"secondChangeDuration", -2},
                             {"thirdIEI", 0x32},
                             {"thirdSummary", legs[2]}};
        if (head == 24) {
            expected.insert("avgPressure", 990.5);
            expected.insert("avgTemperature", 18.0);
        }
        QCOMPARE(o, expected);
        // A plain leg has 10 keys, a leg with cadence 12.
        QCOMPARE(o.value("firstSummary").toObject().size(), leg == 36 ? 12 : 10);
        // Leg 1 is also checked against hand-written values, so the nested result is not only
        // compared with the decoder's own output; the 5A5B suffix appended above becomes the
        // cadence pair.
        QJsonObject secondLeg = summary08Expected(1);
        if (leg == 36) {
            secondLeg.insert("avgStepCadence", 0x5A);
            secondLeg.insert("highStepCadence", 0x5B);
        }
        QCOMPARE(legs[1], secondLeg);
    }

    void swim()
    {
        // Swim summary in a 0xCC-filled record. Bytes 24 to 35 and byte 47 are left unwritten, and
        // no expected field comes from them.
        const QByteArray r19 = Rec(49, char(0xCC))
                                   .i32(0, k2020)
                                   .i32(4, 1800)
                                   .f32(8, 1500.0f)
                                   .f32(12, 1001.0f)
                                   .f32(16, 27.5f)
                                   .u16(20, 600)
                                   .u16(22, 45)
                                   .f32(36, 410.0f)
                                   .u16(40, 30)
                                   .u16(42, 65535)
                                   .u16(44, 20)
                                   .u8(46, 140)
                                   .u8(48, 2)
                                   .b;
        // Swim summaries carry no startTimeNoDate; steps and totalClimb are zero, and the stroke
        // counters are grouped under swimStats. maxStrokeRate 65535 shows the 16-bit fields are
        // read unsigned.
        const QJsonObject e19{{"startTime", "2020-01-01 00:00:00"},
                              {"duration", 1800},
                              {"distance", 1500.0},
                              {"avgPressure", 1001.0},
                              {"avgTemperature", 27.5},
                              {"calories", 410.0},
                              {"avgHeartbeats", 140},
                              {"steps", 0},
                              {"totalClimb", 0},
                              {"swimStats", QJsonObject{{"strokeCount", 600},
                                                        {"avgSwolf", 45},
                                                        {"avgStrokeRate", 30},
                                                        {"maxStrokeRate", 65535},
                                                        {"avgStrokeCount", 20},
                                                        {"swimStroke", 2}}}};
        QCOMPARE(rcp.decodeSwimSummary(r19), e19);

        // Lap layout: the unwritten bytes 24, 25 and 31 are not decoded.
        const QByteArray r1A = Rec(33, char(0xCC))
                                   .i32(0, kNoon)
                                   .i32(4, 60)
                                   .f32(8, 50.0f)
                                   .u16(12, 20)
                                   .u16(14, 40)
                                   .f32(16, 0.75f)
                                   .f32(20, 12.0f)
                                   .u16(26, 31)
                                   .u16(28, 35)
                                   .u8(30, 120)
                                   .u8(32, 1)
                                   .b;
        // Unlike the swim summary, the lap result has startTimeNoDate and speed but no pressure or
        // temperature. avgStrokeCount comes out 0 with no byte behind it.
        const QJsonObject e1A{{"startTime", "2020-01-01 13:02:03"},
                              {"startTimeNoDate", "13:02:03"},
                              {"duration", 60},
                              {"distance", 50.0},
                              {"speed", 0.75},
                              {"calories", 12.0},
                              {"avgHeartbeats", 120},
                              {"steps", 0},
                              {"swimStats", QJsonObject{{"strokeCount", 20},
                                                        {"avgSwolf", 40},
                                                        {"avgStrokeRate", 31},
                                                        {"maxStrokeRate", 35},
                                                        {"avgStrokeCount", 0},
                                                        {"swimStroke", 1}}}};
        QCOMPARE(rcp.decodeSwimLapSummary(r1A), e1A);
    }

    void trackPoint()
    {
        // Full track point: the doubles at 0 and 8 become y and x, heading is a signed 32-bit
        // value, and the 16-bit flag is read unsigned.
        const QByteArray full = Rec(54)
                                    .f64(0, 25.0339639)
                                    .f64(8, 121.5644722)
                                    .i32(16, k2020)
                                    .f32(20, 3.3f)
                                    .f32(24, -12.5f)
                                    .i32(28, -1)
                                    .f32(32, 270.25f)
                                    .i32(36, 3600)
                                    .f32(40, 10000.5f)
                                    .i32(44, -7)
                                    .u16(48, 65535)
                                    .u16(50, 3)
                                    .u8(52, 155)
                                    .u8(53, 1)
                                    .b;
        // type is 200, and gsensorY and gsensorZ are 0, with no record byte behind any of them.
        const QJsonObject eFull{{"y", 25.0339639},
                                {"x", 121.5644722},
                                {"timestamp", k2020},
                                {"speed", double(3.3f)},
                                {"elevation", -12.5},
                                {"heading", -1},
                                {"ecomposs", 270.25},
                                {"accumulatedDuration", 3600},
                                {"accumulatedDistance", 10000.5},
                                {"gsensorX", -7},
                                {"flag", 65535},
                                {"lap", 3},
                                {"heartRate", 155},
                                {"valid", 1},
                                {"type", 200},
                                {"gsensorY", 0},
                                {"gsensorZ", 0}};
        QCOMPARE(rcp.decodeTrackPoint(full), eFull);

        // The compact point packs the same fields into 33 bytes, using scaled integers and 3-byte
        // fields.
        const QByteArray compact = Rec(33)
                                       .i32(0, 25033964)
                                       .i32(4, -1)
                                       .i32(8, k2020)
                                       .f32(12, 3.5f)
                                       .f32(16, 812.0f)
                                       .u16(20, 5)
                                       .u16(22, 2)
                                       .u8(24, 99)
                                       .u8(25, 0xFF)
                                       .u8(26, 200)
                                       .put(27, QByteArray::fromHex("FFFFFF"))
                                       .put(30, QByteArray::fromHex("010203"))
                                       .b;
        // Coordinates are integers in millionths, so 25033964 gives 25.033964 and -1 gives
        // -0.000001. The 16-bit 5 at offset 20 becomes the float 0.05 widened to double, not the
        // double 0.05. Byte 25 packs valid in its top two bits and flag in its low six, so 0xFF
        // gives 3 and 63. Bytes 27..29 FFFFFF give an unsigned 24-bit duration of 16777215, and
        // bytes 30..32 010203 give gsensorX 0x030201, lowest byte first. elevation has no field
        // and reads 0.
        const QJsonObject eCompact{{"y", 25033964 / 1000000.0},
                                   {"x", -0.000001},
                                   {"timestamp", k2020},
                                   {"speed", 3.5},
                                   {"accumulatedDistance", 812.0},
                                   {"ecomposs", double(0.05f)},
                                   {"lap", 2},
                                   {"heartRate", 99},
                                   {"valid", 3},
                                   {"flag", 63},
                                   {"heading", 200},
                                   {"accumulatedDuration", 16777215},
                                   {"gsensorX", 0x030201},
                                   {"elevation", 0.0},
                                   {"type", 200},
                                   {"gsensorY", 0},
                                   {"gsensorZ", 0}};
        QCOMPARE(rcp.decodeShortTrackPoint(compact), eCompact);
        // Both point forms produce the same key set, so consumers see one shape.
        QCOMPARE(sortedKeys(rcp.decodeShortTrackPoint(compact)), sortedKeys(eFull));

        QByteArray packed40 = compact;
        // 0x40 sets only bit 6, so valid is 0x40>>6 = 1 and flag is 0x40&0x3F = 0, which pins
        // where the split falls.
        packed40[25] = 0x40;
        const QJsonObject o = rcp.decodeShortTrackPoint(packed40);
        QCOMPARE(o.value("valid").toInt(), 1);
        QCOMPARE(o.value("flag").toInt(), 0);
    }

    void dailyAndSleep()
    {
        // Byte 0 of both records keeps its fill and is not decoded. These two decoders return
        // numbers as strings, and the daily timestamp -1 reads as signed, one second before the
        // epoch.
        QCOMPARE(rcp.decodeSleepRecord(Rec(7, char(0x55)).u16(1, 0).i32(3, 0).b),
                 (QJsonObject{{"score", "0"}, {"timestamp", "1970-01-01 00:00:00"}}));
        QCOMPARE(rcp.decodeDailyRecord(Rec(11, char(0x77)).u16(1, 65535).u16(3, 12).u16(5, 0).i32(7, -1).b),
                 (QJsonObject{{"steps", "65535"},
                              {"distance", "12"},
                              {"calories", "0"},
                              {"timestamp", "1969-12-31 23:59:59"}}));
    }

    void startTimeExtremes_data()
    {
        QTest::addColumn<qint32>("time");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("clock");
        // A 32-bit start time is read signed, so -1 lands in 1969 rather than far in the future,
        // and 0x7FFFFFFF is the last second it can hold.
        QTest::newRow("zero") << 0 << "1970-01-01 00:00:00" << "00:00:00";
        QTest::newRow("all ones") << -1 << "1969-12-31 23:59:59" << "23:59:59";
        QTest::newRow("largest") << qint32(0x7FFFFFFF) << "2038-01-19 03:14:07" << "03:14:07";
    }

    void startTimeExtremes()
    {
        QFETCH(qint32, time);
        QFETCH(QString, date);
        QFETCH(QString, clock);
        // Every other field stays zero; only the two start time fields are checked.
        const QJsonObject o = rcp.decodeSummary(Rec(34).i32(0, time).b);
        QCOMPARE(o.value("startTime").toString(), date);
        QCOMPARE(o.value("startTimeNoDate").toString(), clock);
    }

    // Record times are UTC whatever zone the computer is in.
    void independentOfTimeZone()
    {
        // Saved so the test can restore it; isNull tells an unset TZ apart from one set to an
        // empty string.
        const QByteArray oldTz = qgetenv("TZ");
        // A POSIX zone string needs no zone database: UTC+12:45 all year.
        qputenv("TZ", "XCT-12:45");
        // tzset makes the C runtime reread TZ before any local time conversion.
        tzset();
        // 12 h 45 min is 45900 s. Checking it proves the zone really changed, so a pass does not
        // merely reflect a machine already on UTC.
        const int localOffset = QDateTime::fromSecsSinceEpoch(0).offsetFromUtc();
        const QJsonObject summary = rcp.decodeSummary(summary08(0));
        const QJsonObject daily = rcp.decodeDailyRecord(Rec(11).i32(7, 0).b);
        // 51 is 16 + 1 + 34, the offset of the first change start time in the plain multisport
        // layout.
        const QJsonObject multi = rcp.decodeMultisportSummary(Rec(138).i32(0, 0).i32(51, 0).b);
        // TZ is restored before any QCOMPARE, because a failing comparison returns from the test
        // and would leave the zone changed for later tests.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QCOMPARE(localOffset, 45900);
        QCOMPARE(summary, summary08Expected(0));
        QCOMPARE(daily.value("timestamp").toString(), QStringLiteral("1970-01-01 00:00:00"));
        QCOMPARE(multi.value("startTimeNoDate").toString(), QStringLiteral("00:00:00"));
        QCOMPARE(multi.value("firstChangeStartTime").toString(), QStringLiteral("00:00:00"));
    }

    // A record shorter than its layout: the fields it holds are read, the others
    // are zero, and nothing past its end is touched (the sanitizer build checks).
    void shortRecords_data()
    {
        QTest::addColumn<Decoder>("decoder");
        QTest::addColumn<int>("length");
        QTest::newRow("summary") << Decoder(&SysModRcp::decodeSummary) << 34;
        QTest::newRow("pressure") << Decoder(&SysModRcp::decodeSummaryWithPressure) << 42;
        QTest::newRow("cadence") << Decoder(&SysModRcp::decodeSummaryWithCadence) << 36;
        QTest::newRow("full") << Decoder(&SysModRcp::decodeSummaryFull) << 44;
        QTest::newRow("multi") << Decoder(&SysModRcp::decodeMultisportSummary) << 138;
        QTest::newRow("multi pressure") << Decoder(&SysModRcp::decodeMultisportSummaryWithPressure) << 145;
        QTest::newRow("multi cadence") << Decoder(&SysModRcp::decodeMultisportSummaryWithCadence) << 143;
        QTest::newRow("multi full") << Decoder(&SysModRcp::decodeMultisportSummaryFull) << 151;
        QTest::newRow("swim") << Decoder(&SysModRcp::decodeSwimSummary) << 49;
        QTest::newRow("swim lap") << Decoder(&SysModRcp::decodeSwimLapSummary) << 33;
        QTest::newRow("point") << Decoder(&SysModRcp::decodeTrackPoint) << 54;
        QTest::newRow("compact point") << Decoder(&SysModRcp::decodeShortTrackPoint) << 33;
        QTest::newRow("sleep") << Decoder(&SysModRcp::decodeSleepRecord) << 7;
        QTest::newRow("daily") << Decoder(&SysModRcp::decodeDailyRecord) << 11;
    }

    void shortRecords()
    {
        QFETCH(Decoder, decoder);
        QFETCH(int, length);
        // All-0xFF and empty inputs must give the same keys, so a short record loses values but
        // never fields.
        const QJsonObject whole = (rcp.*decoder)(QByteArray(length, char(0xFF)));
        const QJsonObject empty = (rcp.*decoder)(QByteArray());
        QCOMPARE(sortedKeys(empty), sortedKeys(whole));
        for (int cut = 0; cut < length; ++cut) {
            // Exactly cut bytes on the heap, so a read past them is caught.
            QByteArray bytes(cut, char(0xFF));
            bytes.squeeze();
            const QJsonObject o = (rcp.*decoder)(bytes);
            // Every prefix length gives as many keys as the whole record.
            QCOMPARE(o.size(), whole.size());
        }
        // A field cut in half reads as zero, not as a partial value.
        if (decoder == Decoder(&SysModRcp::decodeSummary)) {
            // Six bytes hold the whole start time (-1, one second before the epoch) but only half
            // of the duration. The duration must read as 0 rather than be built from the two bytes
            // present.
            const QJsonObject o = rcp.decodeSummary(QByteArray(6, char(0xFF)));
            QCOMPARE(o.value("startTime").toString(), QStringLiteral("1969-12-31 23:59:59"));
            QCOMPARE(o.value("duration").toInt(), 0);
        }
    }
};

// Generates main for this test class; the moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestDecoders)
#include "tst_rcpdecoders.moc"
