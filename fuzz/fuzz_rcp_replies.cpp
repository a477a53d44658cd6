// Data protocol: requests of every kind (with any "Time" a record may hold)
// and replies of any shape, timers expiring in between.
// Promises: a reply that answers no outstanding request changes nothing; an
// exchange is over (state idle) before its ending event is raised; a request's
// start time is the record's "Time" as 32 bits, or the request is refused with
// a data error and nothing is sent.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModRcp.h"

#include <QFile>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Request messages the input picks from.
const int kRequests[] = {700, 703, 706, 709, 711, 712, 722, 724, 726, 730, 732, 734, 736, 738, 740, 742, 744};
// Values placed at byte 3 of a reply, where the answering check reads the IEI.
const quint8 kReplyIeis[] = {0x31, 0x33, 0x35, 0x37, 0x3D, 0x13, 0x44, 0x46, 0x4A, 0x39, 0x3F, 0x42, 0x4C, 0x4E, 0x61};
// Values for the byte after 0xFF in a reply body.
const quint8 kTypes[] = {0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                         0x13, 0x19, 0x1A, 0x03, 0x04, 0xF0, 0xF4, 0xF5, 0xF9, 0xFA};
// Events after which the module must already accept the next request.
const QSet<int> kEnding = {702, 704, 705, 708, 710, 714, 723, 725, 729, 731, 733, 735, 737, 739, 741, 743};

// Everything a refused request or unanswered reply must leave unchanged: state, expected IEI, the
// four timers' activity and the EPO retry state.
struct Snapshot {
    int state;
    int expectedIei;
    bool t305, t308, t309, epoDelay;
    int epoRetryCount;
    QByteArray epoBlock;
    bool operator==(const Snapshot& o) const
    {
        return state == o.state && expectedIei == o.expectedIei && t305 == o.t305 && t308 == o.t308 && t309 == o.t309
               && epoDelay == o.epoDelay && epoRetryCount == o.epoRetryCount && epoBlock == o.epoBlock;
    }
};

// Reads timer activity rather than intervals, since every interval is zero.
Snapshot snapshot(const SysModRcp& rcp)
{
    return {rcp.state,
            rcp.expectedIei,
            rcp._t305WaitForPeerAckTimer.isActive(),
            rcp._t308WaitForPeerAckTimer.isActive(),
            rcp._t309WaitForPeerAckTimer.isActive(),
            rcp._delayStartEPOTimer.isActive(),
            rcp.epoRetryCount,
            rcp.epoBlock};
}

// A "Time" of any kind: whole numbers in and out of range, fractions, NaN,
// infinities, text, or none.
QJsonObject recordWithTime(FuzzedDataProvider& input, bool* sendable, quint32* bits)
{
    // The caller's sendable and bits give the outcome the request check expects from this record.
    QJsonObject record;
    *sendable = false;
    // Case 0 gives whole numbers, 1 arbitrary bit patterns, 2 text and 3 no "Time".
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
        // The shift of 0..40 spreads magnitudes. A value near 2^62 shifted by 40 is about 2^22,
        // well in range.
        const qint64 whole = input.ConsumeIntegral<qint64>() >> input.ConsumeIntegralInRange<int>(0, 40);
        record.insert(QStringLiteral("Time"), double(whole));
        // Negative values wrap through qint64 into 32 bits. For example, -1 gives bits 0xFFFFFFFF.
        const double asDouble = double(whole);
        *sendable = asDouble >= -2147483648.0 && asDouble <= 4294967295.0;
        // A large whole number rounds up to 2^63 as a double, beyond qint64.
        *bits = *sendable ? quint32(qint64(asDouble)) : 0;
        break;
    }
    case 1: {
        const uint64_t raw = input.ConsumeIntegral<uint64_t>();
        double value;
        std::memcpy(&value, &raw, sizeof value);
        // Any 64-bit pattern becomes the double, so NaN, infinities and fractions all occur.
        record.insert(QStringLiteral("Time"), value);
        // QJsonValue keeps NaN and infinities as doubles.
        const QJsonValue stored = record.value(QStringLiteral("Time"));
        const double kept = stored.toDouble();
        *sendable = stored.isDouble() && std::isfinite(kept) && std::floor(kept) == kept && kept >= -2147483648.0
                    && kept <= 4294967295.0;
        if (*sendable)
            *bits = quint32(qint64(kept));
        break;
    }
    case 2:
        record.insert(QStringLiteral("Time"), QString::number(input.ConsumeIntegral<int>()));
        break;
    default:
        break;
    }
    // Text or a missing "Time" overrides any earlier verdict: such a record is expected to be sent
    // with time 0.
    if (!record.contains(QStringLiteral("Time")) || !record.value(QStringLiteral("Time")).isDouble()) {
        // Missing or not a number: time 0, as it always was.
        *sendable = true;
        *bits = 0;
    }
    return record;
}

