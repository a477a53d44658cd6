// Replay of recorded files: folders of activity and daily files, well formed
// or not, full or bare records, and sub-folders named like recordings, under
// any sequence of requests. Promises: a well-formed recording replays every
// record unchanged and without a parsing error, its daily total is the sum of
// the stored counts; any recording ends every streamed answer.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModLocalFile.h"

#include <QDir>
#include <QFile>

namespace {

// What the watch sends: record lengths after the type byte, per reply and type.
struct Kind {
    quint8 iei;
    quint8 type;
    int length;
};
// Each row gives the reply byte, the record type and how many bytes record() puts after the type
// byte; PickValueInArray picks one row per record, so any row can turn up any number of times.
const Kind kSummaries[] = {{0x33, 0x08, 34}, {0x33, 0x0D, 42}, {0x33, 0x0F, 36}, {0x33, 0x11, 44}, {0x33, 0x19, 49},
                           {0x33, 0x09, 138}, {0x33, 0x0E, 145}, {0x33, 0x10, 143}, {0x33, 0x12, 151}};
const Kind kLaps[] = {{0x35, 0x0A, 34}, {0x35, 0x13, 36}, {0x35, 0x1A, 33}};
const Kind kPoints[] = {{0x3D, 0x0B, 54}, {0x3D, 0xF2, 54}, {0x3D, 0x0C, 33}, {0x3D, 0xF7, 33}};
const Kind kDaily[] = {{0x46, 0x03, 7}, {0x46, 0x04, 11}};

// Encodes v little-endian in four bytes, lowest byte first: u32(0x01020304) gives 04 03 02 01, and
// u32(2) gives 02 00 00 00.
QByteArray u32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// Builds the record as the file keeps it in bare form: the reply byte, 0xFF, the type, then rest
// unchanged; bare(0x35, 0x07, u32(2)) is 35 FF 07 02 00 00 00.
QByteArray bare(quint8 iei, quint8 type, const QByteArray& rest)
{
    QByteArray out;
    out.append(char(iei));
    out.append(char(0xFF));
    out.append(char(type));
    return out + rest;
}

// A record as the replay answers it, and as it stands in the file (full or bare).
struct Recorded {
    QByteArray answer;
    QByteArray stored;
};

// Returns both forms of one record: the answer is makeReplyFrame of the bare bytes, and the stored
// copy is that same frame or the bare bytes, decided by one bool from the input.
Recorded record(FuzzedDataProvider& in, const Kind& kind)
{
    QByteArray rest = Fuzz::takeBytes(in, size_t(kind.length));
    // Pads with 0x01 when the input runs short, so rest always has exactly kind.length bytes: a
    // 34-byte kind with 10 bytes left gets 24 bytes of 0x01.
    rest.append(QByteArray(kind.length - rest.size(), '\x01'));
    const QByteArray b = bare(kind.iei, kind.type, rest);
    const QByteArray answer = SysModLocalFile::makeReplyFrame(b);
    return {answer, in.ConsumeBool() ? answer : b};
}

// Keeps only MsgCupDataInd emissions, in the order they were captured, so the list comparisons
// below ignore any other traffic on the bus.
QList<QByteArray> answers(const BusCapture& bus)
{
    QList<QByteArray> out;
    for (const BusEmission& e : bus.emissions) {
        if (e.message == MessageEnum::MsgCupDataInd)
            out.append(e.bytes);
    }
    return out;
}

// Sends a data request whose payload is 0x17, iei, 0xFF, then pumps the timer one expiry at a time
// until the replay's delay timer stops.
void request(SysModLocalFile& replay, quint8 iei)
{
    EventArgsCupDataReq req;
    req.payload = QByteArray("\x17", 1);
    req.payload.append(char(iei));
    req.payload.append(char(0xFF));
    req.length = req.payload.size();
    replay.handleEvent(2, MessageEnum::MsgCupDataReq, &req);
    // Streamed answers go on from the event loop, one record per expiry.
    for (int guard = 0; guard < 100000 && replay.delayTimer.isActive(); ++guard)
        Fuzz::runTimers(1);
    // The 100000-step guard ends a loop in which the timer keeps rearming, and this check then
    // reports that the stream never ended.
    Fuzz::check(!replay.delayTimer.isActive(), "every streamed answer ends");
}

// Writes nothing when the file cannot be opened; the checks that follow then see a missing file.
void write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString folder = Fuzz::scratchDir() + QStringLiteral("/uploadActivities");
    // Wipes the folder first so files written by earlier inputs cannot join this run's replay.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Globals::instance()->uploadActivitiesDirPath = folder;

    // The string given here is the same one the recording and daily file names below start with.
    SysModLocalFile replay(QStringLiteral("TessorArda_"));
    replay.target = 11;
    // A zero interval lets each runTimers(1) in request() fire the next streamed record at once.
    replay.delayTimer.setInterval(0);
    BusCapture bus(&replay);
    bus.captureErrors(&replay);

