/*
 * Runs a bootloader exchange over SysModCup frames. It does either a single info query, whose
 * answer yields a model name, or an info check followed by writing an agent image block by block
 * and sending the run command. Requests leave as MsgCupDataReq, and answers come back as
 * MsgCupDataInd into receive(), which hands 0x90 answers to handleResponse(). That method acts by
 * state, and each acknowledged block makes sendNextBlock() send the next one. t501 is armed before
 * each request and stopped by its answer; its expiry, raise() and stop() all return to idle and
 * release imageFile.
 */
#include "SysModBlp.h"

#include "ByteOrder.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Log.h"
#include "MessageEnum.h"
#include "ReplyTimer.h"
#include "SysModsEnum.h"

#include <QFile>
#include <memory>

using namespace ByteOrder;
using namespace ErrorCodes;

namespace {

// A field beyond the end of the payload reads as 0.
bool isValidInfoAnswer(const QByteArray& payload)
{
    return payload.size() >= 9 && byteAt(payload, 1) == 0x81 && byteAt(payload, 2) == 1 && byteAt(payload, 3) == 2;
}

// The model name of an info answer: n bytes from offset 5 (the rest when n is
// negative), cut at the first zero byte.
QString infoAnswerName(const QByteArray& payload)
{
    // The length byte is read as signed: 0x05 takes five bytes from offset 5, while 0x80 to 0xFF
    // read as negative and take everything after offset 4.
    const int n = static_cast<qint8>(payload.at(4));
    QByteArray name = n < 0 ? payload.mid(5) : payload.mid(5, n);
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    return QString::fromLatin1(name);
}

// The bootloader's own error code travels as decimal text, "-1" when it sent none.
QString peerErrorText(const QByteArray& payload)
{
    // Only an answer whose byte 2 is 2 and byte 3 is 1 carries a code, which sits in byte 4.
    if (byteAt(payload, 2) == 2 && byteAt(payload, 3) == 1)
        return QString::number(byteAt(payload, 4));
    return QStringLiteral("-1");
}

} // namespace

// blockBuffer holds a 9-byte header plus up to 238 image bytes, 247 in all, the same as
// SysModCup::MaxPayload.
SysModBlp::SysModBlp()
    : blockBuffer(247, '\0')
{
    setUpReplyTimer(t501, 2000);
    connect(&t501, &QTimer::timeout, this, &SysModBlp::_t501WaitForPeerAckTimer_onExpiryGenericHandler);
}

SysModBlp::~SysModBlp()
{
    t501.stop();
    closeImage();
}

void SysModBlp::handleEvent(int, int message, QObject* args)
{
    switch (message) {
    case MessageEnum::MsgBlpStartReq:
        start();
        break;
    case MessageEnum::MsgBlpQueryInfoReq:
        queryInfo();
        break;
    case MessageEnum::MsgBlpTransferDownloadAgentReq:
        transferDownloadAgent(args);
        break;
    case MessageEnum::MsgCupDataInd:
        receive(args);
        break;
    default:
        break;
    }
}

void SysModBlp::stop()
{
    state = StateIdle;
    t501.stop();
    closeImage();
}

void SysModBlp::wrongState()
{
    errorMessage(ErrBlpWrongState, QStringLiteral("Bootloader module is in state %1.").arg(state));
}

void SysModBlp::start()
{
    // Only StateStarted lets transferDownloadAgent() begin, so start() has to come first.
    if (state != StateIdle) {
        wrongState();
        return;
    }
    state = StateStarted;
}

void SysModBlp::queryInfo()
{
    if (state != StateIdle) {
        wrongState();
        return;
    }
    state = StateQuery;
    // The timer is armed before sending because, on the synchronous bus, the answer may be handled
    // inside sendPayload(), where handleResponse() stops it. Arming it afterwards would leave it
    // running after the answer.
    t501.start();
    sendPayload(QByteArray(1, static_cast<char>(0x81)));
}

void SysModBlp::transferDownloadAgent(QObject* args)
{
    auto* request = qobject_cast<EventArgsBlpTransferDownloadAgentReq*>(args);
    if (!request) {
        Log::error(QStringLiteral("Bootloader module: agent request without its file path."));
        return;
    }
    if (state != StateStarted) {
        wrongState();
        return;
    }
    // The path and the expected name are kept until the info answer arrives; the image is opened
    // only after the name check passes.
    filePath = request->filePath;
    expectedTargetName = request->expectedTargetName;
    state = StateAgentInfo;
    t501.start();
    sendPayload(QByteArray(1, static_cast<char>(0x81)));
}

void SysModBlp::receive(QObject* args)
{
    auto* indication = qobject_cast<EventArgsCupDataInd*>(args);
    if (!indication) {
        Log::error(QStringLiteral("Bootloader module: received data of an unexpected kind."));
        return;
    }
    const QByteArray payload = indication->payload;
    if (payload.isEmpty())
        return;
    // 0x91 announces the bootloader as ready; any first byte other than 0x90 or 0x91 is dropped.
    const quint8 first = static_cast<quint8>(payload.at(0));
    if (first == 0x91) {
        transferData(SysModsEnum::EndpointBlp, MessageEnum::MsgBlpReadyInd, nullptr);
    } else if (first == 0x90) {
        handleResponse(payload);
    }
}

