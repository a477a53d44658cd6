/*
 * Runs the record-transfer protocol between the driver and the watch. Each request message becomes
 * a frame payload of 0x17, IEI and 0xFF plus arguments, sent down as MsgCupDataReq to target; each
 * reply arrives as MsgCupDataInd starting 0x11 0x18, with its IEI at byte 3. Only one exchange
 * runs at a time: beginRequest refuses while state is not idle and records expectedIei, the one
 * reply IEI that handleResponse accepts. Single replies end the exchange, while streamed reads
 * (activity headers, laps, track points, daily records) restart t305 after each record until an
 * end record of type 07 carries the count at offset 6. The EPO upload sends a file in acknowledged
 * blocks with bounded retries, and a delay timer restarts an unanswered start.
 */
#include "SysModRcp.h"

#include "ByteOrder.h"
#include "Clock.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "MessageEnum.h"
#include "RecordLengths.h"
#include "ReplyTimer.h"
#include "SysModsEnum.h"
#include "TimingProfile.h"

#include <QFile>
#include <QPointer>
#include <QtEndian>

#include <cmath>
#include <memory>

using namespace ByteOrder;

namespace {

using namespace ErrorCodes;

// Largest EPO block one frame carries (frame payload 247 less the three request bytes).
constexpr int kMaxEpoBlock = 244;

// Every request starts with these three bytes; 19 is the longest request built here, the long
// point request: 3 + 4 + 4 + 4 + 2 + 2.
QByteArray requestHead(int iei)
{
    QByteArray payload;
    payload.reserve(19);
    payload.append(char(0x17));
    payload.append(char(iei));
    payload.append(char(0xFF));
    return payload;
}

// "Time" of a record as the watch's 32 bits; missing or not a number gives 0.
// A number that is no whole value within 32 bits (signed or not) names no
// activity of the watch: false, so the request is refused.
bool recordTime(const QJsonObject& record, quint32* bits)
{
    const QJsonValue value = record.value(QStringLiteral("Time"));
    *bits = 0;
    if (!value.isDouble())
        return true;
    const double time = value.toDouble();
    // Example: -1 is accepted and sent as 0xFFFFFFFF and 4294967295 as itself, while 1.5,
    // 4294967296 and NaN are refused.
    if (!std::isfinite(time) || std::floor(time) != time || time < -2147483648.0 || time > 4294967295.0)
        return false;
    *bits = quint32(qint64(time));
    return true;
}

// The decoder and event of each record type; its length comes from RecordLengths.
struct RecordKind
{
    // type is the record-type byte at payload offset 5; decode turns the record body after it into
    // JSON, and event is the message raised with the result.
    int type;
    QJsonObject (SysModRcp::*decode)(const QByteArray&) const;
    int event;
};

// Types 0x08, 0x0D, 0x0F, 0x11 and 0x19 raise the activity summary and the other four the
// multisport summary; a type not listed ends the read as an unknown record.
const RecordKind kSummaryKinds[] = {
    {0x08, &SysModRcp::decodeSummary, MessageEnum::MsgRcpActivitySummaryInd},
    {0x0D, &SysModRcp::decodeSummaryWithPressure, MessageEnum::MsgRcpActivitySummaryInd},
    {0x0F, &SysModRcp::decodeSummaryWithCadence, MessageEnum::MsgRcpActivitySummaryInd},
    {0x11, &SysModRcp::decodeSummaryFull, MessageEnum::MsgRcpActivitySummaryInd},
    {0x19, &SysModRcp::decodeSwimSummary, MessageEnum::MsgRcpActivitySummaryInd},
    {0x09, &SysModRcp::decodeMultisportSummary, MessageEnum::MsgRcpMultisportSummaryInd},
    {0x0E, &SysModRcp::decodeMultisportSummaryWithPressure, MessageEnum::MsgRcpMultisportSummaryInd},
    {0x10, &SysModRcp::decodeMultisportSummaryWithCadence, MessageEnum::MsgRcpMultisportSummaryInd},
    {0x12, &SysModRcp::decodeMultisportSummaryFull, MessageEnum::MsgRcpMultisportSummaryInd},
};

// Laps 0x0A and 0x13 are decoded by the same functions as the summaries.
const RecordKind kLapKinds[] = {
    {0x0A, &SysModRcp::decodeSummary, MessageEnum::MsgRcpLapInd},
    {0x13, &SysModRcp::decodeSummaryWithCadence, MessageEnum::MsgRcpLapInd},
    {0x1A, &SysModRcp::decodeSwimLapSummary, MessageEnum::MsgRcpLapInd},
};

// A linear search that returns the first entry of that type, or null when none matches.
template <size_t N>
const RecordKind* findKind(const RecordKind (&kinds)[N], int type)
{
    for (const RecordKind& kind : kinds) {
        if (kind.type == type)
            return &kind;
    }
    return nullptr;
}

} // namespace

