#include "SysModCup.h"

#include "EventArgs.h"
#include "FrameCodec.h"
#include "Log.h"
#include "MessageEnum.h"
#include "SysModsEnum.h"

#include <memory>

using FrameCodec::xorOf;

namespace {
constexpr char kStart = FrameCodec::Start;
constexpr char kEnd = FrameCodec::WatchEnd;
constexpr int kMaxFrame = SysModCup::MaxPayload + FrameCodec::Overhead;
} // namespace

SysModCup::SysModCup()
{
    // Fixed size: no frame in progress is ever longer than the largest valid frame.
    rxBuffer.fill('\0', kMaxFrame);
}

void SysModCup::handleEvent(int, int message, QObject* args)
{
    if (message == MessageEnum::MsgUartDataInd) {
        if (auto* ind = qobject_cast<EventArgsUartDataInd*>(args))
            receiveBytes(ind);
        else
            Log::error(QStringLiteral("SysModCup: message 14 without its data dropped."));
    } else if (message == MessageEnum::MsgCupDataReq) {
        if (auto* req = qobject_cast<EventArgsCupDataReq*>(args))
            sendFrame(req);
        else
            Log::error(QStringLiteral("SysModCup: message 21 without its payload dropped."));
    }
}

void SysModCup::sendFrame(const EventArgsCupDataReq* req)
{
    // The length is the payload's real size; a payload the watch cannot take is not sent at all.
    const QByteArray& payload = req->payload;
    const int n = payload.size();
    if (n > MaxPayload) {
        Log::error(
            QStringLiteral("Frame payload of %1 bytes is longer than %2; not sent.").arg(n).arg(MaxPayload));
        return;
    }
    std::unique_ptr<EventArgsUartDataReq> out(new EventArgsUartDataReq());
    out->data = FrameCodec::encode(payload, kEnd);
    out->length = out->data.size();
    Q_EMIT transferData(SysModsEnum::ModuleUart, MessageEnum::MsgUartDataReq, out.get());
}

void SysModCup::resetReceiver()
{
    rxCount = 0;
    rxLength = 0;
    rxState = 1;
}

void SysModCup::receiveBytes(const EventArgsUartDataInd* ind)
{
    // A copy: the indication belongs to the sender, and a handler further up may
    // outlive nothing we rely on while we go on with the next bytes.
    const QByteArray data = ind->data;
    char* buf = rxBuffer.data();
    for (const char b : data) {
        buf[rxCount++] = b;
        bool broken = false;
        switch (rxState) {
        case 1:
            if (b == kStart)
                rxState = 2;
            else
                resetReceiver();
            break;
        case 2:
            if (rxCount == 3) {
                rxLength = FrameCodec::lengthOf(buf);
                if (rxLength > MaxPayload)
                    broken = true;
                else
                    rxState = rxLength == 0 ? 4 : 3;
            }
            break;
        case 3:
            if (rxCount == rxLength + 3)
                rxState = 4;
            break;
        case 4:
            if (b == xorOf(buf + 3, rxLength))
                rxState = 5;
            else
                broken = true;
            break;
        case 5:
            if (b == kEnd) {
                if (!deliver())
                    return;
                buf = rxBuffer.data();
            } else {
                broken = true;
            }
            break;
        default:
            broken = true;
            break;
        }
        if (broken) {
            resetReceiver();
            // A start byte that broke a frame is the first byte of the next one.
            if (b == kStart) {
                buf[rxCount++] = b;
                rxState = 2;
            }
        }
    }
}

bool SysModCup::deliver()
{
    std::unique_ptr<EventArgsCupDataInd> ind(new EventArgsCupDataInd());
    ind->payload = QByteArray(rxBuffer.constData() + 3, rxLength);
    // The receiver is back at its start before the payload goes up, so bytes that
    // arrive while it is handled (a nested event loop) start a frame of their own.
    resetReceiver();
    return emitTransfer(target, MessageEnum::MsgCupDataInd, ind.get());
}
