/*
 * Drives one firmware upload as a chain of acknowledged frames. startTransfer scans the HEX file
 * and sends hello; each complete acknowledgement that handleUartData finds moves onAcknowledged
 * one state on, and packetBuilder builds the next payload into frameBuffer. frame wraps the
 * payload already placed at PayloadOffset, and sendToUart hands the frame out through the
 * transferData signal. Three timers share the state: t702Timer resends the frame or ends the
 * attempt when no acknowledgement comes, eraseWaitTimer holds back the CRC frame after start, and
 * pacingTimer delays each data and end frame. finish stops all three and reports the result once.
 */
#include "VelaDfuUart.h"

#include "DfuPacketBuilder.h"
#include "EventArgs.h"
#include "IntelHexInputStream.h"
#include "Log.h"
#include "MessageEnum.h"
#include "ReplyTimer.h"
#include "SysModsEnum.h"
#include "TimingProfile.h"

#include <memory>

// frameBuffer starts zero-filled at its fixed 246 bytes, and ackPattern is the byte sequence that
// handleUartData looks for in the incoming bytes.
VelaDfuUart::VelaDfuUart(bool waitForErase)
    : QObject(nullptr)
    , frameBuffer(FrameBufferSize, '\0')
    , ackPattern(QByteArrayLiteral("vela\x01\x05\x05\xF0"))
    , waitForErase(waitForErase)
{
    setUpReplyTimer(t702Timer, TimingProfile::current().dfuPeerAck);
    // The erase wait and the pacing are minimum delays the target relies on: a
    // coarse timer may fire up to 5 % early (350 ms of the erase wait).
    eraseWaitTimer.setSingleShot(true);
    eraseWaitTimer.setInterval(TimingProfile::current().dfuEraseWait);
    eraseWaitTimer.setTimerType(Qt::PreciseTimer);
    pacingTimer.setSingleShot(true);
    pacingTimer.setInterval(50);
    pacingTimer.setTimerType(Qt::PreciseTimer);
    connect(&t702Timer, &QTimer::timeout, this, &VelaDfuUart::_t702WaitForPeerAckTimer_onExpiryGenericHandler);
    connect(&eraseWaitTimer, &QTimer::timeout, this,
            &VelaDfuUart::_startDataPacketSentWaitForEraseCompleteTimer_onExpiryHandler);
    connect(&pacingTimer, &QTimer::timeout, this, &VelaDfuUart::_sleepDuraingTransferring_Handler);
}

VelaDfuUart::~VelaDfuUart()
{
    // Timers stop before the builder and stream go, so no handler can run on a half-destroyed
    // object.
    t702Timer.stop();
    eraseWaitTimer.stop();
    pacingTimer.stop();
    delete packetBuilder;
    delete hexStream;
}

void VelaDfuUart::startTransfer(const QString& hexPath)
{
    if (state != StateIdle)
        return; // one attempt per object
    // The stream and builder are created only here, so the guard above keeps a second call from
    // leaking the first pair.
    hexStream = new IntelHexInputStream(hexPath);
    hexStream->scan();
    packetBuilder = new DfuPacketBuilder(hexStream);
    if (!hexStream->isValid()) {
        // Nothing is sent for an image that failed its checks.
        finish(false);
        return;
    }
    const int n = packetBuilder->buildHello(frameBuffer, PayloadOffset);
    frameLength = frame(n);
    state = StateHelloSent;
    t702Timer.start();
    sendToUart(frameBuffer, frameLength);
}

int VelaDfuUart::frame(int n)
{
    // Layout for a payload of n bytes: "vela", n as four bytes, the payload at 8, an XOR byte,
    // then 0xF0. For n = 4 the frame is 14 bytes; at most n = 236, whose last byte lands on index
    // 245 of the 246-byte buffer.
    frameBuffer.replace(0, 4, "vela", 4);
    DfuPacketBuilder::putU32(n, frameBuffer, 4);
    quint8 x = 0;
    for (int i = 0; i < n; ++i)
        x ^= static_cast<quint8>(frameBuffer.at(PayloadOffset + i));
    frameBuffer[PayloadOffset + n] = static_cast<char>(x);
    frameBuffer[PayloadOffset + n + 1] = static_cast<char>(0xF0);
    return n + 10;
}

void VelaDfuUart::sendToUart(const QByteArray& buffer, int length)
{
    // The request is deleted when this returns, so a receiver must use it during the emission.
    auto request = std::make_unique<EventArgsUartDataReq>();
    request->data = buffer.left(length);
    request->length = length;
    emit transferData(SysModsEnum::EndpointDfu, MessageEnum::MsgUartDataReq, request.get());
}