SysModRcp::SysModRcp()
    : replyPrefix("\x11\x18", 2)
{
    // Intervals are read once here: t305 is fixed at 2000 ms, and the others come from the timing
    // profile current at construction.
    setUpReplyTimer(_t305WaitForPeerAckTimer, 2000);
    connect(&_t305WaitForPeerAckTimer, &QTimer::timeout, this, &SysModRcp::_t305WaitForPeerAckTimer_onExpiryGenericHandler);
    setUpReplyTimer(_t308WaitForPeerAckTimer, TimingProfile::current().rcpDailyReplyWait);
    connect(&_t308WaitForPeerAckTimer, &QTimer::timeout, this, &SysModRcp::_t308WaitForPeerAckTimer_onExpiryGenericHandler);
    setUpReplyTimer(_t309WaitForPeerAckTimer, TimingProfile::current().rcpTrackInfoReplyWait);
    connect(&_t309WaitForPeerAckTimer, &QTimer::timeout, this, &SysModRcp::_t309WaitForPeerAckTimer_onExpiryGenericHandler);
    setUpReplyTimer(_delayStartEPOTimer, TimingProfile::current().epoRestartDelay);
    connect(&_delayStartEPOTimer, &QTimer::timeout, this, &SysModRcp::_delayStartEPOHandler);
}

SysModRcp::~SysModRcp()
{
    // Timers stop and disconnect before the EPO file is released, so no expiry can reach a handler
    // during destruction.
    stopReplyTimers();
    disconnect(&_t305WaitForPeerAckTimer, nullptr, this, nullptr);
    disconnect(&_t308WaitForPeerAckTimer, nullptr, this, nullptr);
    disconnect(&_t309WaitForPeerAckTimer, nullptr, this, nullptr);
    disconnect(&_delayStartEPOTimer, nullptr, this, nullptr);
    releaseEpoFile();
}

// ---------------------------------------------------------------- requests

void SysModRcp::handleEvent(int, int message, QObject* args)
{
    // For every tracked request, the reply IEI is the request IEI plus one, except time sync,
    // which sends 0x09 and expects 0x13.
    switch (message) {
    case MessageEnum::MsgCupDataInd:
        if (auto* ind = qobject_cast<EventArgsCupDataInd*>(args))
            handleResponse(ind);
        else
            Log::error(QStringLiteral("SysModRcp: message 22 without its payload dropped."));
        break;
    case MessageEnum::MsgRcpActivityListReq:
        beginRequest(RcpStateWaitingData, 0x31, _t305WaitForPeerAckTimer, requestHead(0x30));
        break;
    case MessageEnum::MsgRcpActivitySummaryReq:
        requestWithTime(0x32, 0x33, _t305WaitForPeerAckTimer, args, message);
        break;
    case MessageEnum::MsgRcpLapsReq:
        requestWithTime(0x34, 0x35, _t305WaitForPeerAckTimer, args, message);
        break;
    case MessageEnum::MsgRcpGpsInfoReq:
        requestWithTime(0x36, 0x37, _t309WaitForPeerAckTimer, args, message);
        break;
    case MessageEnum::MsgRcpGpsDataShortReq:
        sendPointRequest(args, false);
        break;
    case MessageEnum::MsgRcpGpsDataReq:
        sendPointRequest(args, true);
        break;
    case MessageEnum::MsgRcpSyncTimeReq:
        syncTime();
        break;
    case MessageEnum::MsgRcpDailyDataCountReq:
        beginRequest(RcpStateWaitingData, 0x44, _t308WaitForPeerAckTimer, requestHead(0x43));
        break;
    case MessageEnum::MsgRcpDailyDataReq:
        requestFitnessData(args);
        break;
    case MessageEnum::MsgRcpRemoveDailyDataReq:
        beginRequest(RcpStateRemovingFitnessData, 0x4A, _t308WaitForPeerAckTimer, requestHead(0x49));
        break;
    case MessageEnum::MsgRcpBeginSessionReq:
        beginRequest(RcpStateWaitingData, 0x39, _t305WaitForPeerAckTimer, requestHead(0x38));
        break;
    case MessageEnum::MsgRcpConfirmClearReq:
        beginRequest(RcpStateConfirmingClear, 0x3F, _t305WaitForPeerAckTimer, requestHead(0x3E));
        break;
    case MessageEnum::MsgRcpRemoveActivityReq:
        sendRequestIei41(args);
        break;
    case MessageEnum::MsgRcpEpoStartReq:
        // A new upload: an earlier one that failed at its limit leaves no count behind.
        epoRetryCount = 0;
        startEpo();
        break;
    case MessageEnum::MsgRcpEpoDataReq: {
        // For a new file, the retry count and any kept block are cleared so sendEpoBlock reads the
        // file's first chunk instead of resending an old block.
        epoRetryCount = 0;
        epoBlock.clear();
        auto* info = qobject_cast<EventArgsEPOInfo*>(args);
        if (!info) {
            Log::error(QStringLiteral("SysModRcp: message 740 without its file dropped."));
            break;
        }
        sendEpoBlock(info);
        break;
    }
    case MessageEnum::MsgRcpEpoFinishReq:
        beginRequest(RcpStateFinishingEpo, 0x61, _t305WaitForPeerAckTimer, requestHead(0x60));
        break;
    case MessageEnum::MsgRcpIei40Req:
        sendRequestIei40();
        break;
    default:
        break;
    }
}

