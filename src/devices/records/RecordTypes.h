#pragma once
// What the record builders of the serial watch drivers share: the platform
// parameters that make TessorArda, TessorBrio and TessorCiva records differ,
// the result of a building step, and the caps on what a watch may announce.
//
// A driver takes its RecordPlatform from its row of the model table,
//   RecordPlatform::forModel(*ModelTable::byType(deviceType))
// (or from arda(), brio(), civa() with its own source name) and passes it to
// ActivityRecords, DailyRecords and RawLogNames.
#include "ErrorCodes.h"

#include <QString>

struct ModelInfo;

struct RecordPlatform
{
    // "sourceName" of every record the driver uploads (per model).
    QString sourceName;
    // TessorArda puts the daily upload's "sourceName" beside "inputData";
    // TessorBrio and TessorCiva put it inside the one "inputData" element.
    bool dailySourceNameAtTop = false;
    // Raw-log names begin with this: "TessorArda", "TessorBrio", or the Civa
    // driver's class name (each Civa model writes files of its own).
    QString logPrefix;
    // TessorArda keeps one daily-data log per watch: no time in its name.
    bool dailyLogWithTime = true;

    static RecordPlatform arda(const QString& sourceName = QStringLiteral("TessorArda"));
    static RecordPlatform brio(const QString& sourceName = QStringLiteral("TessorBrio"));
    static RecordPlatform civa(const QString& deviceName = QStringLiteral("TessorCiva"),
                               const QString& sourceName = QStringLiteral("TessorCiva"));
    // The parameters of a serial watch model: its platform's, with its own source
    // name (and, on the Civa platform, its class name in the raw-log names).
    static RecordPlatform forModel(const ModelInfo& model);
};

// Outcome of one building step. When ok is false the driver hands errorCode
// and errorText to its handleErrorMessage, which ends the sync as failed.
struct RecordStep
{
    bool ok = true;
    int errorCode = 0;
    QString errorText;

    static RecordStep done() { return {}; }
    static RecordStep dataError(const QString& text) { return {false, ErrorCodes::ErrRcpDataInconsistent, text}; }
};

// Counts a watch announces, and records it streams, are bounded so a faulty
// watch cannot grow a read without end. Each cap is far above what a watch's
// 16 MiB of flash can hold, so no real watch reaches it; a count beyond its cap,
// a negative count, or more records than announced end the read with 0x20002.
namespace RecordLimits {
constexpr int kMaxActivities = 65535;
constexpr int kMaxLaps = 65535;
constexpr int kMaxTrackPoints = 1 << 20;
// The daily-data request carries the count in 16 bits.
constexpr int kMaxDailyRecords = 65535;

constexpr bool countAcceptable(int count, int cap)
{
    return count >= 0 && count <= cap;
}

// True when one more record may follow the received ones.
constexpr bool roomForOneMore(int received, int announced)
{
    return received < announced;
}
} // namespace RecordLimits
