/*
 * Tests SysModLocalFile, which answers data requests by replaying records stored as files in the
 * folder named by uploadActivitiesDirPath. Each test writes record files into a fresh folder and
 * sends requests through handleEvent(). It then fires the delay timer by hand so that streamed
 * records follow, and compares the bytes BusCapture recorded for message 22 to target 11. Records
 * may be stored bare or in the full form from makeReplyFrame(), and the answers carry them in full
 * form. The order of requests matters: a listing request (0x30 or 0x43) chooses the files, and
 * later requests walk through their records in order.
 */
#include "BusCapture.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "QuorvaLogger.h"
#include "SysModLocalFile.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Little-endian 32-bit value: 0x0C becomes 0C 00 00 00.
QByteArray u32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// Predictable bytes (i * 3 + seed) kept within 0 to 0x7F; different seeds make records
// distinguishable in comparisons.
QByteArray filler(int n, int seed)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char((i * 3 + seed) & 0x7F);
    return out;
}

// A bare record: IEI, FF, type, data.
QByteArray bare(quint8 iei, quint8 type, const QByteArray& data)
{
    QByteArray out;
    out.append(char(iei));
    out.append('\xFF');
    out.append(char(type));
    return out + data;
}

// The full form, as the frame layer delivers it.
QByteArray full(const QByteArray& bareRecord)
{
    return SysModLocalFile::makeReplyFrame(bareRecord);
}

// A full-form type-0x07 record whose data is a 32-bit count; every count answer the tests expect
// is built with it.
QByteArray countReply(quint8 iei, quint32 count)
{
    return full(bare(iei, 0x07, u32(count)));
}

// A six-byte request: 0x17, the IEI asked for, then four zero bytes.
QByteArray request(quint8 iei)
{
    QByteArray out;
    out.append('\x17');
    out.append(char(iei));
    out += QByteArray(4, '\0');
    return out;
}

} // namespace

class TestLocalFile : public QObject
{
    Q_OBJECT
private:
    // Temporary root; each test's recordings folder sits inside it.
    TestTempDir root;
    // Recordings folder, emptied by init() before every test and published through Globals so
    // SysModLocalFile finds it.
    QString folder;

