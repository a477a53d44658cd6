/*
 * Drives the product-information exchanges over the frame layer: each driver request becomes a
 * one-byte command or a removal request, sent down as MsgCupDataReq. Replies arrive as
 * MsgCupDataInd payloads that start with 0x11 and carry a type byte. Only the identity query and
 * the removal list are tracked. The state field records which of them awaits a reply, and one
 * shared 2000 ms timer (t503) bounds each wait. A removal list goes out in parts, each only after
 * the previous part is acknowledged. A tracked exchange ends with a confirmation to EndpointPcp,
 * by reply or by expiry, unless reset() clears it first; commands 0x12 and 0x00 expect nothing
 * back.
 */
#include "SysModPcp.h"

#include "ByteOrder.h"
#include "EventArgs.h"
#include "Log.h"
#include "MessageEnum.h"
#include "ReplyTimer.h"
#include "SysModsEnum.h"

#include <QPointer>
#include <QtEndian>

#include <memory>

using namespace ByteOrder;

namespace {
// State values are idle, waiting for the identity reply, and waiting for a removal
// acknowledgement; receive() drops any reply whose type does not match the current one.
constexpr int kStateIdle = 0;
constexpr int kStateIdentity = 2;
constexpr int kStateRemoval = 4;
constexpr char kReplyMarker = 0x11;
constexpr quint8 kTypeIdentity = 0x16;
constexpr quint8 kTypeRemoval = 0x13;
constexpr int kRemovalHead = 13;   // marker, fixed four bytes, total length, count

} // namespace

SysModPcp::SysModPcp()
{
    setUpReplyTimer(_t503WaitForPeerAckTimer, 2000);
    connect(&_t503WaitForPeerAckTimer, &QTimer::timeout, this,
            &SysModPcp::_t503WaitForPeerAckTimer_onExpiryGenericHandler);
}

SysModPcp::~SysModPcp()
{
    // The timer is stopped and disconnected first, so no expiry can reach the handler while the
    // object is being torn down.
    _t503WaitForPeerAckTimer.stop();
    disconnect(&_t503WaitForPeerAckTimer, nullptr, this, nullptr);
}

void SysModPcp::handleEvent(int, int message, QObject* args)
{
    switch (message) {
    case MessageEnum::MsgCupDataInd:
        if (auto* ind = qobject_cast<EventArgsCupDataInd*>(args))
            receive(ind);
        else
            Log::error(QStringLiteral("SysModPcp: message 22 without its payload dropped."));
        break;
    case MessageEnum::MsgPcpEnterBootloaderReq:
        sendCommand12();
        break;
    case MessageEnum::MsgPcpDeviceInfoReq:
        queryString();
        break;
    case MessageEnum::MsgPcpRemoveActivitiesReq:
        if (auto* list = qobject_cast<EventArgsUploadedActivies*>(args)) {
            putData(list);
        } else {
            Log::error(QStringLiteral("SysModPcp: message 603 without its list dropped."));
        }
        break;
    case MessageEnum::MsgPcpCommand00Req:
        sendCommand00();
        break;
    default:
        break;
    }
}

// Abandons any tracked exchange silently: no confirmation is raised for a query or removal that
// was in progress.
void SysModPcp::reset()
{
    state = kStateIdle;
    _t503WaitForPeerAckTimer.stop();
    removalPending.clear();
    removalModelCode.clear();
}

void SysModPcp::sendPayload(const QByteArray& payload)
{
    // The request object is deleted when this method returns, so a receiver that needs the payload
    // later must copy it.
    std::unique_ptr<EventArgsCupDataReq> req(new EventArgsCupDataReq());
    req->payload = payload;
    req->length = payload.size();
    Q_EMIT transferData(SysModsEnum::ModuleCup, MessageEnum::MsgCupDataReq, req.get());
}

void SysModPcp::sendCommand12()
{
    sendPayload(QByteArray(1, char(0x12)));
}

void SysModPcp::sendCommand00()
{
    sendPayload(QByteArray(1, char(0x00)));
}

void SysModPcp::queryString()
{
    // A query replaces any removal in progress: its remaining start times are dropped, and with
    // the state now identity, that removal's acknowledgement no longer matches.
    removalPending.clear();
    state = kStateIdentity;
    sendPayload(QByteArray(1, char(0x16)));
    _t503WaitForPeerAckTimer.start();
}

void SysModPcp::putData(const EventArgsUploadedActivies* args)
{
    removalModelCode = args->modelCode;
    removalPending = args->times;
    state = kStateRemoval;
    // A false return sends the failure confirmation at once, with a non-null EventArgsInteger; a
    // completed removal is confirmed with null args.
    if (!sendNextRemovalPart()) {
        state = kStateIdle;
        std::unique_ptr<EventArgsInteger> failed(new EventArgsInteger());
        endRemoval(failed.get());
    }
}

