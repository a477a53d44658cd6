// Watch frame layer: bytes from the serial port, in chunks of any size.
// Promises: every delivered payload is a whole frame of the input, frames come
// out in input order, and frames the sender built all come back, unchanged,
// whatever the chunking.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModCup.h"

namespace {

QByteArray frameOf(const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0xF0));
    frame.append(char(payload.size() & 0xFF));
    frame.append(char(payload.size() >> 8));
    frame.append(payload);
    char sum = 0;
    for (char b : payload)
        sum = char(sum ^ b);
    frame.append(sum);
    frame.append(char(0xF5));
    return frame;
}

QList<QByteArray> delivered(const BusCapture& bus)
{
    QList<QByteArray> out;
    for (const BusEmission& e : bus.emissions) {
        if (e.message == MessageEnum::MsgCupDataInd)
            out.append(e.bytes);
    }
    return out;
}

void feed(SysModCup& cup, FuzzedDataProvider& input, const QByteArray& stream)
{
    int at = 0;
    while (at < stream.size()) {
        const int n = input.remaining_bytes() ? input.ConsumeIntegralInRange<int>(1, 300) : stream.size() - at;
        EventArgsUartDataInd chunk;
        chunk.data = stream.mid(at, n);
        cup.handleEvent(3, MessageEnum::MsgUartDataInd, &chunk);
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SysModCup cup;
    BusCapture bus(&cup);
    if (input.ConsumeBool()) {
        // Any bytes at all.
        const QByteArray stream = Fuzz::takeBytes(input, 4096);
        feed(cup, input, stream);
        int from = 0;
        for (const QByteArray& payload : delivered(bus)) {
            Fuzz::check(payload.size() <= SysModCup::MaxPayload, "a delivered payload fits a frame");
            const int found = stream.indexOf(frameOf(payload), from);
            Fuzz::check(found >= 0, "a delivered payload is a whole frame of the input, after the one before");
            from = found + payload.size() + 5;
        }
        return 0;
    }
    // Frames the sender built, then read back in chunks.
    QList<QByteArray> sent;
    QByteArray stream;
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count; ++i) {
        EventArgsCupDataReq req;
        req.payload = Fuzz::takeBytes(input, 260);
        req.length = req.payload.size();
        bus.clear();
        cup.handleEvent(3, MessageEnum::MsgCupDataReq, &req);
        const QList<QByteArray> out = bus.sentPayloads();
        if (req.payload.size() > SysModCup::MaxPayload) {
            Fuzz::check(out.isEmpty(), "a payload above 247 bytes is not sent");
            continue;
        }
        Fuzz::check(out.size() == 1 && out.first() == frameOf(req.payload), "one frame per payload, built as specified");
        sent.append(req.payload);
        stream += out.first();
    }
    bus.clear();
    feed(cup, input, stream);
    Fuzz::check(delivered(bus) == sent, "frames come out whole and in order");
    return 0;
}
