#include "SysModVelaCup.h"

#include "EventArgs.h"
#include "FrameCodec.h"
#include "Log.h"
#include "MessageEnum.h"

#include <memory>

using FrameCodec::xorOf;

namespace {
constexpr char kStart = FrameCodec::Start;
constexpr char kEndAlt = FrameCodec::WatchEnd;
constexpr char kMagicFirst = 'v';   // first character of the transfer magic "vela"
constexpr int kShortReply = 8;
constexpr int kMaxFrame = SysModVelaCup::MaxPayload + FrameCodec::Overhead;
} // namespace

SysModVelaCup::SysModVelaCup()
{
    rxBuffer.fill('\0', kMaxFrame);
}

void SysModVelaCup::handleEvent(int, int message, QObject* args)
{
    if (message == MessageEnum::MsgUartDataInd) {
        if (auto* ind = qobject_cast<EventArgsUartDataInd*>(args))
            receiveBytes(ind);
        else
            Log::error(QStringLiteral("SysModVelaCup: message 14 without its data dropped."));
    } else if (message == MessageEnum::MsgCupDataReq) {
        if (auto* req = qobject_cast<EventArgsCupDataReq*>(args))
            sendFrame(req);
        else
            Log::error(QStringLiteral("SysModVelaCup: message 21 without its payload dropped."));
    }
}

void SysModVelaCup::sendFrame(const EventArgsCupDataReq* req)
{
    const QByteArray& payload = req->payload;
    const int n = payload.size();
    if (n > MaxPayload) {
        Log::error(
            QStringLiteral("Band frame payload of %1 bytes is longer than %2; not sent.").arg(n).arg(MaxPayload));
        return;
    }
    std::unique_ptr<EventArgsUartDataReq> out(new EventArgsUartDataReq());
    // The band's own frames end with the start byte again.
    out->data = FrameCodec::encode(payload, kStart);
    out->length = out->data.size();
    Q_EMIT transferData(lowerTarget, MessageEnum::MsgUartDataReq, out.get());
}

void SysModVelaCup::resetReceiver()
{
    rxCount = 0;
    rxLength = 0;
    rxState = 1;
}

void SysModVelaCup::receiveBytes(const EventArgsUartDataInd* ind)
{
    QByteArray input = ind->data;
    int next = 0;
    while (next < input.size()) {
        const char b = input.at(next++);
        char* buf = rxBuffer.data();
        buf[rxCount++] = b;
        bool broken = false;
        switch (rxState) {
        case 1:
            if (b == kStart)
                rxState = 2;
            else if (b == kMagicFirst)
                rxState = 4;
            else
                resetReceiver();
            break;
        case 2:
            if (rxCount == 3) {
                rxLength = FrameCodec::lengthOf(buf);
                if (rxLength > MaxPayload)
                    broken = true;
                else
                    // An empty frame goes straight to its check byte (and is dropped there).
                    rxState = rxLength == 0 ? 5 : 3;
            }
            break;
        case 3:
            if (rxCount == rxLength + 3)
                rxState = 5;
            break;
        case 4:
            if (rxCount == kShortReply - 1)
                rxState = 6;
            break;
        case 5:
            if (b == xorOf(buf + 3, rxLength))
                rxState = 6;
            else
                broken = true;
            break;
        case 6:
            if (b == kStart || b == kEndAlt) {
                const bool shortReply = buf[0] == kMagicFirst;
                const bool empty = !shortReply && rxLength == 0;
                std::unique_ptr<EventArgsCupDataInd> out(new EventArgsCupDataInd());
                out->payload = shortReply ? QByteArray(buf, rxCount) : QByteArray(buf + 3, rxCount - 5);
                resetReceiver();
                if (!empty) {
                    if (!emitTransfer(target, MessageEnum::MsgCupDataInd, out.get()))
                        return;
                }
            } else {
                broken = true;
            }
            break;
        default:
            resetReceiver();
            break;
        }
        if (broken) {
            // Only the start byte is known to be wrong. A band frame ends with
            // the start byte, so a stray F0 (noise, or the end of a damaged
            // frame) would otherwise swallow the next frame's header, and the
            // next one's: what followed the start byte is looked at again.
            const QByteArray again(rxBuffer.constData() + 1, rxCount - 1);
            resetReceiver();
            input = again + input.mid(next);
            next = 0;
        }
    }
}
