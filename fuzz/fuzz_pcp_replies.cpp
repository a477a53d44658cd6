// Product information: identity and removal replies of any shape, removal lists
// of any length with model codes of any length, t503 expiring in between.
// Promises: a reply that answers nothing changes nothing; every request fits a
// frame; a removal request ends in exactly one 604, and the start times it sent
// are the list's, in order, each once.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModPcp.h"

// Up to 48 steps of device-info and removal requests, replies, timer runs and resets. A hook
// parses each removal request and each 604.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SysModPcp pcp;
    // With a zero interval, t503 can expire at any Fuzz::runTimers step.
    pcp._t503WaitForPeerAckTimer.setInterval(0);
    BusCapture bus(&pcp);
    bus.captureErrors(&pcp);

    // The removal under way: what it asked for, what went out, how it ended.
    bool removing = false;
    // The times of the current removal request. They are compared against sentTimes, which
    // collects the times from every 0x13 request sent for it.
    QList<int> asked;
    QList<int> sentTimes;
    QByteArray modelCode;
    int confirmations = 0;
    bus.onEmission = [&](const BusEmission& e) {
        if (e.message == MessageEnum::MsgCupDataReq) {
            Fuzz::check(e.bytes.size() <= 247, "every request fits a frame");
            if (!e.bytes.isEmpty() && quint8(e.bytes.at(0)) == 0x13) {
                // A removal request has 9 bytes, then the model code, a 32-bit count and count
                // times. With an 8-byte code and 3 times it is 33 bytes, its total field at offset
                // 5 reads 24, and the count sits at offset 17.
                Fuzz::check(e.bytes.size() >= 13 + modelCode.size(), "a removal request holds its head");
                const int count = int(Fuzz::u32At(e.bytes, 9 + modelCode.size()));
                Fuzz::check(e.bytes.size() == 13 + modelCode.size() + 4 * count, "the count matches the times sent");
                Fuzz::check(int(Fuzz::u32At(e.bytes, 5)) == modelCode.size() + 4 + 4 * count, "the total length is right");
                // A non-empty list may go out in parts, but no part may carry zero times.
                Fuzz::check(asked.isEmpty() || count > 0, "every part of a list carries start times");
                for (int i = 0; i < count; ++i)
                    sentTimes.append(int(Fuzz::u32At(e.bytes, 13 + modelCode.size() + 4 * i)));
            }
        } else if (e.message == MessageEnum::MsgPcpRemoveActivitiesCnf) {
            ++confirmations;
            // A 604 is valid only while a removal is under way, and only once per request.
            Fuzz::check(removing && confirmations == 1, "one 604 per removal request");
            // A null argument is the acknowledged case: every time went out exactly once, in
            // order. Otherwise only a prefix of the list may have been sent.
            if (e.argsNull)
                Fuzz::check(sentTimes == asked, "an acknowledged removal sent every start time once, in order");
            else
                Fuzz::check(sentTimes.size() <= asked.size() && sentTimes == asked.mid(0, sentTimes.size()),
                            "a failed removal sent a prefix of the list");
            removing = false;
        }
    };

    for (int step = 0; step < 48 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            // A device-info request ends the tracked removal, so a later 604 fails the check.
            pcp.handleEvent(10, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
            removing = false;
            break;
        case 1: {
            EventArgsUploadedActivies list;
            // The model code is up to 8 or up to 250 bytes. 250 plus the 13-byte head is more than
            // a 247-byte request holds.
            list.modelCode = Fuzz::takeBytes(input, input.ConsumeBool() ? 8 : 250);
            // Up to 200 times, which is 800 bytes, more than one request can carry.
            const int n = input.ConsumeIntegralInRange<int>(0, 200);
            for (int i = 0; i < n; ++i)
                list.times.append(input.ConsumeIntegral<int>());
            removing = true;
            asked = list.times;
            sentTimes.clear();
            modelCode = list.modelCode;
            confirmations = 0;
            pcp.handleEvent(10, MessageEnum::MsgPcpRemoveActivitiesReq, &list);
            break;
        }
        case 2:
        case 3: {
            EventArgsCupDataInd ind;
            if (input.ConsumeBool()) {
                // Half the replies get the 0x11 header with type 0x16 or 0x13; the rest are raw
                // bytes.
                ind.payload = QByteArray("\x11", 1);
                ind.payload.append(char(input.ConsumeBool() ? 0x16 : 0x13));
            }
            ind.payload += Fuzz::takeBytes(input, 64);
            const int stateBefore = pcp.state;
            const bool timerBefore = pcp._t503WaitForPeerAckTimer.isActive();
            const int type = ind.payload.size() >= 2 && ind.payload.at(0) == 0x11 ? quint8(ind.payload.at(1)) : -1;
            // Only 0x16 in state 2, or 0x13 in state 4, counts as answering. Everything else must
            // leave state, t503 and emissions untouched.
            const bool answers = (type == 0x16 && stateBefore == 2) || (type == 0x13 && stateBefore == 4);
            const int emittedBefore = bus.emissions.size();
            pcp.handleEvent(10, MessageEnum::MsgCupDataInd, &ind);
            if (!answers) {
                Fuzz::check(bus.emissions.size() == emittedBefore, "a reply that answers nothing raises nothing");
                Fuzz::check(pcp.state == stateBefore && pcp._t503WaitForPeerAckTimer.isActive() == timerBefore,
                            "a reply that answers nothing changes nothing");
            }
            break;
        }
        case 4:
            Fuzz::runTimers(1);
            break;
        default:
            // A reset also ends the tracked removal.
            pcp.reset();
            removing = false;
            break;
        }
        // A removal list never keeps the module busy without a timer running.
        if (pcp.state == 4)
            Fuzz::check(pcp._t503WaitForPeerAckTimer.isActive(), "a removal under way is always timed");
    }
    // Cleared so nothing emitted while locals are destroyed reaches the lambda.
    bus.onEmission = nullptr;
    return 0;
}