void SysModRcp::refuseBusy(int iei)
{
    Q_EMIT errorMessage(ErrRcpBusy, QStringLiteral("Request IEI=%1 refused: busy in state %2.").arg(iei).arg(state));
}

bool SysModRcp::beginRequest(int newState, int replyIei, QTimer& timer, const QByteArray& payload)
{
    if (state != RcpStateIdle) {
        // The IEI reported is the request's byte 1, or 0 when the payload is shorter.
        refuseBusy(payload.size() > 1 ? quint8(payload.at(1)) : 0);
        return false;
    }
    // State and timer go first: the replay answers inside the emission below.
    state = newState;
    expectedIei = replyIei;
    // Stopping all four timers first leaves only the chosen one running, which also cancels a
    // pending EPO restart.
    stopReplyTimers();
    timer.start();
    sendDown(payload);
    return true;
}

void SysModRcp::sendDown(const QByteArray& payload)
{
    std::unique_ptr<EventArgsCupDataReq> req(new EventArgsCupDataReq());
    req->payload = payload;
    req->length = payload.size();
    // The request object is deleted when this returns; a receiver that keeps the payload must copy
    // it.
    Q_EMIT transferData(target, MessageEnum::MsgCupDataReq, req.get());
}

void SysModRcp::requestWithTime(int iei, int replyIei, QTimer& timer, QObject* args, int message)
{
    auto* activity = qobject_cast<EventArgsActivity*>(args);
    if (!activity) {
        Log::error(QStringLiteral("SysModRcp: message %1 without its record dropped.").arg(message));
        return;
    }
    quint32 time = 0;
    if (!startTimeOf(activity->record, iei, &time))
        return;
    QByteArray payload = requestHead(iei);
    appendU32(payload, time);
    // The payload is 7 bytes: the head plus the 32-bit start time.
    beginRequest(RcpStateWaitingData, replyIei, timer, payload);
}

// On refusal nothing is sent and the state stays as it was; the error goes up as
// ErrRcpDataInconsistent.
bool SysModRcp::startTimeOf(const QJsonObject& record, int iei, quint32* time)
{
    if (recordTime(record, time))
        return true;
    // Time 0 would read another activity: the driver ends its read as failed instead.
    const QString text = QStringLiteral("Request IEI=%1 refused: the record's time %2 is no 32-bit start time.")
                             .arg(iei)
                             .arg(record.value(QStringLiteral("Time")).toDouble());
    Log::error(text);
    Q_EMIT errorMessage(ErrRcpDataInconsistent, text);
    return false;
}

void SysModRcp::sendPointRequest(QObject* args, bool longForm)
{
    auto* nema = qobject_cast<EventArgsActivityNema*>(args);
    if (!nema) {
        Log::error(QStringLiteral("SysModRcp: point request without its record dropped."));
        return;
    }
    // Busy is checked before the count and the time, so a busy module reports ErrRcpBusy even for
    // a bad record.
    if (state != RcpStateIdle) {
        refuseBusy(0x3C);
        return;
    }
    // No point to ask for: a last index of count - 1 would wrap round to 0xFFFFFFFF.
    if (nema->count < 1) {
        Q_EMIT errorMessage(ErrRcpDataInconsistent, QStringLiteral("GPS point count %1.").arg(nema->count));
        return;
    }
    quint32 time = 0;
    if (!startTimeOf(nema->record, 0x3C, &time))
        return;
    QByteArray payload = requestHead(0x3C);
    appendU32(payload, time);
    // First index 0 and last index count - 1 ask for every point: a count of 120 gives 0 to 119.
    // The short form is 15 bytes, and the long form is 19 with two 16-bit words of 1.
    appendU32(payload, 0);
    appendU32(payload, quint32(nema->count - 1));
    if (longForm) {
        appendU16(payload, 1);
        appendU16(payload, 1);
    }
    beginRequest(RcpStateWaitingData, 0x3D, _t305WaitForPeerAckTimer, payload);
}

