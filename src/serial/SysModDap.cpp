/*
 * Drives the agent side of an update over SysModCup frames. It covers beginning a transaction,
 * writing an assets image into external flash with sector erases and a CRC per block, and writing
 * an application image announced by size and CRC and then started at its ROM address. It also
 * sends flash-status and chip-erase commands and carries tunnel data both ways. handleEvent()
 * takes the requests and receive() takes the agent's frames; 0xB0 answers go to handleResponse(),
 * which acts by state. Each accepted step calls the next sender, so an image moves as a chain of
 * answer, send, answer, with the timer watching the timed steps.
 */
#include "SysModDap.h"

#include "ByteOrder.h"
#include "Crc16.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "MessageEnum.h"
#include "ReplyTimer.h"
#include "SysModsEnum.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <memory>

using namespace ByteOrder;
using namespace ErrorCodes;

namespace {

// Aa and Ab are plain char for use in QByteArray(1, c); the rest are quint8 so they compare with
// byteAt() results and fill command().
constexpr char CmdAa = '\xAA';
constexpr char CmdAb = '\xAB';
constexpr quint8 CmdAc = 0xAC;
constexpr quint8 CmdAd = 0xAD;
constexpr quint8 CmdAe = 0xAE;
constexpr quint8 CmdAf = 0xAF;
constexpr quint8 CmdA2 = 0xA2;
constexpr quint8 CmdA4 = 0xA4;
constexpr quint8 CmdA6 = 0xA6;
constexpr quint8 CmdA7 = 0xA7;
constexpr quint8 CmdA8 = 0xA8;
constexpr quint8 CmdA9 = 0xA9;
// The first byte of an agent frame: 0xB0 answers a command, which is echoed in byte 1, and 0xB1
// reports the agent ready; 0xA8 frames carry tunnel data.
constexpr quint8 ReplyResponse = 0xB0;
constexpr quint8 ReplyReady = 0xB1;

// A reply byte beyond the end of the payload counts as 0.
QByteArray command(std::initializer_list<quint8> bytes)
{
    // Builds a request from literal bytes; for example, command({CmdAe, 0x01}) gives the two bytes
    // AE 01.
    QByteArray out;
    for (quint8 b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

} // namespace

SysModDap::SysModDap()
    : commandBuffer(8, '\0')
    , blockBuffer(BlockBufferSize, '\0')
{
    // The timer is single-shot and waits 3000 ms from each start().
    setUpReplyTimer(_t502WaitForPeerAckTimer, 3000);
    connect(&_t502WaitForPeerAckTimer, &QTimer::timeout, this, &SysModDap::_t502WaitForPeerAckTimer_onExpiryGenericHandler);
}

SysModDap::~SysModDap()
{
    _t502WaitForPeerAckTimer.stop();
    disconnect(&_t502WaitForPeerAckTimer, nullptr, this, nullptr);
    closeAssetsLog();
    delete assetsFile;
    delete appFile;
}

quint16 SysModDap::crc16(const char* data, int length, quint16 crc)
{
    return Crc16::ccittFalse(data, length, crc);
}

void SysModDap::handleEvent(int, int message, QObject* args)
{
    switch (message) {
    case MessageEnum::MsgCupDataInd:
        receive(args);
        break;
    case MessageEnum::MsgDapStartReq:
        _t502WaitForPeerAckTimer.stop();
        state = StateStarted;
        break;
    case MessageEnum::MsgDapBeginTransactionReq:
        sendBeginTransaction();
        break;
    case MessageEnum::MsgDapDownloadAssetsReq:
        // These three requests first sleep for requestPauseMs, blocking the thread that delivers
        // the event.
        pauseBeforeRequest();
        downloadAssets(args);
        break;
    case MessageEnum::MsgDapDownloadAppReq:
        pauseBeforeRequest();
        downloadApp(args);
        break;
    case MessageEnum::MsgDapTunnelDataReq:
        pauseBeforeRequest();
        sendTunnelData(args);
        break;
    case MessageEnum::MsgDapCommandAaReq:
        // Aa and Ab are sent with no state change and no timer.
        sendCommand(QByteArray(1, CmdAa));
        break;
    case MessageEnum::MsgDapCommandAbReq:
        sendCommand(QByteArray(1, CmdAb));
        break;
    case MessageEnum::MsgDapReadFlashStatusReq:
        _t502WaitForPeerAckTimer.stop();
        // The state selects which confirmation the answer produces; the timer is stopped, not
        // armed, so this answer is not timed.
        state = StateReadFlashStatus;
        sendCommand(command({CmdAe, 0x01}));
        break;
    case MessageEnum::MsgDapWriteFlashStatusReq: {
        auto* request = qobject_cast<EventArgsDapWriteFlashStatusReq*>(args);
        if (!request) {
            logError(QStringLiteral("Download agent module: flash status request without its status."));
            return;
        }
        _t502WaitForPeerAckTimer.stop();
        state = StateWriteFlashStatus;
        // Bytes 0 and 1 of the status follow AE 02; a shorter status sends 0 for each missing
        // byte.
        sendCommand(command({CmdAe, 0x02, static_cast<quint8>(byteAt(request->status, 0)),
                             static_cast<quint8>(byteAt(request->status, 1))}));
        break;
    }
    case MessageEnum::MsgDapExtFlashChipEraseReq:
        _t502WaitForPeerAckTimer.stop();
        state = StateChipErase;
        sendCommand(command({CmdAf}));
        break;
    default:
        break;
    }
}

void SysModDap::reset()
{
    // Returns to idle with no timer and the assets log closed; the image files stay open until
    // they are replaced or the module is destroyed.
    state = StateIdle;
    _t502WaitForPeerAckTimer.stop();
    closeAssetsLog();
}

void SysModDap::sendBeginTransaction()
{
    // Only the timer is armed here; the answer counts only in StateReady.
    _t502WaitForPeerAckTimer.start();
    sendCommand(command({CmdAc}));
}

void SysModDap::receive(QObject* args)
{
    auto* indication = qobject_cast<EventArgsCupDataInd*>(args);
    if (!indication) {
        logError(QStringLiteral("Download agent module: received data of an unexpected kind."));
        return;
    }
    const QByteArray payload = indication->payload;
    if (payload.isEmpty())
        return;
    switch (static_cast<quint8>(payload.at(0))) {
    case ReplyReady:
        // A ready frame is taken in any state and is reported to EndpointBlp.
        state = StateReady;
        sendEvent(SysModsEnum::EndpointBlp, MessageEnum::MsgDapReadyInd, nullptr);
        break;
    case ReplyResponse:
        handleResponse(payload);
        break;
    case CmdA8: {
        auto event = std::make_unique<EventArgsDapTunnelDataInd>();
        // The event carries the tunnel bytes without the leading A8 byte.
        event->data = payload.mid(1);
        sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgDapTunnelDataInd, event.get());
        break;
    }
    default:
        break;
    }
}

void SysModDap::handleResponse(const QByteArray& payload)
{
    // Answer layout: byte 1 is the command answered, byte 2 the status, with 1 meaning success,
    // and byte 3 a kind. With status 2 and kind 1, byte 4 holds the agent's own code; missing
    // bytes read as 0.
    const int cmd = byteAt(payload, 1);
    const int status = byteAt(payload, 2);
    const int kind = byteAt(payload, 3);
    int peerCode = -1;
    if (payload.size() >= 4 && status == 2 && kind == 1)
        peerCode = byteAt(payload, 4);
    const QString peerText = QString::number(peerCode);
    // A8 answers are ignored in every state.
    if (cmd == CmdA8)
        return;

    switch (state) {
    case StateReady:
        // Other answers in StateReady are dropped and leave the timer running.
        if (cmd != CmdAc)
            return;
        _t502WaitForPeerAckTimer.stop();
        if (status == 1)
            sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgDapBeginTransactionCnf, nullptr);
        else
            fail(ErrDapBeginTransactionRejected, peerText, StateIdle);
        return;
    case StateWritingExtFlash:
        _t502WaitForPeerAckTimer.stop();
        // A rejection, or an answer to any other command, goes to the resend path.
        if (status == 1 && cmd == CmdAd)
            extFlashBlockAccepted();
        else
            extFlashBlockRejected(peerCode);
        return;
    case StateErasingSector:
        _t502WaitForPeerAckTimer.stop();
        // After an erase ack, eraseOrWriteBlock() runs again: it erases the block's next sector
        // or, once all of them are done, writes the block.
        if (status == 1 && cmd == CmdA9) {
            state = StateWritingExtFlash;
            eraseOrWriteBlock();
        } else {
            fail(ErrDapExtFlashEraseRejected, peerText, StateIdle);
        }
        return;
    case StateWritingApp:
        _t502WaitForPeerAckTimer.stop();
        // A6 acknowledges the header and A2 a block; both lead to the next block, and once the
        // file is exhausted sendNextAppBlock() sends A7.
        if (status == 1 && (cmd == CmdA6 || cmd == CmdA2)) {
            sendNextAppBlock();
        } else if (status == 1 && cmd == CmdA7) {
            // After the A7 ack, A4 goes out without a timer and the state leaves the writing path.
            sendCommand(command({CmdA4}));
            state = StateAppStarted;
            sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgDapDownloadAppCnf, nullptr);
        } else {
            fail(ErrDapAppDownloadRejected, QString(), StateIdle);
        }
        return;
    case StateReadFlashStatus:
    case StateWriteFlashStatus: {
        if (cmd != CmdAe)
            return;
        _t502WaitForPeerAckTimer.stop();
        auto event = std::make_unique<EventArgsDapFlashStatusCnf>();
        // A good answer has status 1 and kind 3, and carries the two status bytes in bytes 4 and
        // 5.
        event->ok = status == 1 && kind == 3;
        if (event->ok) {
            event->status.append(static_cast<char>(byteAt(payload, 4)));
            event->status.append(static_cast<char>(byteAt(payload, 5)));
        } else {
            event->errorCode = (kind == 1 && payload.size() > 4) ? byteAt(payload, 4) : 0;
        }
        const int message = state == StateReadFlashStatus ? MessageEnum::MsgDapReadFlashStatusCnf
                                                          : MessageEnum::MsgDapWriteFlashStatusCnf;
        // StateReady is set before the confirmation goes out, so its handler can send the next
        // request at once.
        state = StateReady;
        sendEvent(SysModsEnum::EndpointDap, message, event.get());
        return;
    }
    case StateChipErase: {
        if (cmd != CmdAf)
            return;
        _t502WaitForPeerAckTimer.stop();
        auto event = std::make_unique<EventArgsDapExtFlashChipEraseCnf>();
        event->ok = status == 1;
        if (!event->ok)
            event->errorCode = (kind == 1 && payload.size() > 4) ? byteAt(payload, 4) : 0;
        state = StateReady;
        sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgDapExtFlashChipEraseCnf, event.get());
        return;
    }
    default:
        return;
    }
}

