#pragma once
#include "SysModBase.h"

#include <QByteArray>

class EventArgsCupDataReq;
class EventArgsUartDataInd;

// Frame layer of the watch protocols: F0, u16 length, payload, XOR, F5.
class SysModCup : public SysModBase
{
    Q_OBJECT
public:
    static constexpr int MaxPayload = 247;

    SysModCup();

    void handleEvent(int target, int message, QObject* args);
    void sendFrame(const EventArgsCupDataReq* req);
    void receiveBytes(const EventArgsUartDataInd* ind);
    // Drops a frame in progress: the receiver waits for a start byte again.
    void resetReceiver();

    int target = 10;
    int rxState = 1;
    QByteArray rxBuffer;
    int rxCount = 0;
    int rxLength = 0;

private:
    // Returns false when this object was destroyed while the payload was handled.
    bool deliver();
};