void SysModRcp::syncTime()
{
    QByteArray payload = requestHead(0x09);
    // The clock's seconds are cut to 32 bits.
    appendU32(payload, quint32(Clock::nowSecsSinceEpoch()));
    beginRequest(RcpStateSyncingTime, 0x13, _t305WaitForPeerAckTimer, payload);
}

void SysModRcp::requestFitnessData(QObject* args)
{
    auto* nema = qobject_cast<EventArgsFitnessDataNema*>(args);
    if (!nema) {
        Log::error(QStringLiteral("SysModRcp: message 726 without its count dropped."));
        return;
    }
    QByteArray payload = requestHead(0x45);
    appendU16(payload, 0);
    // Only the low 16 bits of the count go out: 70000 is sent as 4464.
    appendU16(payload, quint16(nema->count & 0xFFFF));
    appendU16(payload, 1);
    beginRequest(RcpStateWaitingData, 0x46, _t305WaitForPeerAckTimer, payload);
}

void SysModRcp::sendRequestIei41(QObject* args)
{
    auto* info = qobject_cast<EventArgsActivityInfo*>(args);
    if (!info) {
        Log::error(QStringLiteral("SysModRcp: message 736 without its time dropped."));
        return;
    }
    QByteArray payload = requestHead(0x41);
    // The time is cast to 32 bits directly, without the check recordTime applies.
    appendU32(payload, quint32(info->time));
    beginRequest(RcpStateRemovingActivity, 0x42, _t305WaitForPeerAckTimer, payload);
}

void SysModRcp::sendRequestIei40()
{
    // Never refused and answered by nothing: only t305 watches it.
    _t305WaitForPeerAckTimer.start();
    sendDown(requestHead(0x40));
}

void SysModRcp::startEpo()
{
    beginRequest(RcpStateStartingEpo, 0x4C, _t305WaitForPeerAckTimer, requestHead(0x4B));
}

// Sends one EPO block. With args it opens a new file; a kept epoBlock is resent as is; otherwise
// the next chunk is read, the previous block's length is raised as progress, and an empty read at
// end of file finishes the upload. Example with chunk 200 and a 450-byte file: blocks of 200, 200
// and 50 go out, and the progress values raised are 0, 200, 200 and 50.
void SysModRcp::sendEpoBlock(const EventArgsEPOInfo* args)
{
    if (state != RcpStateIdle) {
        refuseBusy(0x4D);
        return;
    }
    state = RcpStateSendingEpo;
    expectedIei = 0x4E;
    stopReplyTimers();
    if (args) {
        releaseEpoFile();
        epoBlockLength = 0;
        epoFile = new QFile(args->filePath);
        if (!epoFile->open(QIODevice::ReadOnly)) {
            failEpo(QStringLiteral("The EPO file cannot be opened."));
            return;
        }
    }
    if (!epoBlock.isEmpty()) {
        epoBlockLength = epoBlock.size();
    } else {
        if (!epoFile) {
            failEpo(QStringLiteral("No EPO file to send."));
            return;
        }
        // The chunk size is clamped to 1..244: 0 becomes 1 and 500 becomes 244.
        const int chunk = qBound(1, Globals::instance()->epoChunkSize, kMaxEpoBlock);
        epoBlock = epoFile->read(chunk);
        // An empty read before the end of the file is a read error, not the end of the upload.
        const bool readFailed = epoBlock.isEmpty() && !epoFile->atEnd();
        std::unique_ptr<EventArgsUpgradeProgressInc> progress(new EventArgsUpgradeProgressInc());
        // Progress carries the block just acknowledged, taken before epoBlockLength gets the new
        // block's size; the first call reports 0.
        progress->bytes = epoBlockLength;
        epoBlockLength = epoBlock.size();
        if (!raise(MessageEnum::MsgEpoProgressInd, progress.get()))
            return;
        if (readFailed) {
            failEpo(QStringLiteral("Reading the EPO file failed."));
            return;
        }
        // End of file finishes the upload with null args, where failEpo raises a non-null
        // EventArgsInteger.
        if (epoBlock.isEmpty()) {
            releaseEpoFile();
            state = RcpStateIdle;
            expectedIei = -1;
            raise(MessageEnum::MsgRcpEpoDataEndInd, nullptr);
            return;
        }
    }
    _t305WaitForPeerAckTimer.start();
    sendDown(requestHead(0x4D) + epoBlock);
}