// ---- external flash -------------------------------------------------------

void SysModDap::downloadAssets(QObject* args)
{
    auto* request = qobject_cast<EventArgsDapDownloadAssetsReq*>(args);
    if (!request) {
        logError(QStringLiteral("Download agent module: assets request without its image."));
        return;
    }
    _t502WaitForPeerAckTimer.stop();
    // The resend count and the erase tracking start over for each image; a lastErasedSector of -1
    // means no sector has been erased yet.
    resendCount = 0;
    lastErasedSector = -1;
    state = StateWritingExtFlash;
    writeAddress = static_cast<quint32>(request->startAddress);
    Log::debug(QStringLiteral("Update Assets File Path=") + request->filePath);

    delete assetsFile;
    assetsFile = new QFile(request->filePath);
    if (!assetsFile->open(QIODevice::ReadOnly)) {
        fail(ErrDapImageUnreadable, QStringLiteral("Cannot open the image ") + request->filePath, StateIdle);
        return;
    }
    // Flash ends at 4 GiB: an image that would run past it is never begun.
    if (quint64(writeAddress) + quint64(assetsFile->size()) > Q_UINT64_C(0x100000000)) {
        fail(ErrDapImageUnreadable, QStringLiteral("The image does not fit below 4 GiB from 0x%1: ").arg(writeAddress, 0, 16)
                 + request->filePath, StateIdle);
        return;
    }
    closeAssetsLog();
    // The assets recording exists only with the program's logger (and so its work folder).
    if (Log::logger()) {
        Log::openAssetsLog(QDir(Globals::instance()->workDir).absoluteFilePath(QStringLiteral("record_assets.log")), true);
        // assetsLogOpen makes closeAssetsLog() close only a log that this module opened.
        assetsLogOpen = true;
    }
    sendNextExtFlashChunk();
}