    void writeFile(const QString& name, const QByteArray& data)
    {
        QFile f(QDir(folder).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), qint64(data.size()));
    }

    // Wraps a request in the event a data request arrives with and delivers it synchronously, so
    // any immediate answer is captured before this returns.
    static void send(SysModLocalFile& replay, quint8 iei)
    {
        EventArgsCupDataReq req;
        req.payload = request(iei);
        req.length = req.payload.size();
        replay.handleEvent(2, MessageEnum::MsgCupDataReq, &req);
    }

    // Streamed records follow through the 1 ms timer; fire it until it stops.
    static void drain(SysModLocalFile& replay)
    {
        // Each pass checks the 1 ms interval, stops the timer and calls the slot by name, so the
        // slot must stay invokable under this exact name. The slot restarting the timer while
        // records remain is what keeps the loop going; the guard ends it otherwise.
        for (int guard = 0; guard < 100000 && replay.delayTimer.isActive(); ++guard) {
            QCOMPARE(replay.delayTimer.interval(), 1);
            replay.delayTimer.stop();
            QMetaObject::invokeMethod(&replay, "_processDelayResponse");
        }
    }

    // Only emissions for message 22 to target 11 count as answers, which is why every test sets
    // replay.target to 11.
    static QList<QByteArray> answers(const BusCapture& bus)
    {
        QList<QByteArray> out;
        for (const BusEmission& e : bus.emissions) {
            if (e.message == 22 && e.target == 11)
                out << e.bytes;
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(root.isValid());
        folder = root.filePath(QStringLiteral("uploadActivities"));
        // Removing the folder makes each test start with no recordings; tests that need it create
        // it with mkpath.
        QDir(folder).removeRecursively();
        Globals::instance()->uploadActivitiesDirPath = folder;
    }

    // With no folder, both listing requests still get their fixed answers and no error is raised.
    void missingFolder()
    {
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        send(replay, 0x30);
        send(replay, 0x43);
        QCOMPARE(answers(bus), (QList<QByteArray>{hexBytes("11180731FF0700000000"), hexBytes("11180744FF0700000000")}));
        QVERIFY(bus.errors.isEmpty());
    }

    void fileNaming()
    {
        QVERIFY(QDir().mkpath(folder));
        // Activity files must start with the prefix, matched regardless of case as
        // "tessorarda_2.log" shows; a name equal to the bare prefix counts, while the Daily_Data
        // file and a different prefix do not.
        writeFile("tessorarda_2.log", bare(0x31, 0x06, filler(6, 2)));
        writeFile("TessorArda_1_a.log", bare(0x31, 0x06, filler(6, 1)));
        writeFile("TessorArda_", bare(0x31, 0x06, filler(6, 0)));
        writeFile("Daily_Data_TessorArda_1.log", bare(0x44, 0x07, u32(9)));
        writeFile("TessorBrio_1.log", bare(0x31, 0x06, filler(6, 7)));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        send(replay, 0x30);
        // The listing answer sends each file's header in list order, then a count of the files, 3
        // here.
        QCOMPARE(answers(bus), (QList<QByteArray>{full(bare(0x31, 0x06, filler(6, 0))), full(bare(0x31, 0x06, filler(6, 1))),
                                                 full(bare(0x31, 0x06, filler(6, 2))), countReply(0x31, 3)}));
        QCOMPARE(replay.fileList, (QStringList{"TessorArda_", "TessorArda_1_a.log", "tessorarda_2.log"}));
        bus.clear();
        // The daily listing replaces fileList with the Daily_Data files only, and its answer is
        // the count stored in them, 9 here.
        send(replay, 0x43);
        QCOMPARE(answers(bus), QList<QByteArray>{countReply(0x44, 9)});
        QCOMPARE(replay.fileList, QStringList{"Daily_Data_TessorArda_1.log"});
    }

    void headersFullAndBare()
    {
        QVERIFY(QDir().mkpath(folder));
        // A header stored in full form is sent back byte for byte; the bare one is sent with the
        // three bytes 11 18 09 in front.
        const QByteArray fullHeader = full(bare(0x31, 0x06, filler(6, 4)));
        writeFile("TessorArda_a.log", fullHeader);
        writeFile("TessorArda_b.log", bare(0x31, 0x06, filler(6, 5)));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        send(replay, 0x30);
        QCOMPARE(answers(bus), (QList<QByteArray>{fullHeader, hexBytes("111809") + bare(0x31, 0x06, filler(6, 5)),
                                                 hexBytes("11180731FF0702000000")}));
    }

    void dailyCounts()
    {
        QVERIFY(QDir().mkpath(folder));
        // One count is stored in full form and one bare; the answer is their sum, 5 + 7 = 12,
        // little-endian 0C 00 00 00.
        writeFile("Daily_Data_TessorArda_1.log", full(bare(0x44, 0x07, u32(5))));
        writeFile("Daily_Data_TessorArda_2.log", bare(0x44, 0x07, u32(7)));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        send(replay, 0x43);
        QCOMPARE(answers(bus), QList<QByteArray>{hexBytes("11180744FF070C000000")});
    }

    void activityReplay()
    {
        QVERIFY(QDir().mkpath(folder));
        const QByteArray summary = bare(0x33, 0x08, filler(34, 1));
        const QByteArray lap1 = bare(0x35, 0x0A, filler(34, 2));
        const QByteArray lap2 = bare(0x35, 0x0A, filler(34, 3));
        const QByteArray lapCount = bare(0x35, 0x07, u32(2));
        // File layout: full header, summary, two laps, lap count, a 0x37 count record, 12 points
        // and a closing 0x3D count record. The stored counts 31 and 999 differ from the records
        // present, so the answers show whether the stored value or a computed count is sent.
        QByteArray file = full(bare(0x31, 0x06, filler(6, 9))) + summary + lap1 + lap2 + lapCount
                        + bare(0x37, 0x07, u32(31));
        QList<QByteArray> points;
        for (int i = 0; i < 12; ++i) {
            // Odd points use type 0x0C with 33 data bytes, even ones types 0xF0 to 0xF4 with 54,
            // so the parser must size several point types.
            const QByteArray p = i % 2 ? bare(0x3D, 0x0C, filler(33, i)) : bare(0x3D, quint8(0xF0 + i % 5), filler(54, i));
            points << p;
            file += p;
        }
        file += bare(0x3D, 0x07, u32(999));
        // A full record with a long length byte (0x94).
        writeFile("TessorArda_1.log", file);
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        // The listing opens the recording; its answers are discarded.
        send(replay, 0x30);
        bus.clear();

        send(replay, 0x32);
        QCOMPARE(answers(bus), QList<QByteArray>{full(summary)});
        QVERIFY(!replay.delayTimer.isActive()); // nothing follows the summary
        bus.clear();

        send(replay, 0x34);
        QCOMPARE(answers(bus).size(), 1); // the first record inside the request's own emission
        // drain() sends the remaining laps and the lap count one timer tick at a time.
        drain(replay);
        QCOMPARE(answers(bus), (QList<QByteArray>{full(lap1), full(lap2), full(lapCount)}));
        bus.clear();

        send(replay, 0x36);
        // The track count answer is 10, not the stored 31.
        QCOMPARE(answers(bus), QList<QByteArray>{countReply(0x37, 10)});
        bus.clear();

        send(replay, 0x3C);
        drain(replay);
        QList<QByteArray> expected;
        for (const QByteArray& p : points)
            expected << full(p);
        // The closing count is 12, the number of points sent, not the stored 999.
        expected << countReply(0x3D, 12);
        QCOMPARE(answers(bus), expected);
        // After the last point the file is closed.
        QVERIFY(!replay.currentFile->isOpen());
        QVERIFY(bus.errors.isEmpty());
    }

    void longFullRecord()
    {
        QVERIFY(QDir().mkpath(folder));
        // The bare record is 3 + (0x94 - 3) = 0x94 bytes, and byte 2 of the full frame holds that
        // length; a length byte of 0x80 or more must still be read and replayed intact.
        const QByteArray longSummary = full(bare(0x33, 0x19, filler(0x94 - 3, 6)));
        QCOMPARE(quint8(longSummary.at(2)), quint8(0x94));
        writeFile("TessorArda_1.log", bare(0x31, 0x06, filler(6, 1)) + longSummary);
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        send(replay, 0x30);
        bus.clear();
        send(replay, 0x32);
        QCOMPARE(answers(bus), QList<QByteArray>{longSummary});
    }

    void dailyMerge_data()
    {
        QTest::addColumn<bool>("fullForm");
        QTest::addColumn<quint32>("total");
        QTest::newRow("full records") << true << 7u;   // the stored counts, 3 + 4
        QTest::newRow("bare records") << false << 5u;  // the records answered
    }
    void dailyMerge()
    {
        QFETCH(bool, fullForm);
        QFETCH(quint32, total);
        QVERIFY(QDir().mkpath(folder));
        // Stores each daily record bare or full according to the row; the count record opening the
        // second file is full in both rows.
        auto form = [&](const QByteArray& b) { return fullForm ? full(b) : b; };
        const QByteArray d1 = bare(0x46, 0x04, filler(11, 1));
        const QByteArray d2 = bare(0x46, 0x03, filler(7, 2));
        const QByteArray d3 = bare(0x46, 0x04, filler(11, 3));
        const QByteArray d4 = bare(0x46, 0x04, filler(11, 4));
        const QByteArray d5 = bare(0x46, 0x03, filler(7, 5));
        // The first file stores counts of 3 and 3 around two records; the second stores 2 and 4
        // around three records.
        writeFile("Daily_Data_TessorArda_1.log", bare(0x44, 0x07, u32(3)) + form(d1) + form(d2) + form(bare(0x46, 0x07, u32(3))));
        writeFile("Daily_Data_TessorArda_2.log",
                  full(bare(0x44, 0x07, u32(2))) + form(d3) + form(d4) + form(d5) + form(bare(0x46, 0x07, u32(4))));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        send(replay, 0x43);
        // The listing answer adds the opening counts, 3 + 2 = 5.
        QCOMPARE(answers(bus), QList<QByteArray>{countReply(0x44, 5)});
        bus.clear();
        send(replay, 0x45);
        drain(replay);
        // Records from both files follow each other in file order; only the closing count depends
        // on the row.
        QCOMPARE(answers(bus), (QList<QByteArray>{full(d1), full(d2), full(d3), full(d4), full(d5), countReply(0x46, total)}));
        QVERIFY(bus.errors.isEmpty());
    }

    // Every bare record is replayed exactly as long as the parser reads it, so
    // the record after it starts where it should.
    void bareRecordsAsLongAsParsed_data()
    {
        QTest::addColumn<int>("iei");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("length");
        QTest::newRow("summary 08") << 0x33 << 0x08 << 34;
        QTest::newRow("summary 0D") << 0x33 << 0x0D << 42;
        QTest::newRow("summary 0F") << 0x33 << 0x0F << 36;
        QTest::newRow("summary 11") << 0x33 << 0x11 << 44;
        QTest::newRow("swim summary 19") << 0x33 << 0x19 << 49;
        QTest::newRow("multisport 09") << 0x33 << 0x09 << 138;
        QTest::newRow("multisport 0E") << 0x33 << 0x0E << 145;
        QTest::newRow("multisport 10") << 0x33 << 0x10 << 143;
        QTest::newRow("multisport 12") << 0x33 << 0x12 << 151;
        QTest::newRow("lap 0A") << 0x35 << 0x0A << 34;
        QTest::newRow("lap 13") << 0x35 << 0x13 << 36;
        QTest::newRow("swim lap 1A") << 0x35 << 0x1A << 33;
    }
    void bareRecordsAsLongAsParsed()
    {
        QFETCH(int, iei);
        QFETCH(int, type);
        QFETCH(int, length);
        QVERIFY(QDir().mkpath(folder));
        // For summary rows the summary carries the type and length under test; for lap rows a
        // known summary of type 0x08 is used and the lap carries them.
        const QByteArray summary = iei == 0x33 ? bare(0x33, quint8(type), filler(length, 1)) : bare(0x33, 0x08, filler(34, 1));
        const QByteArray lap = bare(0x35, quint8(type), filler(length, 2));
        // The lap count is 1 when a lap is present and 0 otherwise; a record read with the wrong
        // length would shift where this count record starts and change the answers.
        const QByteArray lapCount = bare(0x35, 0x07, u32(iei == 0x35 ? 1 : 0));
        QByteArray file = bare(0x31, 0x06, filler(6, 0)) + summary;
        if (iei == 0x35)
            file += lap;
        file += lapCount;
        writeFile("TessorArda_1.log", file);
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        send(replay, 0x30);
        bus.clear();
        send(replay, 0x32);
        // Summary and laps are requested back to back, the laps then drained by the timer.
        send(replay, 0x34);
        drain(replay);
        QList<QByteArray> expected{full(summary)};
        if (iei == 0x35)
            expected << full(lap);
        expected << full(lapCount);
        QCOMPARE(answers(bus), expected);
        QVERIFY(bus.errors.isEmpty());
    }

    // Recorded counts add up in 64 bits; a sum past 32 bits is answered as the largest count.
    void dailyCountsBeyond32Bits_data()
    {
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("second");
        QTest::addColumn<quint32>("total");
        // 0x7FFFFFFF + 1 = 0x80000000, which would be negative in signed 32 bits.
        QTest::newRow("just past the signed range") << 0x7FFFFFFFu << 1u << 0x80000000u;
        // 0x80000000 + 0x80000000 = 0x100000000 does not fit in 32 bits, so the answer is capped
        // at 0xFFFFFFFF.
        QTest::newRow("past 32 bits") << 0x80000000u << 0x80000000u << 0xFFFFFFFFu;
        QTest::newRow("largest twice") << 0xFFFFFFFFu << 0xFFFFFFFFu << 0xFFFFFFFFu;
    }
    void dailyCountsBeyond32Bits()
    {
        QFETCH(quint32, first);
        QFETCH(quint32, second);
        QFETCH(quint32, total);
        QVERIFY(QDir().mkpath(folder));
        const QByteArray record = bare(0x46, 0x04, filler(11, 1));
        // Each file opens and closes with the same count in full form, so the closing total comes
        // from stored values too; only the first file holds a record.
        writeFile("Daily_Data_TessorArda_1.log",
                  full(bare(0x44, 0x07, u32(first))) + full(record) + full(bare(0x46, 0x07, u32(first))));
        writeFile("Daily_Data_TessorArda_2.log", full(bare(0x44, 0x07, u32(second))) + full(bare(0x46, 0x07, u32(second))));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        send(replay, 0x43);
        QCOMPARE(answers(bus), QList<QByteArray>{countReply(0x44, total)});
        bus.clear();
        send(replay, 0x45);
        drain(replay);
        // Both the opening and the closing count answers carry the same capped sum.
        QCOMPARE(answers(bus), (QList<QByteArray>{full(record), countReply(0x46, total)}));
        QVERIFY(bus.errors.isEmpty());
    }

    // A folder named like a recording holds no records: only files are listed.
    void foldersAreNotRecordings()
    {
        QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("TessorArda_0_folder"))));
        QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("Daily_Data_TessorArda_0_folder"))));
        const QByteArray header = bare(0x31, 0x06, filler(6, 3));
        const QByteArray summary = bare(0x33, 0x08, filler(34, 3));
        writeFile("TessorArda_1.log", header + summary);
        writeFile("Daily_Data_TessorArda_1.log", bare(0x44, 0x07, u32(4)));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        send(replay, 0x30);
        // The count is 1: the file, not the folder with a matching name.
        QCOMPARE(answers(bus), (QList<QByteArray>{full(header), countReply(0x31, 1)}));
        bus.clear();
        send(replay, 0x32);
        QCOMPARE(answers(bus), QList<QByteArray>{full(summary)});
        bus.clear();
        send(replay, 0x43);
        QCOMPARE(answers(bus), QList<QByteArray>{countReply(0x44, 4)});
        QVERIFY(bus.errors.isEmpty());
    }

    void parsingErrors_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<int>("answersBeforeError");
        // An empty file column means no recording is written, so the request finds no file.
        QTest::newRow("summary with no file left") << QByteArray() << QList<int>{0x32} << 0;
        QTest::newRow("daily data with no file") << QByteArray() << QList<int>{0x45} << 0;
        // Type 0x20 is not a known summary type; the header and count are answered first, making 2
        // answers.
        QTest::newRow("bare summary of an unknown type")
            << bare(0x31, 0x06, filler(6, 0)) + bare(0x33, 0x20, filler(20, 0)) << QList<int>{0x30, 0x32} << 2;
        QTest::newRow("bare lap of an unknown type")
            << bare(0x31, 0x06, filler(6, 0)) + bare(0x33, 0x08, filler(34, 0)) + bare(0x35, 0x1B, filler(33, 0))
            << QList<int>{0x30, 0x32, 0x34} << 3;
        // Begins like a full reply but has 0x17 where the row name says 0x18 is expected.
        QTest::newRow("full record without 18")
            << bare(0x31, 0x06, filler(6, 0)) + QByteArray("\x11\x17\x03\x33\xFF\x08") << QList<int>{0x30, 0x32} << 2;
        // The track has one point but no closing 0x3D count: header and count, summary, track
        // count and the point make 5 answers before the error.
        QTest::newRow("track without end record")
            << bare(0x31, 0x06, filler(6, 0)) + bare(0x33, 0x08, filler(34, 0)) + bare(0x37, 0x07, u32(3))
                   + bare(0x3D, 0x0B, filler(54, 0))
            << QList<int>{0x30, 0x32, 0x36, 0x3C} << 5;
        // The summary holds only 10 of its 34 data bytes.
        QTest::newRow("record cut short")
            << bare(0x31, 0x06, filler(6, 0)) + bare(0x33, 0x08, filler(10, 0)) << QList<int>{0x30, 0x32, 0x34} << 3;
        // A file whose first bytes are not a header makes the listing itself fail.
        QTest::newRow("listing a bad first record") << QByteArray("\x55\x01") << QList<int>{0x30} << 0;
    }
    void parsingErrors()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, requests);
        QFETCH(int, answersBeforeError);
        QVERIFY(QDir().mkpath(folder));
        if (!file.isEmpty())
            writeFile("TessorArda_1.log", file);
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        // Each request is drained so that streamed records are sent before the next request.
        for (int iei : requests) {
            send(replay, quint8(iei));
            drain(replay);
        }
        QCOMPARE(answers(bus).size(), answersBeforeError);
        // Each case raises exactly one error, with this code and text.
        QCOMPARE(bus.errors.size(), 1);
        QCOMPARE(bus.errors[0].code, 0x20002);
        QCOMPARE(bus.errors[0].text, QStringLiteral("File parsing error."));
        // After the error no timer is left running and no file is left open.
        QVERIFY(!replay.delayTimer.isActive());
        QVERIFY(!replay.currentFile || !replay.currentFile->isOpen());
    }

    void shortRequestsAndOtherMessages()
    {
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        // The one- and two-byte payloads are shorter than a full request; they produce no bus
        // emission or error.
        EventArgsCupDataReq one;
        one.payload = hexBytes("17");
        replay.handleEvent(2, 21, &one);
        EventArgsCupDataReq zero;
        zero.payload = hexBytes("1700");
        replay.handleEvent(2, 21, &zero);
        EventArgsCupDataReq list;
        list.payload = request(0x30);
        // The same valid request under message 22 is not handled as a data request and gets no
        // answer.
        replay.handleEvent(2, 22, &list);
        QVERIFY(bus.emissions.isEmpty());
        QVERIFY(bus.errors.isEmpty());
        QFile log(Globals::instance()->logger->path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("Parsing data from files failed."), 2);
    }

    void nextActivityRequestedInsideTheEndOfTrack()
    {
        // The driver asks for the next summary from inside the end-of-track
        // answer; closing "the activity" afterwards must not close the next one.
        QVERIFY(QDir().mkpath(folder));
        // Each activity has a header, a summary, no laps, a track count of 3, one point and a
        // closing count of 1.
        auto activity = [](int seed) {
            return bare(0x31, 0x06, filler(6, seed)) + bare(0x33, 0x08, filler(34, seed)) + bare(0x35, 0x07, u32(0))
                 + bare(0x37, 0x07, u32(3)) + bare(0x3D, 0x0B, filler(54, seed)) + bare(0x3D, 0x07, u32(1));
        };
        writeFile("TessorArda_1.log", activity(1));
        writeFile("TessorArda_2.log", activity(2));
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        bool nested = false;
        // Fires once, when the first activity's closing track count is emitted, and sends the next
        // summary request from inside that emission.
        bus.onEmission = [&](const BusEmission& e) {
            if (!nested && e.bytes == countReply(0x3D, 1)) {
                nested = true;
                send(replay, 0x32);
            }
        };
        // Walks the first activity through listing, summary, laps, track count and points.
        for (int iei : {0x30, 0x32, 0x34, 0x36, 0x3C}) {
            send(replay, quint8(iei));
            drain(replay);
        }
        QVERIFY(nested);
        bus.clear();
        send(replay, 0x34);
        // The laps request after the nested summary returns the second activity's lap count of 0,
        // so the second file is still open and positioned after its summary.
        QCOMPARE(answers(bus), QList<QByteArray>{full(bare(0x35, 0x07, u32(0)))});
        QVERIFY(bus.errors.isEmpty());
    }

    void epoAnswers()
    {
        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        send(replay, 0x4B);
        send(replay, 0x4D);
        // Requests 0x4B and 0x4D get fixed short answers even without a recordings folder.
        QCOMPARE(answers(bus), (QList<QByteArray>{hexBytes("1118024CFF"), hexBytes("1118024EFF")}));
    }

    void roundTripThroughTheRawLog()
    {
        // Replies written the way the drivers record them (the logger's raw
        // activity log), then replayed: the same payloads come back.
        QVERIFY(QDir().mkpath(folder));
        QList<QByteArray> replies;
        replies << full(bare(0x31, 0x06, filler(6, 1))) << full(bare(0x33, 0x0D, filler(42, 2)))
                << full(bare(0x35, 0x13, filler(40, 3))) << full(bare(0x35, 0x07, u32(1)))
                << full(bare(0x37, 0x07, u32(2))) << full(bare(0x3D, 0x0B, filler(54, 4)))
                << full(bare(0x3D, 0x0C, filler(33, 5))) << full(bare(0x3D, 0x07, u32(2)));
        QuorvaLogger* logger = Globals::instance()->logger;
        // The file name starts with the prefix, so the replay lists it.
        logger->openActivityLogger(QDir(folder).filePath("TessorArda_20260101_0800.log"), true);
        for (const QByteArray& r : replies)
            logger->writeActivityLog(r);
        logger->closeActivityLogger();

        SysModLocalFile replay(QStringLiteral("TessorArda_"));
        replay.target = 11;
        BusCapture bus(&replay);
        bus.captureErrors(&replay);
        for (int iei : {0x30, 0x32, 0x34, 0x36, 0x3C}) {
            send(replay, quint8(iei));
            drain(replay);
        }
        QList<QByteArray> expected = replies;
        // The listing sends the header and then a count of 1; every other reply comes back exactly
        // as it was logged.
        expected.insert(1, countReply(0x31, 1));
        QCOMPARE(answers(bus), expected);
        QVERIFY(bus.errors.isEmpty());
    }
};

QTEST_MAIN(TestLocalFile)
#include "tst_localfile.moc"