void SysModBlp::handleResponse(const QByteArray& payload)
{
    switch (state) {
    case StateAgentInfo:
        if (isValidInfoAnswer(payload)) {
            t501.stop();
            const QString name = infoAnswerName(payload);
            if (!expectedTargetName.isEmpty() && name != expectedTargetName) {
                // Another watch's bootloader: not one byte of the agent goes to it.
                state = StateIdle;
                errorMessage(ErrBlpOtherBootloader, name);
                return;
            }
            agentTargetName = name;
            state = StateWriting;
            // sendNextBlock() recognises the first block by this address, so it must be set before
            // the first call.
            blockAddress = static_cast<int>(AgentLoadAddress);
            closeImage();
            imageFile = new QFile(filePath);
            if (!imageFile->open(QIODevice::ReadOnly)) {
                state = StateIdle;
                closeImage();
                errorMessage(ErrBlpAgentImageUnreadable, QStringLiteral("Cannot open the download agent image."));
                return;
            }
            sendNextBlock();
            return;
        }
        // The timer keeps running, so a wait that only sees such answers still ends in a timeout.
        if (payload.size() >= 9 && byteAt(payload, 1) == 0x81 && byteAt(payload, 2) == 1)
            return; // a success answer of another kind: keep waiting
        t501.stop();
        state = StateIdle;
        errorMessage(ErrBlpAgentInfoFailed, peerErrorText(payload));
        return;
    case StateQuery: {
        t501.stop();
        if (!isValidInfoAnswer(payload)) {
            state = StateIdle;
            errorMessage(ErrBlpNoBootloader, peerErrorText(payload));
            return;
        }
        auto event = std::make_unique<EventArgsCheckOtherDevice>();
        event->modelName = infoAnswerName(payload);
        // The event is owned here and destroyed as soon as the emission returns.
        transferData(SysModsEnum::EndpointBlp, MessageEnum::MsgBlpQueryInfoCnf, event.get());
        return;
    }
    case StateWriting:
        t501.stop();
        // Any answer other than byte 1 0x82 with status 1 ends the transfer with an error and
        // releases the image.
        if (byteAt(payload, 2) == 1 && byteAt(payload, 1) == 0x82) {
            sendNextBlock();
            return;
        }
        raise(ErrBlpWriteFailed, peerErrorText(payload));
        return;
    default:
        return; // idle, started, running: answers are dropped
    }
}

void SysModBlp::sendNextBlock()
{
    // Example: a 500-byte agent goes out as blocks of 238, 238 and 24 bytes to 0x20002000,
    // 0x200020EE and 0x200021DC. The next read gives 0, and the run command follows.
    const int capacity = blockBuffer.size() - HeaderSize;
    const qint64 n = imageFile ? imageFile->read(blockBuffer.data() + HeaderSize, capacity) : -1;
    const bool firstBlock = blockAddress == static_cast<int>(AgentLoadAddress);
    // A read of 0 on a later block is the normal end of the image, so only an empty first read is
    // an error.
    if (n < 0 || (n == 0 && firstBlock)) {
        // An agent that cannot be read must never be started half written.
        raise(ErrBlpAgentImageUnreadable, QStringLiteral("The download agent image cannot be read or is empty."));
        return;
    }
    if (n > 0) {
        blockBuffer[0] = static_cast<char>(0x82);
        // Header layout: the command byte, a u32 address at offset 1, a u32 length at offset 5,
        // and the image bytes from offset 9.
        putU32(blockBuffer, 1, static_cast<quint32>(blockAddress));
        putU32(blockBuffer, 5, static_cast<quint32>(n));
        blockLength = static_cast<int>(n);
        const QByteArray payload = blockBuffer.left(HeaderSize + static_cast<int>(n));
        blockAddress += static_cast<int>(n);
        t501.start();
        sendPayload(payload);
        return;
    }
    // End of the image: the driver switches the framing target on 67, before the run command leaves.
    state = StateRunning;
    closeImage();
    transferData(SysModsEnum::EndpointBlp, MessageEnum::MsgBlpTransferDownloadAgentCnf, nullptr);
    static const char run[] = {'\x83', '\x00', '\x20', '\x00', '\x20'};
    sendPayload(QByteArray(run, sizeof run));
}

void SysModBlp::sendPayload(const QByteArray& payload)
{
    auto request = std::make_unique<EventArgsCupDataReq>();
    request->payload = payload;
    request->length = payload.size();
    transferData(SysModsEnum::ModuleCup, MessageEnum::MsgCupDataReq, request.get());
}

void SysModBlp::raise(int code, const QString& text)
{
    t501.stop();
    state = StateIdle;
    closeImage();
    errorMessage(code, text);
}

void SysModBlp::closeImage()
{
    if (!imageFile)
        return;
    imageFile->close();
    delete imageFile;
    imageFile = nullptr;
}

void SysModBlp::_t501WaitForPeerAckTimer_onExpiryGenericHandler()
{
    // The state is noted before the reset so the error code names the step that went unanswered;
    // any other state reports ErrBlpTimeout.
    const int noted = state;
    state = StateIdle;
    closeImage();
    switch (noted) {
    case StateAgentInfo:
        errorMessage(ErrBlpAgentInfoTimeout, QString());
        break;
    case StateQuery:
        errorMessage(ErrBlpNoBootloader, QString());
        break;
    case StateWriting:
        errorMessage(ErrBlpWriteTimeout, QString());
        break;
    default:
        errorMessage(ErrBlpTimeout, QString());
        break;
    }
}