void SysModDap::sendNextExtFlashChunk()
{
    const int capacity = blockBuffer.size() - ExtFlashHeaderSize;
    // Each chunk fills the buffer after the header; blockLength keeps the chunk's size for the
    // erase check, the CRC, any resend and the acceptance.
    const qint64 n = assetsFile->read(blockBuffer.data() + ExtFlashHeaderSize, capacity);
    if (n < 0) {
        fail(ErrDapImageUnreadable, QStringLiteral("Cannot read the image ") + assetsFile->fileName(), StateIdle);
        return;
    }
    blockLength = static_cast<int>(n);
    // The end of the file completes the image, so an empty image is confirmed without any write.
    if (n == 0) {
        closeAssetsLog();
        state = StateReady;
        sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgDapDownloadAssetsCnf, nullptr);
        return;
    }
    eraseOrWriteBlock();
}

void SysModDap::eraseOrWriteBlock()
{
    // Every sector the block touches is erased once, before its first byte is written.
    const qint64 firstSector = static_cast<qint64>(writeAddress / SectorSize);
    // Example with a sector size of 0x1000: a 0x40-byte block at 0x0FF0 touches sectors 0 and 1.
    // With lastErasedSector at -1, sector 0 is erased first, then sector 1 after its ack; after
    // that ack, next is 2, which is past 1, so the block is written. A following block at 0x1030
    // finds sector 1 already erased and is written at once.
    const qint64 lastSector = static_cast<qint64>((quint64(writeAddress) + quint64(blockLength) - 1) / SectorSize);
    const qint64 next = qMax(firstSector, lastErasedSector + 1);
    if (next <= lastSector) {
        state = StateErasingSector;
        lastErasedSector = next;
        QByteArray erase = command({CmdA9});
        erase.append(4, '\0');
        // The erase request is A9 followed by the u32 start address of the sector.
        putU32(erase, 1, static_cast<quint32>(next * SectorSize));
        _t502WaitForPeerAckTimer.start();
        sendPayload(erase);
        return;
    }
    writeExtFlashBlock();
}

