// Record decoders of the data protocol and the activity header, on records of
// any length. Promises: a decoder reads nothing past its record's length (what
// follows a record never changes it), and every record becomes a JSON object
// that writes out.
#include "FuzzSupport.h"
#include "SysModRcp.h"

#include <QJsonDocument>

#include <iterator>

namespace {

using Decoder = QJsonObject (SysModRcp::*)(const QByteArray&) const;
// Each decoder with the length of the record the watch sends it.
const struct {
    Decoder decode;
    int length;
} kDecoders[] = {
    {&SysModRcp::decodeSummary, 34},
    {&SysModRcp::decodeSummaryWithPressure, 42},
    {&SysModRcp::decodeSummaryWithCadence, 36},
    {&SysModRcp::decodeSummaryFull, 44},
    {&SysModRcp::decodeMultisportSummary, 138},
    {&SysModRcp::decodeMultisportSummaryWithPressure, 145},
    {&SysModRcp::decodeMultisportSummaryWithCadence, 143},
    {&SysModRcp::decodeMultisportSummaryFull, 151},
    {&SysModRcp::decodeSwimSummary, 49},
    {&SysModRcp::decodeSwimLapSummary, 33},
    {&SysModRcp::decodeTrackPoint, 54},
    {&SysModRcp::decodeShortTrackPoint, 33},
    {&SysModRcp::decodeSleepRecord, 7},
    {&SysModRcp::decodeDailyRecord, 11},
};

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    static SysModRcp rcp;
    const auto& row = kDecoders[input.ConsumeIntegralInRange<size_t>(0, std::size(kDecoders) - 1)];
    const QByteArray bytes = Fuzz::takeBytes(input, 200);
    const QByteArray decoded = json((rcp.*row.decode)(bytes));
    Fuzz::check(!decoded.isEmpty(), "a decoded record writes out as JSON");
    if (bytes.size() > row.length)
        Fuzz::check(decoded == json((rcp.*row.decode)(bytes.left(row.length))), "a decoder reads nothing past its record");
    const QJsonObject header = SysModRcp::buildActivityHeader(QByteArray("\x11\x18\x09\x31\xFF\x06", 6) + bytes);
    Fuzz::check(!QJsonDocument(header).toJson().isEmpty(), "a header writes out as JSON");
    return 0;
}