bool SysModPcp::sendNextRemovalPart()
{
    // The head is 13 = 1 + 4 + 4 + 4 bytes, so with MaxPayload 247 and a four-byte model code, 230
    // bytes remain, room for 57 start times; a list of 100 then goes out as parts of 57 and 43.
    const int room = MaxPayload - kRemovalHead - removalModelCode.size();
    // A part must carry at least one start time, or the list would never shrink.
    if (room < 0 || (room < 4 && !removalPending.isEmpty())) {
        Log::error(QStringLiteral("Model code of %1 bytes leaves no room for a start time in a removal request.")
                            .arg(removalModelCode.size()));
        removalPending.clear();
        return false;
    }
    // A long list goes out in parts that each fit one frame, each after the
    // previous part is acknowledged; an empty list is still one request.
    const int count = qMin(removalPending.size(), room / 4);
    QByteArray payload;
    payload.reserve(kRemovalHead + removalModelCode.size() + 4 * count);
    payload.append(char(0x13));
    payload.append("\x00\x80\x00\x00", 4);
    // The length field counts the model code, the count word and the start times: a four-byte
    // model code and 57 times give 4 + 4 + 228 = 236.
    appendU32(payload, quint32(removalModelCode.size() + 4 + 4 * count));
    payload.append(removalModelCode);
    appendU32(payload, quint32(count));
    for (int i = 0; i < count; ++i)
        appendU32(payload, quint32(removalPending.at(i)));
    // Sent start times leave the list, so an empty list after an acknowledgement means the whole
    // removal is done.
    removalPending.erase(removalPending.begin(), removalPending.begin() + count);
    sendPayload(payload);
    _t503WaitForPeerAckTimer.start();
    return true;
}

void SysModPcp::endRemoval(QObject* args)
{
    removalPending.clear();
    removalModelCode.clear();
    Q_EMIT transferData(SysModsEnum::EndpointPcp, MessageEnum::MsgPcpRemoveActivitiesCnf, args);
}

void SysModPcp::receive(const EventArgsCupDataInd* ind)
{
    const QByteArray& payload = ind->payload;
    // Anything shorter than marker plus type, or not starting with 0x11, is ignored without
    // logging.
    if (payload.size() < 2 || payload.at(0) != kReplyMarker)
        return;
    const quint8 type = quint8(payload.at(1));
    if (type == kTypeIdentity) {
        if (state != kStateIdentity) {
            Log::warn(QStringLiteral("Identity reply without a request dropped."));
            return;
        }
        _t503WaitForPeerAckTimer.stop();
        state = kStateIdle;
        // Byte 2 announces the text length, mid() clamps it to what arrived, and the text stops at
        // the first NUL: 11 16 05 'A' 'B' 00 'C' gives "AB".
        const int announced = payload.size() > 2 ? int(quint8(payload.at(2))) : 0;
        QByteArray text = payload.mid(3, announced);
        const int zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        std::unique_ptr<EventArgsStringInfo> info(new EventArgsStringInfo());
        info->text = QString::fromUtf8(text);
        Q_EMIT transferData(SysModsEnum::EndpointPcp, MessageEnum::MsgPcpDeviceInfoCnf, info.get());
    } else if (type == kTypeRemoval) {
        if (state != kStateRemoval) {
            Log::warn(QStringLiteral("Removal acknowledgement without a request dropped."));
            return;
        }
        _t503WaitForPeerAckTimer.stop();
        // Each acknowledgement releases the next part, and sendNextRemovalPart restarts the shared
        // timer for it.
        if (!removalPending.isEmpty()) {
            sendNextRemovalPart();
            return;
        }
        state = kStateIdle;
        endRemoval(nullptr);
    }
}

void SysModPcp::_t503WaitForPeerAckTimer_onExpiryGenericHandler()
{
    if (state == kStateIdentity) {
        // The query is over: a late answer is dropped, so the driver never gets a second 602.
        state = kStateIdle;
        // Null args mark the unanswered query for the driver.
        Q_EMIT transferData(SysModsEnum::EndpointPcp, MessageEnum::MsgPcpDeviceInfoCnf, nullptr);
    } else if (state == kStateRemoval) {
        // A removal that times out mid-list is reported failed, and endRemoval also discards the
        // unsent start times; an expiry while idle does nothing.
        state = kStateIdle;
        std::unique_ptr<EventArgsInteger> failed(new EventArgsInteger());
        endRemoval(failed.get());
    }
}