// One reply in 16 is raw bytes. The rest are 11 18, a length byte and a body of IEI, 0xFF, type
// and up to 200 bytes.
QByteArray reply(FuzzedDataProvider& input)
{
    QByteArray payload;
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0)
        return Fuzz::takeBytes(input, 40);
    payload.append("\x11\x18", 2);
    const QByteArray body = [&] {
        QByteArray b;
        b.append(char(input.ConsumeBool() ? input.PickValueInArray(kReplyIeis) : input.ConsumeIntegral<quint8>()));
        b.append(char(0xFF));
        b.append(char(input.ConsumeBool() ? input.PickValueInArray(kTypes) : input.ConsumeIntegral<quint8>()));
        return b + Fuzz::takeBytes(input, 200);
    }();
    // The length byte always states the full body size, even when only body.left(cut) is appended.
    // The body is 3 to 203 bytes, so the size fits one byte.
    const int cut = input.ConsumeIntegralInRange<int>(0, body.size());
    payload.append(char(body.size() & 0xFF));
    payload.append(input.ConsumeBool() ? body : body.left(cut));
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SysModRcp rcp;
    // Zeroed, so every timer can expire at any Fuzz::runTimers step.
    for (QTimer* timer : {&rcp._t305WaitForPeerAckTimer, &rcp._t308WaitForPeerAckTimer, &rcp._t309WaitForPeerAckTimer,
                          &rcp._delayStartEPOTimer})
        timer->setInterval(0);
    BusCapture bus(&rcp);
    bus.captureErrors(&rcp);
    // Only emissions to target 15 that carry an ending event are checked, against the module's
    // state at that moment.
    bus.onEmission = [&rcp](const BusEmission& e) {
        if (e.target == 15 && kEnding.contains(e.message))
            Fuzz::check(rcp.state == SysModRcp::RcpStateIdle, "an exchange is over before its ending event is raised");
    };
    const QString epoPath = Fuzz::scratchDir() + QStringLiteral("/rcp.epo");

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        // Cleared each step, so sentPayloads, errors and emissions below cover this step only.
        bus.clear();
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: {
            const int message = input.PickValueInArray(kRequests);
            const Snapshot before = snapshot(rcp);
            bool sendable = true;
            quint32 bits = 0;
            bool timed = false;
            // Owns the arguments until the step ends; the default case passes a null pointer.
            std::unique_ptr<QObject> args;
            switch (message) {
            case 703:
            case 706:
            case 709: {
                auto* a = new EventArgsActivity();
                a->record = recordWithTime(input, &sendable, &bits);
                args.reset(a);
                timed = true;
                break;
            }
            case 711:
            case 712: {
                auto* a = new EventArgsActivityNema();
                a->record = recordWithTime(input, &sendable, &bits);
                a->count = input.ConsumeIntegral<int>();
                args.reset(a);
                // A count below 1 leaves the request out of the time check.
                timed = a->count >= 1;
                break;
            }
            case 726: {
                auto* a = new EventArgsFitnessDataNema();
                a->count = input.ConsumeIntegral<int>();
                args.reset(a);
                break;
            }
            case 736: {
                auto* a = new EventArgsActivityInfo();
                a->time = input.ConsumeIntegral<int>();
                args.reset(a);
                break;
            }
            case 740: {
                QFile file(epoPath);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(Fuzz::takeBytes(input, 300));
                auto* a = new EventArgsEPOInfo();
                a->filePath = epoPath;
                args.reset(a);
                break;
            }
            default:
                break;
            }
            rcp.handleEvent(11, message, args.get());
            // Only a request made while idle is checked, since a busy module's handling is not
            // constrained here.
            if (timed && before.state == SysModRcp::RcpStateIdle) {
                const QList<QByteArray> sent = bus.sentPayloads();
                if (sendable) {
                    Fuzz::check(sent.size() == 1 && sent.first().size() >= 7, "a request with a usable time is sent");
                    const QByteArray& p = sent.first();
                    // The start time is read little-endian from payload bytes 3 to 6.
                    const quint32 got = quint32(quint8(p[3])) | quint32(quint8(p[4])) << 8 | quint32(quint8(p[5])) << 16
                                        | quint32(quint8(p[6])) << 24;
                    Fuzz::check(got == bits, "the start time sent is the record's time as 32 bits");
                } else {
                    Fuzz::check(sent.isEmpty(), "a request whose time is unusable is not sent");
                    // A refused request must raise exactly one error, and its code must be
                    // 0x20002.
                    Fuzz::check(bus.errors.size() == 1 && bus.errors.first().code == 0x20002,
                                "a request whose time is unusable ends in a data error");
                    Fuzz::check(snapshot(rcp) == before, "a refused request changes nothing");
                }
            }
            break;
        }
        case 2:
        case 3: {
            EventArgsCupDataInd ind;
            ind.payload = reply(input);
            const Snapshot before = snapshot(rcp);
            // An IEI of -1 marks a payload too short to hold one, which never matches.
            const int iei = ind.payload.size() >= 4 ? quint8(ind.payload.at(3)) : -1;
            // A reply answers only if it carries the 11 18 header, arrives while busy and names
            // the expected IEI.
            const bool answers = ind.payload.startsWith("\x11\x18") && ind.payload.size() >= 4
                                 && before.state != SysModRcp::RcpStateIdle && iei == before.expectedIei;
            rcp.handleEvent(11, MessageEnum::MsgCupDataInd, &ind);
            if (!answers) {
                Fuzz::check(bus.emissions.isEmpty() && bus.errors.isEmpty(), "a reply that answers nothing raises nothing");
                Fuzz::check(snapshot(rcp) == before, "a reply that answers nothing changes nothing");
            }
            for (const BusError& e : bus.errors)
                Fuzz::check((e.code >> 16) == 2, "the data protocol raises errors of its own family only");
            break;
        }
        case 4:
            // One to three timer rounds, so several timers may fire in one step.
            Fuzz::runTimers(input.ConsumeIntegralInRange<int>(1, 3));
            break;
        default:
            // The module may be reset at any point between steps.
            rcp.reset();
            break;
        }
    }
    return 0;
}