    if (input.ConsumeBool()) {
        // A well-formed recording: one activity, one daily file, and a folder
        // whose name looks like a recording.
        QList<QByteArray> expected;
        QByteArray file;
        // The header is left out of expected because only the 0x30 list request answers it.
        const Recorded header = record(input, {0x31, 0x06, 6});
        file += header.stored;
        const Recorded summary = record(input, input.PickValueInArray(kSummaries));
        file += summary.stored;
        expected << summary.answer;
        const int laps = input.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < laps; ++i) {
            const Recorded lap = record(input, input.PickValueInArray(kLaps));
            file += lap.stored;
            expected << lap.answer;
        }
        // The lap end is always stored full and carries the lap count, so with 2 laps it holds 02
        // 00 00 00.
        const QByteArray lapEnd = SysModLocalFile::makeReplyFrame(bare(0x35, 0x07, u32(quint32(laps))));
        file += lapEnd;
        expected << lapEnd;
        const int points = input.ConsumeIntegralInRange<int>(0, 4);
        // The point count goes before the points, and trackEnd repeats the same count after them.
        const QByteArray pointCount = SysModLocalFile::makeReplyFrame(bare(0x37, 0x07, u32(quint32(points))));
        file += pointCount;
        expected << pointCount;
        for (int i = 0; i < points; ++i) {
            const Recorded point = record(input, input.PickValueInArray(kPoints));
            file += point.stored;
            expected << point.answer;
        }
        const QByteArray trackEnd = SysModLocalFile::makeReplyFrame(bare(0x3D, 0x07, u32(quint32(points))));
        file += trackEnd;
        expected << trackEnd;
        write(folder, QStringLiteral("TessorArda_1.log"), file);
        // The check after the 0x30 request expects exactly one header whether or not this folder
        // exists, so the folder must never count as a recording.
        if (input.ConsumeBool())
            QDir().mkpath(QDir(folder).filePath(QStringLiteral("TessorArda_zfolder")));

        QByteArray daily;
        // The same stored count heads both daily files, which is why the expected total below is
        // twice this count.
        const quint32 stored = input.ConsumeIntegral<quint32>();
        daily += SysModLocalFile::makeReplyFrame(bare(0x44, 0x07, u32(stored)));
        QList<QByteArray> dailyExpected;
        // Bare daily records count themselves; full end records add their stored counts.
        quint64 bareRecords = 0;
        const int records = input.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < records; ++i) {
            const Recorded r = record(input, input.PickValueInArray(kDaily));
            daily += r.stored;
            dailyExpected << r.answer;
            // The stored and answer forms differ only when the bare form was picked.
            if (r.stored != r.answer)
                ++bareRecords;
        }
        const quint32 endCount = input.ConsumeIntegral<quint32>();
        daily += SysModLocalFile::makeReplyFrame(bare(0x46, 0x07, u32(endCount)));
        write(folder, QStringLiteral("Daily_Data_TessorArda_1.log"), daily);
        // The second daily file holds only a header and an end record with the same counts, so
        // each count is read twice.
        write(folder, QStringLiteral("Daily_Data_TessorArda_2.log"),
              SysModLocalFile::makeReplyFrame(bare(0x44, 0x07, u32(stored)))
                  + SysModLocalFile::makeReplyFrame(bare(0x46, 0x07, u32(endCount))));

        request(replay, 0x30);
        // The list answer is the one header followed by a 0x31/0x07 end record that carries the
        // count 1.
        Fuzz::check(answers(bus) == QList<QByteArray>({header.answer, SysModLocalFile::makeReplyFrame(bare(0x31, 0x07, u32(1)))}),
                    "the activity list holds the recording's one header");
        bus.clear();
        // The comparison is list equality, so these four requests must come in the same order that
        // expected was built in.
        for (quint8 iei : {0x32, 0x34, 0x36, 0x3C})
            request(replay, iei);
        Fuzz::check(bus.errors.isEmpty(), "a well-formed activity replays without a parsing error");
        Fuzz::check(answers(bus) == expected, "a well-formed activity replays every record unchanged");
        bus.clear();
        request(replay, 0x43);
        request(replay, 0x45);
        // The end count is read from both files and each bare record adds one, capped at 32 bits:
        // endCount 5 with two bare records gives 12, and endCount 0xFFFFFFFF stays at 0xFFFFFFFF.
        dailyExpected << SysModLocalFile::makeReplyFrame(
            bare(0x46, 0x07, u32(quint32(qMin<quint64>(quint64(endCount) * 2 + bareRecords, 0xFFFFFFFFu)))));
        Fuzz::check(bus.errors.isEmpty(), "a well-formed daily recording replays without a parsing error");
        const QList<QByteArray> got = answers(bus);
        // stored 3 gives a total of 6, while any stored count above 0x7FFFFFFF is capped at
        // 0xFFFFFFFF.
        const QByteArray total = SysModLocalFile::makeReplyFrame(
            bare(0x44, 0x07, u32(quint32(qMin<quint64>(quint64(stored) * 2, 0xFFFFFFFFu)))));
        Fuzz::check(!got.isEmpty() && got.first() == total, "the daily count is the sum of the stored counts");
        Fuzz::check(got.size() == dailyExpected.size() + 1 && got.mid(1) == dailyExpected,
                                "the daily records replay unchanged, ending with their total");
        return 0;
    }

    // Anything at all, under any requests.
    const int files = input.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < files; ++i) {
        static const char* const names[] = {"TessorArda_%1.log", "Daily_Data_TessorArda_%1.log", "tessorarda_%1"};
        const QString name = QString::fromLatin1(input.PickValueInArray(names)).arg(i);
        if (input.ConsumeIntegralInRange<int>(0, 5) == 0)
            QDir().mkpath(QDir(folder).filePath(name));
        else
            write(folder, name, Fuzz::takeBytes(input, 1500));
    }
    // Besides the requests used above, this list holds values that the well-formed branch never
    // sends.
    static const quint8 ieis[] = {0x30, 0x32, 0x34, 0x36, 0x3C, 0x43, 0x45, 0x4B, 0x4D, 0x00, 0x99};
    // Sends at most 24 requests and stops once the input is used up; every request still runs its
    // own stream-end check.
    for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step)
        request(replay, input.PickValueInArray(ieis));
    return 0;
}