void SysModRcp::stopReplyTimers()
{
    _t305WaitForPeerAckTimer.stop();
    _t308WaitForPeerAckTimer.stop();
    _t309WaitForPeerAckTimer.stop();
    _delayStartEPOTimer.stop();
}

void SysModRcp::releaseEpoFile()
{
    if (!epoFile)
        return;
    epoFile->close();
    delete epoFile;
    epoFile = nullptr;
}

void SysModRcp::resetModule()
{
    state = RcpStateIdle;
    expectedIei = -1;
    releaseEpoFile();
    // The target goes back to the frame module, while epoBlock and epoRetryCount are kept.
    target = SysModsEnum::ModuleCup;
    stopReplyTimers();
}

void SysModRcp::reset()
{
    resetModule();
}

void SysModRcp::failEpo(const QString& line)
{
    resetModule();
    Log::error(line);
    // The non-null argument marks failure and is deleted once the raise returns.
    raiseOwned(MessageEnum::MsgRcpEpoDataEndInd, new EventArgsInteger());
}

// ---------------------------------------------------------------- timers

void SysModRcp::_t305WaitForPeerAckTimer_onExpiryGenericHandler()
{
    // Failed confirmations carry a non-null EventArgsInteger, where successful replies raise null
    // args.
    const int max = Globals::instance()->epoMaxRetries;
    switch (state) {
    case RcpStateSyncingTime:
        Log::warn(QStringLiteral("Sync Time Failed."));
        resetModule();
        raiseOwned(MessageEnum::MsgRcpSyncTimeCnf, new EventArgsInteger());
        break;
    case RcpStateRemovingFitnessData:
        Log::warn(QStringLiteral("Removing fitness data failed."));
        resetModule();
        raiseOwned(MessageEnum::MsgRcpRemoveDailyDataCnf, new EventArgsInteger());
        break;
    case RcpStateRemovingActivity:
        Log::warn(QStringLiteral("Removing activity failed."));
        resetModule();
        raiseOwned(MessageEnum::MsgRcpRemoveActivityCnf, new EventArgsInteger());
        break;
    case RcpStateConfirmingClear:
        Log::warn(QStringLiteral("Confirming clear failed."));
        resetModule();
        raiseOwned(MessageEnum::MsgRcpConfirmClearCnf, new EventArgsInteger());
        break;
    case RcpStateStartingEpo:
        // An unanswered start is retried after the restart delay; with epoMaxRetries 3, the fourth
        // expiry in a row fails the upload.
        if (epoRetryCount < max) {
            ++epoRetryCount;
            state = RcpStateIdle;
            expectedIei = -1;
            _delayStartEPOTimer.start();
        } else {
            failEpo(QStringLiteral("Start EPO failed."));
        }
        break;
    case RcpStateSendingEpo:
        // epoBlock is kept, so sendEpoBlock resends the same block without reading or raising
        // progress; the state goes idle first because sendEpoBlock refuses otherwise.
        if (epoRetryCount < max) {
            ++epoRetryCount;
            state = RcpStateIdle;
            expectedIei = -1;
            sendEpoBlock(nullptr);
        } else {
            failEpo(QStringLiteral("Updating EPO failed."));
        }
        break;
    default:
        // Covers plain data reads and the idle state that a 0x40 request leaves behind.
        resetModule();
        Q_EMIT errorMessage(ErrRcpTimeout, QStringLiteral("t305 timeout."));
        break;
    }
}

void SysModRcp::handleExchangeTimeout(const QString& timerText)
{
    // t308 watches the daily count and the daily removal, and t309 the GPS info request; only the
    // removal gets its own failed confirmation.
    if (state == RcpStateRemovingFitnessData) {
        Log::warn(QStringLiteral("Removing fitness data failed."));
        resetModule();
        raiseOwned(MessageEnum::MsgRcpRemoveDailyDataCnf, new EventArgsInteger());
        return;
    }
    resetModule();
    Q_EMIT errorMessage(ErrRcpTimeout, timerText);
}

void SysModRcp::_t308WaitForPeerAckTimer_onExpiryGenericHandler()
{
    handleExchangeTimeout(QStringLiteral("t308 timeout."));
}

void SysModRcp::_t309WaitForPeerAckTimer_onExpiryGenericHandler()
{
    handleExchangeTimeout(QStringLiteral("t309 timeout."));
}

void SysModRcp::_delayStartEPOHandler()
{
    startEpo();
}

// ---------------------------------------------------------------- replies

bool SysModRcp::raise(int code, QObject* args)
{
    return emitTransfer(SysModsEnum::EndpointRcp, code, args);
}

bool SysModRcp::raiseOwned(int code, QObject* args)
{
    // Takes ownership: args, null included, is deleted when the raise returns, so a receiver must
    // copy what it keeps.
    std::unique_ptr<QObject> owned(args);
    return raise(code, args);
}

