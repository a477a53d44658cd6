#pragma once
#include "SysModBase.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

class EventArgsCupDataInd;
class EventArgsUploadedActivies;

// Product-information protocol: identity, enter bootloader, removal of uploaded
// activities, command 00.
class SysModPcp : public SysModBase
{
    Q_OBJECT
public:
    // With a four-byte model code, the most start times one frame carries.
    static constexpr int MaxPayload = 247;

    SysModPcp();
    ~SysModPcp() override;

    void handleEvent(int target, int message, QObject* args);
    void reset();

    QTimer _t503WaitForPeerAckTimer;
    int state = 0;

private Q_SLOTS:
    void _t503WaitForPeerAckTimer_onExpiryGenericHandler();

private:
    void receive(const EventArgsCupDataInd* ind);
    void sendCommand12();
    void queryString();
    void putData(const EventArgsUploadedActivies* args);
    void sendCommand00();
    void sendPayload(const QByteArray& payload);
    // Sends the next part of the removal list; false when nothing is left.
    bool sendNextRemovalPart();
    void endRemoval(QObject* args);

    QByteArray removalModelCode;
    QList<int> removalPending;
};
