#pragma once
#include "SysModBase.h"

#include <QByteArray>
#include <QJsonObject>
#include <QTimer>

class EventArgsCupDataInd;
class EventArgsEPOInfo;
class QFile;

// Data protocol: activity list, summaries, laps, track points, daily and sleep
// records, removals, time sync and the GPS assistance (EPO) upload.
// Stop and wait: one request outstanding; a reply is taken only when it answers it.
class SysModRcp : public SysModBase
{
    Q_OBJECT
public:
    enum State {
        RcpStateIdle = 1,
        RcpStateWaitingData = 2,
        RcpStateSyncingTime = 3,
        RcpStateRemovingFitnessData = 4,
        RcpStateRemovingActivity = 5,
        RcpStateConfirmingClear = 6,
        RcpStateStartingEpo = 7,
        RcpStateSendingEpo = 8,
        RcpStateFinishingEpo = 9,
    };

    SysModRcp();
    ~SysModRcp() override;

    void handleEvent(int target, int message, QObject* args);
    void reset();
    void handleResponse(EventArgsCupDataInd* ind);

    // Record decoders. Each reads only the bytes the record holds; a field
    // beyond its end reads as zero (the parser refuses such records before).
    QJsonObject decodeSummary(const QByteArray& record) const;
    QJsonObject decodeSummaryWithPressure(const QByteArray& record) const;
    QJsonObject decodeSummaryWithCadence(const QByteArray& record) const;
    QJsonObject decodeSummaryFull(const QByteArray& record) const;
    QJsonObject decodeMultisportSummary(const QByteArray& record) const;
    QJsonObject decodeMultisportSummaryWithPressure(const QByteArray& record) const;
    QJsonObject decodeMultisportSummaryWithCadence(const QByteArray& record) const;
    QJsonObject decodeMultisportSummaryFull(const QByteArray& record) const;
    QJsonObject decodeSwimSummary(const QByteArray& record) const;
    QJsonObject decodeSwimLapSummary(const QByteArray& record) const;
    QJsonObject decodeTrackPoint(const QByteArray& record) const;
    QJsonObject decodeShortTrackPoint(const QByteArray& record) const;
    QJsonObject decodeSleepRecord(const QByteArray& record) const;
    QJsonObject decodeDailyRecord(const QByteArray& record) const;

    // The activity header record built from reply 0x31 type 0x06 (at least 12 bytes).
    static QJsonObject buildActivityHeader(const QByteArray& payload);

    int target = 3;
    int state = RcpStateIdle;
    QTimer _t305WaitForPeerAckTimer;
    QTimer _t308WaitForPeerAckTimer;
    QTimer _t309WaitForPeerAckTimer;
    QTimer _delayStartEPOTimer;
    QByteArray replyPrefix;
    QByteArray epoBlock;
    QFile* epoFile = nullptr;
    int epoBlockLength = 0;
    int epoRetryCount = 0;
    // The reply IEI that answers the outstanding request; -1 when none is.
    int expectedIei = -1;

public Q_SLOTS:
    void _t305WaitForPeerAckTimer_onExpiryGenericHandler();
    void _t308WaitForPeerAckTimer_onExpiryGenericHandler();
    void _t309WaitForPeerAckTimer_onExpiryGenericHandler();
    void _delayStartEPOHandler();

private:
    // Request side.
    bool beginRequest(int newState, int replyIei, QTimer& timer, const QByteArray& payload);
    void sendDown(const QByteArray& payload);
    void refuseBusy(int iei);
    void requestWithTime(int iei, int replyIei, QTimer& timer, QObject* args, int message);
    // The record's start time; false (and the request refused with a data error) when it has none usable.
    bool startTimeOf(const QJsonObject& record, int iei, quint32* time);
    void sendPointRequest(QObject* args, bool longForm);
    void syncTime();
    void requestFitnessData(QObject* args);
    void sendRequestIei41(QObject* args);
    void sendRequestIei40();
    void startEpo();
    void sendEpoBlock(const EventArgsEPOInfo* args);
    void stopReplyTimers();
    void releaseEpoFile();
    void resetModule();
    void failEpo(const QString& line);
    void handleExchangeTimeout(const QString& timerText);

    // Reply side. Each returns false when this object was destroyed by a handler.
    bool raise(int code, QObject* args);
    bool raiseOwned(int code, QObject* args);
    bool raiseCount(int code, const QByteArray& payload);
    void handleLoggedCount(int rawCode, int countCode, const QByteArray& payload);
    // The record type of a streamed reply, or -1 when it was the end or unusable.
    int takeStreamedReply(int rawCode, int endCode, const QByteArray& payload);
    bool raiseUnknownRecord(int type);
    bool endExchangeWith(int code, QObject* ownedArgs);
    void handleActivityList(const QByteArray& payload);
    void handleSummary(const QByteArray& payload);
    void handleLap(const QByteArray& payload);
    void handleTrackPoint(const QByteArray& payload);
    void handleDaily(const QByteArray& payload);
    void handleEpoStartReply(const QByteArray& payload);
};
