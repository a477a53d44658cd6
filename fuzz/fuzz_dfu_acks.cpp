// Firmware transfer over serial: acknowledgements whole, split, garbled or
// missing, between the transfer's timers. Promises: one result per attempt and
// nothing sent after it; every frame is well formed; success only once the
// whole image went out.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "VelaDfuUart.h"

#include <QFile>

// One image is written and one transfer started. Then up to 200 steps of whole, split or garbled
// acknowledgements and timer runs follow, while the hook checks every emission.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QByteArray image = Fuzz::takeBytes(input, 1200);
    const QString path = Fuzz::scratchDir() + QStringLiteral("/image.hex");
    bool raw = false;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        // One input in ten gets the raw bytes; the other nine get Fuzz::hexText of them.
        raw = input.ConsumeIntegralInRange<int>(0, 9) == 0;
        file.write(raw ? image : Fuzz::hexText(image));
    }
    // The image's size as the transfer announces it; unknown for a text of raw bytes.
    const int padded = raw ? -1 : (image.size() + 3) / 4 * 4;

    VelaDfuUart transfer(input.ConsumeBool());
    // All three waits are zeroed, so Fuzz::runTimers can make any of them expire between two
    // deliveries.
    transfer.t702Timer.setInterval(0);
    transfer.eraseWaitTimer.setInterval(0);
    transfer.pacingTimer.setInterval(0);
    BusCapture bus(&transfer);
    int results = 0;
    int progress = 0;
    bool endSent = false;
    bus.onEmission = [&](const BusEmission& e) {
        // This is checked before anything else, so a second result emission fails here as well.
        Fuzz::check(results == 0, "nothing is sent after the result");
        if (e.message == MessageEnum::MsgUartDataReq) {
            const QByteArray& f = e.bytes;
            Fuzz::check(f.size() >= 10 && f.size() <= VelaDfuUart::FrameBufferSize && f.startsWith("vela"),
                        "a frame has its magic and fits the buffer");
            // n is the little-endian payload length in bytes 4 and 5. A frame is 8 header bytes, n
            // payload bytes, a check byte and 0xF0. For example, n = 4 gives 14 bytes.
            const int n = int(quint8(f[4])) | int(quint8(f[5])) << 8;
            Fuzz::check(n + 10 == f.size() && f[6] == 0 && f[7] == 0 && quint8(f.at(f.size() - 1)) == 0xF0,
                        "a frame's length and end byte are right");
            // The check byte is the XOR of the payload bytes.
            char sum = 0;
            for (int i = 8; i < 8 + n; ++i)
                sum = char(sum ^ f[i]);
            Fuzz::check(sum == f.at(8 + n), "a frame's check byte is right");
            // Only this 4-byte payload sets endSent, which a successful result requires.
            if (n == 4 && f.mid(8, 4) == QByteArray("\x04\x00\x00\x00", 4))
                endSent = true;
        } else if (e.message == MessageEnum::MsgUpgradeProgressInd) {
            progress += e.value;
            // Progress values are summed. For example, a 1197-byte hex image pads to 1200, and the
            // sum may never exceed that.
            Fuzz::check(padded < 0 || progress <= padded, "progress never passes the image");
        } else if (e.message == MessageEnum::MsgDfuResultInd) {
            ++results;
            if (e.ok)
                Fuzz::check((padded < 0 || progress == padded) && endSent, "success only once the whole image went out");
        }
    };

    transfer.startTransfer(path);
    // The one well-formed acknowledgement this run sends, whole or split.
    const QByteArray ack("vela\x01\x05\x05\xF0", 8);
    for (int step = 0; step < 200 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
        case 1: {
            EventArgsUartDataInd ind;
            ind.data = ack;
            transfer.handleUartData(19, 14, &ind);
            break;
        }
        case 2: {
            EventArgsUartDataInd ind;
            // Cut 0 puts the whole acknowledgement in the second delivery; cut 8 puts it all in
            // the first.
            const int cut = input.ConsumeIntegralInRange<int>(0, 8);
            ind.data = Fuzz::takeBytes(input, 6) + ack.left(cut);
            transfer.handleUartData(19, 14, &ind);
            ind.data = ack.mid(cut) + Fuzz::takeBytes(input, 6);
            // The second half is sometimes delivered with first argument 0 instead of 19.
            transfer.handleUartData(input.ConsumeBool() ? 19 : 0, 14, &ind);
            break;
        }
        case 3: {
            EventArgsUartDataInd ind;
            ind.data = Fuzz::takeBytes(input, 20);
            transfer.handleUartData(19, 14, &ind);
            break;
        }
        default:
            Fuzz::runTimers(1);
            break;
        }
    }
    // At most one result, even if the input ran out before the transfer finished.
    Fuzz::check(results <= 1, "one result per attempt");
    // The hook captures locals by reference, so it is cleared before they are destroyed.
    bus.onEmission = nullptr;
    return 0;
}