void SysModDap::writeExtFlashBlock()
{
    Log::debug(QStringLiteral("Ext Flash Write Addr=0x%1").arg(writeAddress, 0, 16).toUpper());
    // Each block's CRC starts from the initial value and covers only that block's data bytes.
    const quint16 crc = crc16(blockBuffer.constData() + ExtFlashHeaderSize, blockLength, Crc16::initialValue);
    blockBuffer[0] = static_cast<char>(CmdAd);
    putU32(blockBuffer, 1, writeAddress);
    putU32(blockBuffer, 5, static_cast<quint32>(blockLength));
    // The header holds the command, a u32 address at offset 1, a u32 length at 5 and a u16 CRC at
    // 9; the data follows from ExtFlashHeaderSize.
    putU16(blockBuffer, 9, crc);
    _t502WaitForPeerAckTimer.start();
    sendPayload(blockBuffer.left(ExtFlashHeaderSize + blockLength));
}

void SysModDap::extFlashBlockAccepted()
{
    Log::debug(QStringLiteral("DAP_PEER_MSG_TYPE_WRITE_EXT_FLASH_REQ ack"));
    resendCount = 0;
    const int accepted = blockLength;
    // The address moves only when a block is accepted, so a resend goes to the same address.
    writeAddress += static_cast<quint32>(accepted);
    if (assetsLogOpen)
        Log::writeAssetsLog(blockBuffer.mid(ExtFlashHeaderSize, accepted));
    auto progress = std::make_unique<EventArgsUpgradeProgressInc>();
    progress->bytes = accepted;
    sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgUpgradeProgressInd, progress.get());
    // The progress handler may reset the module; in that case no further chunk is read.
    if (state != StateWritingExtFlash)
        return; // the driver reset the stack while handling the progress
    sendNextExtFlashChunk();
}