bool SysModRcp::raiseCount(int code, const QByteArray& payload)
{
    // The count sits in the 32 bits after the type byte at offset 5; the argument type depends on
    // the event, with the daily count and the daily end each having their own.
    const int count = i32At(payload, 6);
    switch (code) {
    case MessageEnum::MsgRcpDailyDataCountInd: {
        auto* args = new EventArgsTotalFitnessDataCount();
        args->count = count;
        return raiseOwned(code, args);
    }
    case MessageEnum::MsgRcpDailyDataEndInd: {
        auto* args = new EventArgsFitnessDataNema();
        args->count = count;
        return raiseOwned(code, args);
    }
    default: {
        auto* args = new EventArgsActivitySummary();
        args->count = count;
        return raiseOwned(code, args);
    }
    }
}

bool SysModRcp::endExchangeWith(int code, QObject* ownedArgs)
{
    state = RcpStateIdle;
    expectedIei = -1;
    return raiseOwned(code, ownedArgs);
}

bool SysModRcp::raiseUnknownRecord(int type)
{
    // The exchange is over: the driver ends its read as failed instead of waiting.
    state = RcpStateIdle;
    expectedIei = -1;
    stopReplyTimers();
    return emitError(ErrRcpUnknownRecord, QStringLiteral("IEI: %1").arg(type));
}

void SysModRcp::handleResponse(EventArgsCupDataInd* ind)
{
    const QByteArray payload = ind->payload;
    if (payload.size() < 4 || !payload.startsWith(replyPrefix))
        return;
    const int iei = quint8(payload.at(3));
    // A reply is taken only while an exchange runs and only with the IEI that exchange expects;
    // anything else is dropped, including a late reply after a timeout reset.
    if (state == RcpStateIdle || iei != expectedIei) {
        Log::warn(QStringLiteral("Reply IEI=%1 answers no outstanding request; dropped.").arg(iei));
        return;
    }
    // All timers stop before dispatch, and handlers of streamed reads restart t305 for the next
    // record.
    stopReplyTimers();
    switch (iei) {
    case 0x31:
        handleActivityList(payload);
        break;
    case 0x33:
        handleSummary(payload);
        break;
    case 0x35:
        handleLap(payload);
        break;
    case 0x37:
        handleLoggedCount(MessageEnum::MsgRcpActivityRawDataInd, MessageEnum::MsgRcpGpsCountInd, payload);
        break;
    case 0x3D:
        handleTrackPoint(payload);
        break;
    case 0x13:
        Log::info(QStringLiteral("Sync Time Successed."));
        endExchangeWith(MessageEnum::MsgRcpSyncTimeCnf, nullptr);
        break;
    case 0x44:
        handleLoggedCount(MessageEnum::MsgRcpDailyRawDataInd, MessageEnum::MsgRcpDailyDataCountInd, payload);
        break;
    case 0x46:
        handleDaily(payload);
        break;
    case 0x4A:
        Log::info(QStringLiteral("Removing fitness data successed."));
        endExchangeWith(MessageEnum::MsgRcpRemoveDailyDataCnf, nullptr);
        break;
    case 0x39:
        endExchangeWith(MessageEnum::MsgRcpBeginSessionCnf, nullptr);
        break;
    case 0x3F:
        endExchangeWith(MessageEnum::MsgRcpConfirmClearCnf, nullptr);
        break;
    case 0x42:
        endExchangeWith(MessageEnum::MsgRcpRemoveActivityCnf, nullptr);
        break;
    case 0x4C:
        handleEpoStartReply(payload);
        break;
    case 0x4E:
        // The state goes idle first, since sendEpoBlock refuses while busy; clearing the block
        // makes it read the next chunk, and each acknowledged block resets the retry count.
        state = RcpStateIdle;
        expectedIei = -1;
        epoRetryCount = 0;
        epoBlock.clear();
        sendEpoBlock(nullptr);
        break;
    case 0x61:
        state = RcpStateIdle;
        expectedIei = -1;
        // The very object the frame layer delivered; it stays its sender's.
        raise(MessageEnum::MsgRcpEpoFinishCnf, ind);
        break;
    default:
        break;
    }
}

void SysModRcp::handleLoggedCount(int rawCode, int countCode, const QByteArray& payload)
{
    // A count that opens a read: the reply goes to the raw log first, then the
    // exchange ends and the count is raised.
    auto* raw = new EventArgsActivityLogData();
    raw->data = payload;
    // If the raw-log raise returns false, the handler stops here with the state unchanged.
    if (!raiseOwned(rawCode, raw))
        return;
    state = RcpStateIdle;
    expectedIei = -1;
    raiseCount(countCode, payload);
}