void VelaDfuUart::handleUartData(int source, int, QObject* args)
{
    auto* indication = qobject_cast<EventArgsUartDataInd*>(args);
    if (!indication) {
        Log::error(QStringLiteral("VelaDfuUart: received data of an unexpected kind dropped."));
        return;
    }
    if (state == StateFinished)
        return;
    const QByteArray data = indication->data;
    bool complete = false;
    // matchPosition survives between calls, so a pattern split across two chunks still completes.
    for (char b : data) {
        if (b == ackPattern.at(matchPosition)) {
            if (++matchPosition == ackPattern.size()) {
                matchPosition = 0;
                complete = true;
                break; // the rest of this chunk is dropped
            }
        } else {
            matchPosition = 0;
        }
    }
    if (!complete)
        return;
    // An acknowledgement while the paced frame has not left yet answers an
    // earlier frame; acting on it would skip a packet.
    if (pacingTimer.isActive())
        return;
    // With source 0 the state still advances, but the timer and the retry count are left as they
    // are.
    if (source != 0) {
        t702Timer.stop();
        retries = 0;
    }
    onAcknowledged();
}

void VelaDfuUart::onAcknowledged()
{
    switch (state) {
    case StateHelloSent: {
        const int n = packetBuilder->buildStart(frameBuffer, PayloadOffset);
        frameLength = frame(n);
        state = StateStartSent;
        t702Timer.start();
        sendToUart(frameBuffer, frameLength);
        break;
    }
    case StateStartSent:
        if (waitForErase) {
            // A repeated acknowledgement does not restart a running erase wait, so it cannot
            // stretch the delay.
            if (!eraseWaitTimer.isActive())
                eraseWaitTimer.start();
        } else {
            sendCrcPacket();
        }
        break;
    case StateDataSent: {
        // A payload shorter than MaxPayload is taken as the last one: for example n = 100 moves to
        // StateLastDataSent, while n = 236 stays in StateDataSent.
        const int n = packetBuilder->buildData(frameBuffer, PayloadOffset, MaxPayload);
        if (hexStream->hasError() || n < 4) {
            finish(false); // the file changed under the transfer
            return;
        }
        frameLength = frame(n);
        if (n < MaxPayload)
            state = StateLastDataSent;
        // The data frame is not sent here; the pacing handler sends it 50 ms later.
        pacingTimer.start();
        t702Timer.start();
        auto progress = std::make_unique<EventArgsUpgradeProgressInc>();
        // Progress counts the payload minus 4 bytes, so a full 236-byte payload reports 232.
        progress->bytes = n - 4;
        emit transferData(SysModsEnum::EndpointDfu, MessageEnum::MsgUpgradeProgressInd, progress.get());
        break;
    }
    case StateLastDataSent: {
        const int n = packetBuilder->buildEnd(frameBuffer, PayloadOffset);
        frameLength = frame(n);
        state = StateEndSent;
        pacingTimer.start();
        t702Timer.start();
        break;
    }
    case StateEndSent:
        finish(true);
        break;
    default:
        break;
    }
}

void VelaDfuUart::sendCrcPacket()
{
    const int n = packetBuilder->buildCrc(frameBuffer, PayloadOffset);
    frameLength = frame(n);
    state = StateDataSent;
    t702Timer.start();
    sendToUart(frameBuffer, frameLength);
}

void VelaDfuUart::_startDataPacketSentWaitForEraseCompleteTimer_onExpiryHandler()
{
    // The attempt may have finished while the erase wait ran.
    if (state != StateStartSent)
        return;
    sendCrcPacket();
}

void VelaDfuUart::_sleepDuraingTransferring_Handler()
{
    if (state == StateFinished)
        return;
    sendToUart(frameBuffer, frameLength);
}

void VelaDfuUart::_t702WaitForPeerAckTimer_onExpiryGenericHandler()
{
    if (state == StateFinished)
        return;
    retries += 1;
    // With maxRetries at 1, the first expiry already ends the attempt without a resend.
    if (retries < maxRetries) {
        t702Timer.start();
        sendToUart(frameBuffer, frameLength);
        return;
    }
    finish(false);
}

void VelaDfuUart::finish(bool ok)
{
    // Final: later acknowledgements and timers change nothing, one result per attempt.
    state = StateFinished;
    t702Timer.stop();
    eraseWaitTimer.stop();
    pacingTimer.stop();
    auto result = std::make_unique<EventArgsVelaDfuDownloadResultInd>();
    result->ok = ok;
    emit transferData(SysModsEnum::EndpointDfu, MessageEnum::MsgDfuResultInd, result.get());
}