void SysModDap::extFlashBlockRejected(int peerCode)
{
    // The buffer still holds the rejected block, so it is resent unchanged. Counting the first
    // send, a block goes out at most MaxSends times before the failure, and an accepted block
    // resets the count.
    resendCount += 1;
    if (resendCount < MaxSends) {
        _t502WaitForPeerAckTimer.start();
        sendPayload(blockBuffer.left(ExtFlashHeaderSize + blockLength));
        return;
    }
    // Unlike the other failures, this one leaves the state at StateWritingExtFlash.
    fail(ErrDapExtFlashWriteFailed, QString::number(peerCode), StateWritingExtFlash);
}

// ---- application ----------------------------------------------------------

bool SysModDap::fileCrc16(QFile* file, quint16* crc)
{
    // Reads from the current position to the end; on a read error it returns false and leaves *crc
    // as it was.
    quint16 value = Crc16::initialValue;
    QByteArray piece(BlockBufferSize, '\0');
    for (;;) {
        const qint64 n = file->read(piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        value = crc16(piece.constData(), static_cast<int>(n), value);
    }
    *crc = value;
    return true;
}

void SysModDap::downloadApp(QObject* args)
{
    auto* request = qobject_cast<EventArgsDapDownloadAppReq*>(args);
    if (!request) {
        logError(QStringLiteral("Download agent module: application request without its image."));
        return;
    }
    _t502WaitForPeerAckTimer.stop();
    closeAssetsLog();
    state = StateWritingApp;
    romStartAddress = request->romStartAddress;
    writeAddress = static_cast<quint32>(request->romStartAddress);
    Log::debug(QStringLiteral("Update Bin File Path=") + request->filePath);

    delete appFile;
    appFile = new QFile(request->filePath);
    quint16 crc = 0;
    // Computing the CRC moves the position to the end, so seek(0) is needed before the first block
    // is read.
    if (!appFile->open(QIODevice::ReadOnly) || appFile->size() <= 0 || !fileCrc16(appFile, &crc) || !appFile->seek(0)) {
        // Never announce an image the agent would then wait for in vain.
        fail(ErrDapImageUnreadable, QStringLiteral("The image cannot be read or is empty: ") + request->filePath, StateIdle);
        return;
    }
    appSize = static_cast<int>(appFile->size() & 0xFFFFFFFF);
    appCrc = crc;
    // The header is A6, then the u32 image size at offset 1 and the u16 CRC of the whole file at
    // offset 5: seven bytes.
    QByteArray header = command({CmdA6});
    header.append(6, '\0');
    putU32(header, 1, static_cast<quint32>(appSize));
    putU16(header, 5, crc);
    _t502WaitForPeerAckTimer.start();
    sendPayload(header);
}

void SysModDap::sendNextAppBlock()
{
    const int capacity = blockBuffer.size() - AppHeaderSize;
    const qint64 n = appFile ? appFile->read(blockBuffer.data() + AppHeaderSize, capacity) : -1;
    if (n < 0) {
        fail(ErrDapImageUnreadable, QStringLiteral("Cannot read the application image."), StateIdle);
        return;
    }
    if (n > 0) {
        Log::debug(QStringLiteral("App Image Write Addr=0x%1").arg(writeAddress, 0, 16).toUpper());
        blockLength = static_cast<int>(n);
        blockBuffer[0] = static_cast<char>(CmdA2);
        putU32(blockBuffer, 1, writeAddress);
        putU32(blockBuffer, 5, static_cast<quint32>(blockLength));
        // Unlike the assets path, the address moves and progress is reported when a block is sent,
        // not when it is acknowledged.
        writeAddress += static_cast<quint32>(blockLength);
        _t502WaitForPeerAckTimer.start();
        sendPayload(blockBuffer.left(AppHeaderSize + blockLength));
        auto progress = std::make_unique<EventArgsUpgradeProgressInc>();
        progress->bytes = static_cast<int>(n);
        sendEvent(SysModsEnum::EndpointDap, MessageEnum::MsgUpgradeProgressInd, progress.get());
        return;
    }
    Log::debug(QStringLiteral("App Image Rom Start Addr=0x%1").arg(static_cast<quint32>(romStartAddress), 0, 16).toUpper());
    // Once the file is exhausted, A7 with the u32 ROM start address asks the agent to start the
    // image.
    QByteArray start = command({CmdA7});
    start.append(4, '\0');
    putU32(start, 1, static_cast<quint32>(romStartAddress));
    _t502WaitForPeerAckTimer.start();
    sendPayload(start);
}

// ---- tunnel ---------------------------------------------------------------

void SysModDap::sendTunnelData(QObject* args)
{
    QByteArray data;
    if (auto* text = qobject_cast<EventArgsDapTunnelDataReq*>(args)) {
        // In text form, hex bytes are separated by ':'. For example, "01:a2:1FF" gives 01 A2 FF,
        // since only the low byte of each value is kept. A part that does not parse gives 00, and
        // an empty string gives a single 00 byte.
        const QStringList parts = text->hexData.split(QLatin1Char(':'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() > MaxTunnelBytes) {
            logError(QStringLiteral("Tunnel data refused: %1 bytes, at most %2 fit.").arg(parts.size()).arg(MaxTunnelBytes));
            return;
        }
        for (const QString& part : parts) {
            bool ok = false;
            const qulonglong value = part.toULongLong(&ok, 16);
            data.append(static_cast<char>(ok ? (value & 0xFF) : 0));
        }
    } else if (auto* bytes = qobject_cast<EventArgsDapTunnelDataReqInBytes*>(args)) {
        if (bytes->length != bytes->data.size()) {
            logError(QStringLiteral("Tunnel data refused: length %1 given for %2 bytes.").arg(bytes->length).arg(bytes->data.size()));
            return;
        }
        if (bytes->data.size() > MaxTunnelBytes) {
            logError(QStringLiteral("Tunnel data refused: %1 bytes, at most %2 fit.").arg(bytes->data.size()).arg(MaxTunnelBytes));
            return;
        }
        data = bytes->data;
    } else {
        logError(QStringLiteral("Download agent module: tunnel request of an unexpected kind."));
        return;
    }
    // Tunnel data goes out without a state change or a timer; the agent answers with A8 frames,
    // which receive() passes up.
    QByteArray payload(1, static_cast<char>(CmdA8));
    payload += data;
    sendPayload(payload);
}

// ---- helpers --------------------------------------------------------------

void SysModDap::sendCommand(const QByteArray& bytes)
{
    // Short requests go out of the command buffer: exactly their own length.
    if (commandBuffer.size() < bytes.size())
        commandBuffer.resize(bytes.size());
    // commandBuffer only grows, and left() sends exactly the new bytes, never what an earlier,
    // longer command left behind.
    std::copy(bytes.cbegin(), bytes.cend(), commandBuffer.begin());
    sendPayload(commandBuffer.left(bytes.size()));
}

void SysModDap::sendPayload(const QByteArray& payload)
{
    auto request = std::make_unique<EventArgsCupDataReq>();
    request->payload = payload;
    request->length = payload.size();
    // The request lives only until the emission returns.
    transferData(SysModsEnum::ModuleCup, MessageEnum::MsgCupDataReq, request.get());
}

void SysModDap::sendEvent(int target, int message, QObject* args)
{
    transferData(target, message, args);
}

void SysModDap::fail(int code, const QString& text, int nextState)
{
    _t502WaitForPeerAckTimer.stop();
    // nextState lets the timeout handler and the resend path keep the current state, while the
    // other callers return to idle.
    state = nextState;
    closeAssetsLog();
    errorMessage(code, text);
}

void SysModDap::closeAssetsLog()
{
    // Does nothing when no log is open, so every exit path can call it.
    if (!assetsLogOpen)
        return;
    assetsLogOpen = false;
    Log::closeAssetsLog();
}

// The agent needs this pause between two requests; it blocks the calling thread on purpose.
void SysModDap::pauseBeforeRequest() const
{
    if (requestPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(requestPauseMs));
}

void SysModDap::logError(const QString& text)
{
    Log::error(text);
}

void SysModDap::_t502WaitForPeerAckTimer_onExpiryGenericHandler()
{
    // Each failure here keeps the current state; in any other state the expiry is ignored.
    switch (state) {
    case StateReady:
        fail(ErrDapBeginTransactionTimeout, QString(), state);
        break;
    case StateWritingExtFlash:
    case StateErasingSector:
        fail(ErrDapExtFlashTimeout, QString(), state);
        break;
    case StateWritingApp:
        fail(ErrDapAppDownloadTimeout, QString(), state);
        break;
    default:
        break;
    }
}
