// Download-agent protocol: external-flash and application downloads at any
// address, with any image, answered by acknowledgements of any shape; tunnel
// data, flash status and chip erase; t502 expiring in between.
// Promises: every sector is erased before a block is written into it; every
// request fits a frame; a reply while nothing is asked changes nothing.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModDap.h"

#include <QFile>
#include <QSet>

namespace {

// Command bytes that a synthetic acknowledgement carries second, right after 0xB0. The list also
// holds 0x00.
const quint8 kCommands[] = {0xAC, 0xAD, 0xA9, 0xA6, 0xA2, 0xA7, 0xAE, 0xAF, 0xA8, 0x00};

} // namespace

// Each input gets a fresh module. Its waits are zeroed, then up to 64 input-chosen steps run while
// the bus hook checks every outgoing request against the frame-size and erase-before-write rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SysModDap dap;
    // With a zero interval, t502 can expire whenever a step calls Fuzz::runTimers, between any two
    // events, not after real time.
    dap._t502WaitForPeerAckTimer.setInterval(0);
    dap.requestPauseMs = 0;
    BusCapture bus(&dap);
    bus.captureErrors(&dap);

    // Cleared only when an assets download starts. An application download therefore leaves the
    // previous set in place.
    QSet<quint64> erased;   // sectors erased in the current external-flash download
    // Only MsgCupDataReq emissions with a payload are inspected, and they are dispatched on their
    // first byte.
    bus.onEmission = [&](const BusEmission& e) {
        if (e.message != MessageEnum::MsgCupDataReq || e.bytes.isEmpty())
            return;
        Fuzz::check(e.bytes.size() <= 247, "every request fits a frame");
        const quint8 command = quint8(e.bytes.at(0));
        if (command == 0xA9) {
            // An erase is exactly 5 bytes, the command and a 32-bit address on a 4096-byte
            // boundary. For example, address 0x3000 records sector 3.
            Fuzz::check(e.bytes.size() == 5 && Fuzz::u32At(e.bytes, 1) % 4096 == 0, "an erase names a sector start");
            erased.insert(Fuzz::u32At(e.bytes, 1) / 4096);
        } else if (command == 0xAD) {
            // A block holds 11 bytes besides its data, so a size above 11 means at least one data
            // byte. The length field must equal size minus 11.
            Fuzz::check(e.bytes.size() > 11, "a block carries data");
            const quint64 address = Fuzz::u32At(e.bytes, 1);
            const quint64 length = Fuzz::u32At(e.bytes, 5);
            Fuzz::check(length == quint64(e.bytes.size() - 11), "a block's length is its data");
            // Every sector the block touches is checked. Address 0x0FFE with length 4 spans
            // sectors 0 and 1. The 64-bit sums keep an address such as 0xFFFFF000 with length
            // 0x2000 from wrapping past 4 GiB.
            for (quint64 sector = address / 4096; sector <= (address + length - 1) / 4096; ++sector)
                Fuzz::check(erased.contains(sector), "every sector is erased before it is written");
        }
    };

    const QString imagePath = Fuzz::scratchDir() + QStringLiteral("/image");
    // Each step consumes a selector in 0..9. The loop stops early once the input is used up.
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: {
            // Message numbers sent with no arguments at all.
            static const int plain[] = {71, 72, 86, 87, 89, 95};
            dap.handleEvent(8, input.PickValueInArray(plain), nullptr);
            break;
        }
        case 1: {
            EventArgsDapWriteFlashStatusReq req;
            // The status is at most 3 bytes, taken from whatever input remains.
            req.status = Fuzz::takeBytes(input, 3);
            dap.handleEvent(8, MessageEnum::MsgDapWriteFlashStatusReq, &req);
            break;
        }
        // Two selector values share this case, which doubles how often downloads start.
        case 2:
        case 3: {
            const QByteArray image = Fuzz::takeBytes(input, 9000);
            // The step number is added to the path, so each download gets its own file.
            const QString path = imagePath + QString::number(step);
            QFile file(path);
            // If the file cannot be opened, the download is still requested with that path.
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(image);
            file.close();
            // Start addresses of every kind: sector starts, inside a sector, above 2 GiB, near 4 GiB.
            const quint32 start = input.ConsumeBool() ? input.ConsumeIntegral<quint32>() & ~0xFFFu
                                                      : input.ConsumeIntegral<quint32>();
            if (input.ConsumeBool()) {
                EventArgsDapDownloadAssetsReq req;
                // Starts above 2 GiB become negative ints. For example, 0x80000000 arrives as the
                // lowest int value.
                req.startAddress = int(start);
                req.filePath = path;
                // The erase-before-write rule is tracked per assets download, so a new one starts
                // with no sectors erased.
                erased.clear();
                dap.handleEvent(8, MessageEnum::MsgDapDownloadAssetsReq, &req);
            } else {
                EventArgsDapDownloadAppReq req;
                req.romStartAddress = int(start);
                req.filePath = path;
                dap.handleEvent(8, MessageEnum::MsgDapDownloadAppReq, &req);
            }
            break;
        }
        case 4: {
            if (input.ConsumeBool()) {
                EventArgsDapTunnelDataReq req;
                // Arbitrary bytes become the hex text, so the text need not contain hex digits.
                req.hexData = QString::fromLatin1(Fuzz::takeBytes(input, 800));
                dap.handleEvent(8, MessageEnum::MsgDapTunnelDataReq, &req);
            } else {
                EventArgsDapTunnelDataReqInBytes req;
                req.data = Fuzz::takeBytes(input, 300);
                // The length either matches the data or is any int, including a negative one or
                // one past the data.
                req.length = input.ConsumeBool() ? req.data.size() : input.ConsumeIntegral<int>();
                dap.handleEvent(8, MessageEnum::MsgDapTunnelDataReq, &req);
            }
            break;
        }
        case 5:
        case 6:
        case 7: {
            EventArgsCupDataInd ind;
            // Kind 0 gives raw bytes only. Kind 1 starts with 0xB1 or 0xA8. Kinds 2 to 5 build a
            // 0xB0 acknowledgement header of command and a value 0..3.
            const int kind = input.ConsumeIntegralInRange<int>(0, 5);
            if (kind > 1) {
                ind.payload.append(char(0xB0));
                ind.payload.append(char(input.PickValueInArray(kCommands)));
                ind.payload.append(char(input.ConsumeIntegralInRange<int>(0, 3)));
            } else if (kind == 1) {
                ind.payload.append(char(input.ConsumeBool() ? 0xB1 : 0xA8));
            }
            ind.payload += Fuzz::takeBytes(input, 40);
            const int stateBefore = dap.state;
            const bool idle = stateBefore == SysModDap::StateIdle || stateBefore == SysModDap::StateStarted
                              || stateBefore == SysModDap::StateAppStarted;
            // Raw bytes of kind 0 that happen to begin with 0xB0 count as answers too.
            const bool response = !ind.payload.isEmpty() && quint8(ind.payload.at(0)) == 0xB0;
            const int emitted = bus.emissions.size();
            dap.handleEvent(8, MessageEnum::MsgCupDataInd, &ind);
            // Only answer-shaped payloads in the three idle states are constrained. In any other
            // state the reply may change things freely.
            if (response && idle) {
                Fuzz::check(bus.emissions.size() == emitted, "an answer while nothing is asked raises nothing");
                Fuzz::check(dap.state == stateBefore, "an answer while nothing is asked changes nothing");
            }
            break;
        }
        case 8:
            Fuzz::runTimers(1);
            break;
        default:
            // Between steps the module may be reset at any point, including in the middle of a
            // download.
            dap.reset();
            break;
        }
    }
    // Locals are destroyed in reverse order, so erased goes before bus. Clearing the hook keeps
    // later emissions from reaching the lambda's dangling references.
    bus.onEmission = nullptr;
    return 0;
}