void SysModRcp::handleActivityList(const QByteArray& payload)
{
    // A reply shorter than six bytes has no type byte and ends the read as unknown record 0.
    if (payload.size() < 6) {
        raiseUnknownRecord(0);
        return;
    }
    const int type = quint8(payload.at(5));
    if (type == 0x07) {
        state = RcpStateIdle;
        expectedIei = -1;
        raiseCount(MessageEnum::MsgRcpActivityCountInd, payload);
        return;
    }
    // A header must hold its start time, activity type and time-zone index.
    if (type != 0x06 || payload.size() < 12) {
        raiseUnknownRecord(type);
        return;
    }
    auto* title = new EventArgsActivityLogTitle();
    // Header layout: type 06 at offset 5, the start time at 6, the activity type at 10 and the
    // time-zone index at 11.
    title->time = i32At(payload, 6);
    if (!raiseOwned(MessageEnum::MsgRcpActivityLogCreateInd, title))
        return;
    auto* raw = new EventArgsActivityLogData();
    raw->data = payload;
    if (!raiseOwned(MessageEnum::MsgRcpActivityRawDataInd, raw))
        return;
    if (!raise(MessageEnum::MsgRcpActivityLogCloseInd, nullptr))
        return;
    auto* header = new EventArgsActivity();
    header->record = buildActivityHeader(payload);
    // One header per activity, then the count: the exchange goes on.
    _t305WaitForPeerAckTimer.start();
    raiseOwned(MessageEnum::MsgRcpActivityHeaderInd, header);
}

QJsonObject SysModRcp::buildActivityHeader(const QByteArray& payload)
{
    const qint32 time = i32At(payload, 6);
    const int type = payload.size() > 10 ? quint8(payload.at(10)) : 0;
    const int zone = payload.size() > 11 ? quint8(payload.at(11)) : 0;
    Globals* globals = Globals::instance();
    const QStringList& zones = globals->timezoneNames;
    bool ok = false;
    // A gid that is not a whole number gives owner 0.
    const qint64 owner = globals->gid.toLongLong(&ok);
    QJsonObject header;
    header.insert(QStringLiteral("Time"), time);
    header.insert(QStringLiteral("timezoneValue"), zone);
    header.insert(QStringLiteral("title"), QString());
    header.insert(QStringLiteral("description"), QString());
    // An index past the list has no name.
    header.insert(QStringLiteral("timezone"), zone < zones.size() ? zones.at(zone) : QString());
    header.insert(QStringLiteral("visibility"), 0);
    header.insert(QStringLiteral("typeID"), type);
    header.insert(QStringLiteral("ownerGID"), ok ? owner : qint64(0));
    header.insert(QStringLiteral("sourceName"), QStringLiteral("TessorArda"));
    // sourceID is the start time in decimal: 1700000000 gives "1700000000".
    header.insert(QStringLiteral("sourceID"), QString::number(time));
    header.insert(QStringLiteral("nmeaVer"), QStringLiteral("2"));
    return header;
}

void SysModRcp::handleSummary(const QByteArray& payload)
{
    auto* raw = new EventArgsActivityLogData();
    raw->data = payload;
    if (!raiseOwned(MessageEnum::MsgRcpActivityRawDataInd, raw))
        return;
    // A summary is a single reply, so the exchange ends before the record is decoded; the raw log
    // still gets an unknown or short record.
    state = RcpStateIdle;
    expectedIei = -1;
    const int type = payload.size() >= 6 ? quint8(payload.at(5)) : 0;
    const RecordKind* kind = payload.size() >= 6 ? findKind(kSummaryKinds, type) : nullptr;
    if (!kind) {
        Log::info(QStringLiteral("Get unknown summary IEI=%1").arg(type));
        raiseUnknownRecord(type);
        return;
    }
    // The record body starts after the type byte, and a body shorter than its table length is
    // refused rather than decoded.
    const int length = RecordLengths::of(0x33, type);
    const QByteArray record = payload.mid(6, length);
    if (record.size() < length) {
        raiseUnknownRecord(type);
        return;
    }
    auto* activity = new EventArgsActivity();
    activity->record = (this->*kind->decode)(record);
    raiseOwned(kind->event, activity);
}

