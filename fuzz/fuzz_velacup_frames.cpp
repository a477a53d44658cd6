// Band frame layer: frames F0, u16 length, payload, XOR, F0 (F5 also taken),
// and the fixed 8-byte replies of the band's transfer bootloader ("v"...).
// Promises: every delivery is a whole frame or reply of the input, in input
// order, and the frames the sender built come back unchanged whatever the chunking.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModVelaCup.h"

namespace {

QByteArray frameOf(const QByteArray& payload, char end)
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
    frame.append(end);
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

void feed(SysModVelaCup& cup, FuzzedDataProvider& input, const QByteArray& stream)
{
    int at = 0;
    while (at < stream.size()) {
        const int n = input.remaining_bytes() ? input.ConsumeIntegralInRange<int>(1, 300) : stream.size() - at;
        EventArgsUartDataInd chunk;
        chunk.data = stream.mid(at, n);
        cup.handleEvent(22, MessageEnum::MsgUartDataInd, &chunk);
        at += n;
    }
}

// The end of the earliest place in stream, from "from" on, where the delivery
// stands whole; -1 when there is none.
int earliestEnd(const QByteArray& stream, const QByteArray& payload, int from)
{
    int best = -1;
    auto consider = [&](const QByteArray& form) {
        const int at = stream.indexOf(form, from);
        if (at >= 0 && (best < 0 || at + form.size() < best))
            best = at + form.size();
    };
    consider(frameOf(payload, char(0xF0)));
    consider(frameOf(payload, char(0xF5)));
    const bool reply = payload.size() == 8 && payload.at(0) == 'v'
                       && (payload.at(7) == char(0xF0) || payload.at(7) == char(0xF5));
    if (reply)
        consider(payload);
    return best;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SysModVelaCup cup;
    BusCapture bus(&cup);
    if (input.ConsumeBool()) {
        const QByteArray stream = Fuzz::takeBytes(input, 4096);
        feed(cup, input, stream);
        int from = 0;
        for (const QByteArray& payload : delivered(bus)) {
            Fuzz::check(!payload.isEmpty() && payload.size() <= SysModVelaCup::MaxPayload, "a delivery is never empty nor too long");
            const int end = earliestEnd(stream, payload, from);
            Fuzz::check(end >= 0, "a delivery is a whole frame or reply of the input, after the one before");
            from = end;
        }
        return 0;
    }
    QList<QByteArray> sent;
    QByteArray stream;
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count; ++i) {
        EventArgsCupDataReq req;
        req.payload = Fuzz::takeBytes(input, 260);
        req.length = req.payload.size();
        bus.clear();
        cup.handleEvent(22, MessageEnum::MsgCupDataReq, &req);
        const QList<QByteArray> out = bus.sentPayloads();
        if (req.payload.size() > SysModVelaCup::MaxPayload) {
            Fuzz::check(out.isEmpty(), "a payload above 247 bytes is not sent");
            continue;
        }
        Fuzz::check(out.size() == 1 && out.first() == frameOf(req.payload, char(0xF0)), "one frame per payload");
        if (!req.payload.isEmpty())
            sent.append(req.payload);
        stream += out.first();
    }
    bus.clear();
    feed(cup, input, stream);
    Fuzz::check(delivered(bus) == sent, "frames come out whole and in order");
    return 0;
}