void SysModRcp::handleLap(const QByteArray& payload)
{
    auto* raw = new EventArgsActivityLogData();
    raw->data = payload;
    if (!raiseOwned(MessageEnum::MsgRcpActivityRawDataInd, raw))
        return;
    const int type = payload.size() >= 6 ? quint8(payload.at(5)) : 0;
    // Type 07 ends the lap read with its count; any other known lap type keeps the exchange open
    // with t305 restarted.
    if (payload.size() >= 6 && type == 0x07) {
        state = RcpStateIdle;
        expectedIei = -1;
        raiseCount(MessageEnum::MsgRcpLapCountInd, payload);
        return;
    }
    const RecordKind* kind = payload.size() >= 6 ? findKind(kLapKinds, type) : nullptr;
    const int length = RecordLengths::of(0x35, type);
    const QByteArray record = kind ? payload.mid(6, length) : QByteArray();
    if (!kind || record.size() < length) {
        raiseUnknownRecord(type);
        return;
    }
    auto* lap = new EventArgsActivity();
    lap->record = (this->*kind->decode)(record);
    _t305WaitForPeerAckTimer.start();
    raiseOwned(kind->event, lap);
}

// Returns the record type for the caller to decode, or -1 when the caller must stop: a failed
// raw-log raise, a payload without a type byte, or the end record.
int SysModRcp::takeStreamedReply(int rawCode, int endCode, const QByteArray& payload)
{
    // Every reply of a streamed read goes to the raw log first; the end record
    // (type 07) ends the exchange with its count.
    auto* raw = new EventArgsActivityLogData();
    raw->data = payload;
    if (!raiseOwned(rawCode, raw))
        return -1;
    if (payload.size() < 6) {
        raiseUnknownRecord(0);
        return -1;
    }
    const int type = quint8(payload.at(5));
    if (type == 0x07) {
        state = RcpStateIdle;
        expectedIei = -1;
        raiseCount(endCode, payload);
        return -1;
    }
    return type;
}

void SysModRcp::handleTrackPoint(const QByteArray& payload)
{
    const int type = takeStreamedReply(MessageEnum::MsgRcpActivityRawDataInd, MessageEnum::MsgRcpGpsEndInd, payload);
    if (type < 0)
        return;
    // Compact points are 0x0C or 0xF5 to 0xF9, and full points are 0x0B or 0xF0 to 0xF4.
    const bool compact = type == 0x0C || (type >= 0xF5 && type <= 0xF9);
    const bool full = type == 0x0B || (type >= 0xF0 && type <= 0xF4);
    const int length = RecordLengths::of(0x3D, type);
    const QByteArray record = payload.mid(6, length);
    if ((!compact && !full) || record.size() < length) {
        raiseUnknownRecord(type);
        return;
    }
    auto* point = new EventArgsActivity();
    point->record = compact ? decodeShortTrackPoint(record) : decodeTrackPoint(record);
    // Types from 0xF0 up keep their byte as the lap field: 0xF2 inserts lap 242.
    if (type >= 0xF0)
        point->record.insert(QStringLiteral("lap"), type);
    _t305WaitForPeerAckTimer.start();
    raiseOwned(MessageEnum::MsgRcpGpsPointInd, point);
}

void SysModRcp::handleDaily(const QByteArray& payload)
{
    const int type = takeStreamedReply(MessageEnum::MsgRcpDailyRawDataInd, MessageEnum::MsgRcpDailyDataEndInd, payload);
    if (type < 0)
        return;
    const int length = RecordLengths::of(0x46, type);
    const QByteArray record = payload.mid(6, length);
    // Type 03 is decoded as a sleep record and 04 as a daily record; any other type ends the read.
    if ((type != 0x03 && type != 0x04) || record.size() < length) {
        raiseUnknownRecord(type);
        return;
    }
    auto* args = new EventArgsFitnessDataNema();
    args->record = type == 0x03 ? decodeSleepRecord(record) : decodeDailyRecord(record);
    _t305WaitForPeerAckTimer.start();
    raiseOwned(type == 0x03 ? MessageEnum::MsgRcpSleepRecordInd : MessageEnum::MsgRcpDailyRecordInd, args);
}

void SysModRcp::handleEpoStartReply(const QByteArray& payload)
{
    state = RcpStateIdle;
    expectedIei = -1;
    // Byte 5 is the start status; a payload too short to hold it reads as 0, the same as not
    // ready.
    const int status = payload.size() >= 6 ? quint8(payload.at(5)) : 0;
    if (status != 0) {
        // A non-zero status goes to the driver as the confirmation's value, and the retry count
        // starts again.
        epoRetryCount = 0;
        auto* args = new EventArgsInteger();
        args->value = status;
        raiseOwned(MessageEnum::MsgRcpEpoStartCnf, args);
        return;
    }
    // "Not ready" counts against the same limit as an unanswered start.
    if (epoRetryCount < Globals::instance()->epoMaxRetries) {
        ++epoRetryCount;
        _delayStartEPOTimer.start();
    } else {
        failEpo(QStringLiteral("Start EPO failed."));
    }
}
